// The load runs in two passes over the files: the first only reads and checks them, so that
// a missing, cut or foreign file is refused before the database is touched; the second
// streams the rows into bounded batches of parameter-array inserts inside one transaction,
// after removing the company's rows, so that the tables end up exactly as the files.
#include "loader/Caricatore.h"

#include <charconv>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <system_error>

#include "loader/Errore.h"
#include "loader/LettoreFile.h"
#include "loader/LetturaParallela.h"
#include "loader/RigaComando.h"
#include "loader/Tabelle.h"
#include "odbc/Odbc.h"
#include "odbc/StringaConnessione.h"

namespace caricatoredb2 {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t RighePerLotto = 1000;

std::unique_ptr<odbc::Connessione> Connetti(const ParametriConnessione& p) {
    odbc::OpzioniConnessione opzioni;
    opzioni.timeoutAccessoSecondi = 30;
    std::vector<std::pair<std::string, std::string>> coppie = {{"DSN", p.sorgente}};
    if (!p.utente.empty()) coppie.emplace_back("UID", p.utente);
    if (!p.password.empty()) coppie.emplace_back("PWD", p.password);
    odbc::Segreti segreti;
    segreti.Aggiungi(p.password);
    return std::make_unique<odbc::Connessione>(odbc::StringaConnessione(coppie), segreti, opzioni);
}

void CreaTabelle(odbc::Connessione& c) {
    for (const auto& d : Definizioni()) c.Esegui(d.Ddl());
}

bool Sqlite(odbc::Connessione& c) {
    const std::string nome = c.NomeDbms();
    return nome.find("SQLite") != std::string::npos || nome.find("sqlite") != std::string::npos;
}

// The first pass: every file present and valid, one company and one instant for all.
Intestazione Verifica(const fs::path& cartella) {
    for (const auto& d : Definizioni()) {
        std::error_code ec;
        if (!fs::is_regular_file(cartella / d.file, ec))
            throw ErroreCaricamento("Manca il file " + std::string(d.file) + " nella cartella " + cartella.string());
    }
    // The files are independent: each is checked on a thread of its own, and the first
    // failure in the files' order is the one reported.
    std::vector<std::future<EsitoLettura>> controlli;
    for (const auto& d : Definizioni())
        controlli.push_back(std::async(std::launch::async, [&cartella, &d] {
            return LeggiFile(cartella / d.file, d, [](const Riga&) {});
        }));
    std::vector<EsitoLettura> esiti;
    for (auto& c : controlli) esiti.push_back(c.get());
    std::optional<Intestazione> prima;
    std::string filePrima;
    for (std::size_t i = 0; i < Definizioni().size(); ++i) {
        const auto& d = Definizioni()[i];
        const auto& esito = esiti[i];
        if (!prima) {
            prima = esito.intestazione;
            filePrima = d.file;
        } else if (esito.intestazione.azienda != prima->azienda || esito.intestazione.istante != prima->istante) {
            throw ErroreCaricamento("I file " + filePrima + " e " + std::string(d.file) +
                                    " non sono della stessa esportazione (azienda o istante diversi)");
        }
    }
    return *prima;
}

std::string Plurale(long long n, const char* uno, const char* molti) {
    return std::to_string(n) + " " + (n == 1 ? uno : molti);
}

}  // namespace

