// The replication: the DB2CON request behind the wait window, the download of the five export
// files into the work folder, their hand-over to the loader.
#include <replication/Replica.h>

#include <QApplication>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include <common/Marcatori.h>
#include <common/Messaggi.h>
#include <common/Replica.h>
#include <common/Sessione.h>
#include <hostmsg/Richiesta.h>
#include <hostmsg/File.h>
#include <replication/Caricatore.h>
#include <replication/FormAspetta.h>

#include "Manifesto.h"

namespace zefa {

namespace {

namespace fs = std::filesystem;

constexpr const char* FileEsportazione[] = {
    "ContiContabili.xml",      "EventiContabili.xml",   "MovimentiContabili.xml",
    "TipiEventiContabili.xml", "EserciziContabili.xml",
};

// The wait window of the replication running now, for its progress line.
FormAspetta* aspettaAttiva = nullptr;

void Avanza(const QString& testo) {
    if (aspettaAttiva != nullptr) aspettaAttiva->Avanzamento(testo);
}

// Every plain file of the folder goes ("*.*" is every file, with or without a dot); folders
// inside it stay.
void SvuotaCartella(const fs::path& cartella) {
    std::error_code ec;
    for (fs::directory_iterator it(cartella, ec), fine; !ec && it != fine; it.increment(ec)) {
        std::error_code ignora;
        if (it->is_regular_file(ignora) || it->is_symlink(ignora)) fs::remove(it->path(), ignora);
    }
}

// The three lines of a loader failure; the password as eight asterisks.
void MostraErroreCaricatore(const std::string& descrizione, const std::string& ultimaRiga) {
    MostraMessaggio(descrizione + "\r\n" + RigaComandoCaricatore(true) + "\r\n" + ultimaRiga);
}

void ApplicaCambioRegistrazione() {
    auto& s = SessioneCorrente();
    try {
        auto caricatore = CaricatoreDB2::Crea();
        s.Risultato = caricatore->CambiaRegistrazione(RigaComandoCaricatore(false), s.CodiceAzienda, s.Serie,
                                                      s.Esercizio, s.Numero);
    } catch (const std::exception& e) {
        MostraErroreCaricatore(e.what(), "");
        s.Risultato = marcatori::Errore;
    }
}

}  // namespace

std::string RigaComandoCaricatore(bool mascherata) {
    const auto& s = SessioneCorrente();
    return "-DB2SOURCE " + s.DB2Source + " -DB2USER " + s.DB2User + " -DB2PASS " +
           (mascherata ? std::string("********") : s.DB2Pass);
}

std::string RichiediReplica() {
    auto& s = SessioneCorrente();
    const std::vector<std::string> parametri = {s.CodiceAzienda, "EXTRA", "", "", "", "", "EXTRAMOD", ""};
    s.RispostaDB2CON = std::make_shared<XMLDB2CON>();
    const auto risposta = s.RispostaDB2CON;     // kept whatever replaces the reference meanwhile
    std::string risultato = marcatori::Errore;  // a window that cannot be shown replicates nothing
    try {
        auto finestra = std::make_unique<FormAspetta>(QApplication::activeWindow());
        aspettaAttiva = finestra.get();
        risultato = finestra->Visualizza(s.HostIP, ProgrammaReplica, parametri, *risposta);
    } catch (...) {
    }
    aspettaAttiva = nullptr;
    s.Risultato = risultato;
    return risultato;
}

std::string CaricaReplica(const std::string& cartellaHost) {
    auto& s = SessioneCorrente();
    fs::path cartella;
    try {
        cartella = fs::path(CartellaLavoro()) / "DB2CON";
    } catch (const std::exception& e) {
        MostraErroreCaricatore(e.what(), "DB2CON");
        return s.Risultato = marcatori::Errore;
    }
    std::error_code ec;
    fs::create_directory(cartella, ec);  // already there: fine
    SvuotaCartella(cartella);

    int numero = 0;
    for (const char* nome : FileEsportazione) {
        Avanza(QString("File %1 di 5: %2").arg(++numero).arg(QString::fromUtf8(nome)));
        // The loader sees whatever arrived, and says what is missing.
        RiceviFileHost(cartellaHost + "/" + nome, (cartella / nome).string());
    }
    // A host that writes no manifest leaves the loader's own checks; one that does is held to it.
    RiceviFileHost(cartellaHost + "/" + NomeManifesto, (cartella / NomeManifesto).string());
    if (const std::string difforme = VerificaManifesto(cartella); !difforme.empty()) {
        MostraErroreCaricatore(difforme, cartella.string());
        return s.Risultato = marcatori::Errore;
    }

    try {
        auto caricatore = CaricatoreDB2::Crea();
        caricatore->ImpostaAvanzamento([](const std::string& tabella, long long righe) {
            Avanza(QString("Caricamento %1: %2 righe").arg(QString::fromStdString(tabella)).arg(righe));
        });
        s.Risultato = caricatore->CaricaFileXML(RigaComandoCaricatore(false), cartella.string());
    } catch (const std::exception& e) {
        MostraErroreCaricatore(e.what(), cartella.string());
        s.Risultato = marcatori::Errore;
    }
    return s.Risultato;
}

void InstallaReplica() { replica::Installa({RichiediReplica, ApplicaCambioRegistrazione}); }

}  // namespace zefa
