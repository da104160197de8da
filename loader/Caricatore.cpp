// The load runs in two passes over the files: the first only reads and checks them, so that
// a missing, cut or foreign file is refused before the database is touched; the second
// streams the rows into bounded batches of parameter-array inserts inside one transaction,
// after removing the company's rows, so that the tables end up exactly as the files.
#include "loader/Caricatore.h"

#include <cctype>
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

bool Contiene(const std::string& testo, const char* parola) {
    std::string a, b(parola);
    for (char ch : testo) a += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (auto& ch : b) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return a.find(b) != std::string::npos;
}

// The loader's transaction, one writer at a time: two workstations replicating at the same
// moment load one after the other instead of one of them failing.
//   - SQLite: BEGIN IMMEDIATE takes the write lock before anything is read, so the second
//     load waits (busy timeout) rather than dead-locking on a read lock it already holds.
//   - PostgreSQL: a transaction-scoped advisory lock; what follows it sees the rows of the
//     load that went first.
//   - Any other database: its own transaction.
class TransazioneCaricamento {
public:
    explicit TransazioneCaricamento(odbc::Connessione& c) : c_(c) {
        const std::string dbms = c.NomeDbms();
        sqlite_ = Contiene(dbms, "sqlite");
        if (sqlite_) {
            c_.Esegui("PRAGMA busy_timeout = 60000");
            c_.Esegui("BEGIN IMMEDIATE");
            // A bigger page cache for the index pages of the large tables; this connection only.
            c_.Esegui("PRAGMA cache_size = -16384");
            return;
        }
        transazione_.emplace(c_);
        if (Contiene(dbms, "postgres")) c_.Esegui("SELECT pg_advisory_xact_lock(6073217497361445169)");
    }
    ~TransazioneCaricamento() {
        if (sqlite_ && !confermata_) {
            try {
                c_.Esegui("ROLLBACK");
            } catch (const odbc::Errore&) {
                // The connection is closed next, which rolls back as well.
            }
        }
    }
    TransazioneCaricamento(const TransazioneCaricamento&) = delete;
    TransazioneCaricamento& operator=(const TransazioneCaricamento&) = delete;

    void Conferma() {
        if (sqlite_)
            c_.Esegui("COMMIT");
        else
            transazione_->Conferma();
        confermata_ = true;
    }

private:
    odbc::Connessione& c_;
    bool sqlite_ = false;
    bool confermata_ = false;
    std::optional<odbc::Transazione> transazione_;
};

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
        controlli.push_back(std::async(
            std::launch::async, [&cartella, &d] { return LeggiFile(cartella / d.file, d, [](const Riga&) {}); }));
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
    TransazioneCaricamento transazione(*connessione);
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
                            if (v.empty())
                                inserimento.Nullo(i + scarto);
                            else
                                inserimento.Testo(i + scarto, v);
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
    TransazioneCaricamento transazione(*connessione);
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