std::string CaricaFileXML(const std::string& rigaComando, const std::string& cartella, const Avanzamento& avanzamento) {
    const ParametriConnessione parametri = LeggiRigaComando(rigaComando);
    const fs::path base(cartella);
    const Intestazione intestazione = Verifica(base);
    // Reading starts at once; connecting and clearing the old rows overlap with it.
    LetturaParallela lettura(base);

    auto connessione = Connetti(parametri);
    const bool sqlite = Sqlite(*connessione);
    odbc::Transazione transazione(*connessione);
    if (sqlite) {
        // A bigger page cache for the index pages of the large tables; it lasts for this
        // connection only.
        connessione->Esegui("PRAGMA cache_size = -16384");
    }
    CreaTabelle(*connessione);
    for (const auto& d : Definizioni()) {
        auto cancella = connessione->Prepara("DELETE FROM " + std::string(d.tabella) + " WHERE Azienda = ?");
        cancella.LegaTesto(1, intestazione.azienda);
        cancella.Esegui();
    }

    std::string riepilogo;
    for (const auto& d : Definizioni()) {
        std::vector<odbc::InserimentoMassivo::Tipo> tipi;
        if (d.aziendaDallaRadice) tipi.push_back(odbc::InserimentoMassivo::Tipo::Testo);
        for (const auto& campo : d.campi)
            tipi.push_back(campo.tipo == TipoCampo::Intero ? odbc::InserimentoMassivo::Tipo::Intero64
                                                           : odbc::InserimentoMassivo::Tipo::Testo);
        odbc::InserimentoMassivo inserimento(*connessione, d.Insert(), tipi, RighePerLotto);
        const std::string tabella(d.tabella);
        const std::size_t scarto = d.aziendaDallaRadice ? 1 : 0;
        long long avvisate = -1;
        auto avvisa = [&] {
            if (avanzamento && inserimento.RigheInserite() != avvisate) {
                avvisate = inserimento.RigheInserite();
                avanzamento(tabella, avvisate);
            }
        };
        avvisa();
        EsitoLettura esito;
        while (Lotto* lotto = lettura.Prossimo(esito)) {
            for (std::size_t r = 0; r < lotto->usate; ++r) {
                const Riga& riga = lotto->righe[r];
                if (scarto) inserimento.Testo(0, intestazione.azienda);
                for (std::size_t i = 0; i < d.campi.size(); ++i) {
                    const auto& v = riga.valori[i];
                    switch (d.campi[i].tipo) {
                        case TipoCampo::Intero: inserimento.Intero(i + scarto, riga.interi[i]); break;
                        case TipoCampo::TestoONullo:
                            if (v.empty()) inserimento.Nullo(i + scarto);
                            else inserimento.Testo(i + scarto, v);
                            break;
                        case TipoCampo::Testo: inserimento.Testo(i + scarto, v); break;
                    }
                }
                inserimento.Fine();
                avvisa();
            }
            lettura.Restituisci(lotto);
        }
        // The files are read a second time: they must still be those that were checked.
        if (esito.intestazione.azienda != intestazione.azienda || esito.intestazione.istante != intestazione.istante)
            throw ErroreCaricamento("Il file " + std::string(d.file) + " è cambiato durante il caricamento");
        inserimento.Svuota();
        avvisa();
        if (!riepilogo.empty()) riepilogo += ", ";
        riepilogo += tabella + " " + Plurale(inserimento.RigheInserite(), "riga", "righe");
    }
    transazione.Conferma();
    return "Replica caricata per l'azienda " + intestazione.azienda + " (esportazione del " + intestazione.istante +
           "): " + riepilogo + ".";
}

std::string CambiaRegistrazione(const std::string& rigaComando, const std::string& azienda, const std::string& serie,
                                const std::string& esercizio, const std::string& numero) {
    const ParametriConnessione parametri = LeggiRigaComando(rigaComando);
    std::int64_t n = 0;
    const auto [fine, esito] = std::from_chars(numero.data(), numero.data() + numero.size(), n);
    if (numero.empty() || esito != std::errc() || fine != numero.data() + numero.size())
        throw ErroreCaricamento("Numero di registrazione non valido: \"" + numero.substr(0, 40) + "\"");

    auto connessione = Connetti(parametri);
    odbc::Transazione transazione(*connessione);
    CreaTabelle(*connessione);
    long long rimosse[2] = {0, 0};
    const std::string_view tabelle[2] = {TabellaMovimenti, TabellaEventi};
    for (int i = 0; i < 2; ++i) {
        auto cancella = connessione->Prepara("DELETE FROM " + std::string(tabelle[i]) +
                                             " WHERE Azienda = ? AND Serie = ? AND Esercizio = ? AND Numero = ?");
        cancella.LegaTesto(1, azienda).LegaTesto(2, serie).LegaTesto(3, esercizio).LegaIntero64(4, n);
        rimosse[i] = std::max(0LL, cancella.Esegui());
    }
    transazione.Conferma();
    return "Registrazione " + serie + "/" + esercizio + "/" + numero + " dell'azienda " + azienda +
           " tolta dalla replica: " + Plurale(rimosse[1], "riga", "righe") + " di EventiContabili, " +
           Plurale(rimosse[0], "riga", "righe") + " di MovimentiContabili.";
}

}  // namespace caricatoredb2
