// The replication: the DB2CON request behind the wait window, the download of the five export
// files into the work folder, their hand-over to the loader.
#include <replication/Replica.h>

#include <QApplication>
#include <memory>
#include <vector>

#include <common/Marcatori.h>
#include <common/Messaggi.h>
#include <common/Sessione.h>
#include <hostmsg/File.h>
#include <hostmsg/Richiesta.h>
#include <replication/Caricatore.h>
#include <replication/FormAspetta.h>

#include "LavoroReplica.h"

namespace zefa {

namespace {

// The account of the call: a replication that did not load is failed, with what the user read.
void AnnotaReplica(const std::string& risultato, const std::string& messaggio) {
    auto& esito = SessioneCorrente().UltimaChiamata.Replica;
    if (risultato == marcatori::Errore) {
        esito = {EsitoOperazione::Fallita, messaggio.empty() ? std::string("Replica non aggiornata") : messaggio};
    } else {
        esito = {EsitoOperazione::Riuscita, {}};
    }
}

}  // namespace

void Replica::CambiaRegistrazione() {
    auto& s = SessioneCorrente();
    try {
        auto caricatore = CaricatoreDB2::Crea();
        s.Risultato = caricatore->CambiaRegistrazione(RigaComandoCaricatore(false), s.CodiceAzienda, s.Serie,
                                                      s.Esercizio, s.Numero);
    } catch (const std::exception& e) {
        MostraMessaggio(std::string(e.what()) + "\r\n" + RigaComandoCaricatore(true) + "\r\n");
        s.Risultato = marcatori::Errore;
    }
}

namespace {

// This thread's exchanges stop when the replication does, for as long as it runs.
class InterruzioneScambi {
public:
    explicit InterruzioneScambi(const ControlloReplica& controllo) {
        ImpostaInterruzioneScambi([&controllo] { return controllo.Interrompere(); });
    }
    ~InterruzioneScambi() { ImpostaInterruzioneScambi({}); }
    InterruzioneScambi(const InterruzioneScambi&) = delete;
    InterruzioneScambi& operator=(const InterruzioneScambi&) = delete;
};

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
    std::string messaggio = "Replica non aggiornata: finestra di attesa non disponibile";
    try {
        auto finestra = std::make_unique<FormAspetta>(QApplication::activeWindow());
        risultato = finestra->Visualizza(s.HostIP, ProgrammaReplica, parametri, *risposta);
        messaggio = finestra->Messaggio();
    } catch (...) {
    }
    AnnotaReplica(risultato, messaggio);
    s.Risultato = risultato;
    return risultato;
}

std::string CaricaReplica(const std::string& cartellaHost) {
    auto& s = SessioneCorrente();
    try {
        const DatiReplica dati = DatiDallaSessione(s.HostIP, ProgrammaReplica, {});
        const ControlloReplica controllo(dati.impostazioni.timeoutReplica, {});
        EsitoReplica esito;
        {
            const InterruzioneScambi interruzione(controllo);
            esito = CaricaNellaCartella(dati, cartellaHost, controllo);
        }
        AnnotaReplica(esito.esito, esito.messaggio);
        if (!esito.messaggio.empty()) MostraMessaggio(esito.messaggio);
        s.Risultato = esito.esito;
    } catch (const std::exception& e) {
        const std::string messaggio = std::string("Replica non aggiornata: ") + e.what();
        AnnotaReplica(marcatori::Errore, messaggio);
        MostraMessaggio(messaggio);
        s.Risultato = marcatori::Errore;
    }
    return s.Risultato;
}

}  // namespace zefa
