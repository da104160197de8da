// pandexd on a PostgreSQL store, each figure beside a baseline measured in the same run on the
// same server:
//   - registrations per second from concurrent clients spread over 1, 2 and 4 pandexd processes
//     on one store, beside pgbench running a single-row insert transaction with as many
//     clients (the ceiling of any host that commits each registration); one SQLite host under
//     the same clients beside the same pgbench figure;
//   - the DB2CON export of 1,000,000 movements, beside psql's \copy of the same rows to a file,
//     and the host's peak memory during it beside its peak before it.
// The server is a private one started here with PostgreSQL's durable settings: fsync on,
// synchronous_commit on, full_page_writes on (each commit is flushed before it returns).
//
//   bench_postgres [--clienti 32] [--registrazioni 200] [--movimenti 1000000] [--secondi-pgbench 10]
#include <CLI/CLI.hpp>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "comune/Misura.h"
#include "comune/RegistrazioneDiCarico.h"
#include "strumenti/Generatore.h"
#include "support/AvviaPandexd.h"
#include "support/CartellaTemporanea.h"
#include "support/PostgresDiProva.h"
#include <pandex/Comunicazione.h>

namespace {

namespace fs = std::filesystem;
using namespace zefa::bench;
using zefa::test::DatabasePostgres;
using zefa::test::PandexdFiglio;
using zefa::test::ProcessoFiglio;

// Picks three fields out of a reply. Only the direct children of the root node are looked at, a
// repeated node overwrites the earlier value, and an absent one leaves its string empty. The
// callers rely on that: an empty numero or cartella is how they notice that a request failed.
class Risposta : public pandex::XMLParser {
public:
    void Parse(const pandex::Nodo& nodo) override {
        for (const auto& f : nodo.Figli()) {
            if (f.NomeNodo() == "NUMERO") numero = f.Valore();
            if (f.NomeNodo() == "MSGDIRECTORY") cartella = f.Valore();
            if (f.NomeNodo() == "MESSAGGIO") messaggio = f.Valore();
        }
    }
    std::string numero, cartella, messaggio;
};

// Arguments that point a host at the store in db. The password travels as the path of a file, so
// it does not appear on the host's command line.
std::vector<std::string> Archivio(const DatabasePostgres& db) {
    return {"--archivio", db.Uri(), "--file-password-archivio", db.FilePassword().string()};
}

// A store made by the generator (accounts and fiscal years the registrations below use).
void Genera(const fs::path& dati, const DatabasePostgres* db, std::int64_t movimenti) {
    pandexd::strumenti::OpzioniGeneratore g;
    g.cartellaDati = dati;
    // With a null db the archive fields keep their defaults and the store is the SQLite one inside
    // cartellaDati. With a db, the data goes to that server under the server's own password.
    if (db != nullptr) {
        g.archivio = db->Uri();
        g.passwordArchivio = db->Server().password;
    }
    g.conti = 1000;
    g.movimenti = movimenti;
    const auto esito = pandexd::strumenti::Genera(g);
    std::fprintf(stderr, "bench_postgres: archivio %s di %lld movimenti creato in %.1f s\n",
                 db ? "PostgreSQL" : "SQLite", static_cast<long long>(esito.movimenti), esito.secondi);
}

// `clienti` clients spread round robin over the hosts, `registrazioni` each: registrations
// per second.
double RegistrazioniAlSecondo(const std::vector<std::unique_ptr<PandexdFiglio>>& host, int clienti, int registrazioni) {
    std::atomic<int> rifiutate{0};
    std::string primoErrore;
    std::mutex mutex;
    std::vector<std::thread> fili;
    const auto t = Orologio::now();
    for (int c = 0; c < clienti; ++c) {
        // c is captured by value because the loop goes on changing it. Everything else is by
        // reference, which holds because all threads are joined before the function returns.
        fili.emplace_back([&, c] {
            // Round robin: with 10 clients on 4 hosts, hosts 0 and 1 get 3 clients each and hosts
            // 2 and 3 get 2.
            const std::string indirizzo = host[static_cast<std::size_t>(c) % host.size()]->Indirizzo();
            pandex::Comunicazione proprio{pandex::Configurazione{}};
            const std::vector<std::string> parametri = RegistrazioneDiCarico(c);
            for (int i = 0; i < registrazioni; ++i) {
                Risposta r;
                std::string errore;
                // Caught per request, inside the thread: an exception leaving a thread function
                // would end the whole process through std::terminate. The client records the text
                // and goes on with its next registration.
                try {
                    proprio.InviaRichiesta(indirizzo, "VB0002", parametri, r);
                    if (r.numero.empty()) errore = r.messaggio;
                } catch (const std::exception& e) {
                    errore = e.what();
                }
                // The atomic post-increment yields 0 to one thread only, so the text kept is that
                // of the first failure counted; later ones just raise the count.
                if (!errore.empty() && rifiutate++ == 0) {
                    std::lock_guard g(mutex);
                    primoErrore = errore;
                }
            }
        });
    }
    // After the joins no thread can touch primoErrore, so it is read below without the lock. The
    // clock stops when the slowest client has finished.
    for (auto& f : fili) f.join();
    const double secondi = Secondi(t);
    if (rifiutate > 0) Fallisci(std::to_string(rifiutate.load()) + " registrazioni non riuscite: " + primoErrore);
    // For example 32 clients with 200 registrations each, done in 8 s, give 6400 / 8 = 800 per
    // second. The integer product stays in range: the option limits allow at most 256 * 100000 =
    // 25,600,000.
    return clienti * registrazioni / secondi;
}

// pgbench with `clienti` clients for `secondi` seconds, each transaction one single-row
// insert of a registration's size: transactions per second.
double PgbenchInserimenti(const fs::path& bin, const DatabasePostgres& db, const fs::path& lavoro, int clienti,
                          int secondi) {
    auto pg = db.Connetti();
    pg->Esegui(
        "CREATE TABLE IF NOT EXISTS prova_inserimenti (id bigserial PRIMARY KEY, azienda text, serie text,"
        " esercizio text, numero bigint, data text, descrizione text, importo bigint)");
    const fs::path script = lavoro / "inserimento.sql";
    // The stream is a temporary, closed at the end of this statement, so the script is complete on
    // disk before pgbench opens it.
    std::ofstream(script) << "\\set n random(1, 1000000000)\n"
                             "INSERT INTO prova_inserimenti (azienda, serie, esercizio, numero, data, descrizione,"
                             " importo) VALUES ('504', 'EX', '026', :n, '20260615', 'Registrazione di prova', 1234);\n";
    const fs::path log = lavoro / "pgbench.log";
    const auto& s = db.Server();
    // -n skips the vacuum of pgbench's standard tables, which this database does not have. The
    // worker threads are capped at 8 however many clients there are: 32 clients run on 8 threads,
    // 4 clients on 4.
    ProcessoFiglio p(
        {(bin / "pgbench").string(), "-n", "-h", s.host, "-p", s.porta, "-U", s.utente, "-c", std::to_string(clienti),
         "-j", std::to_string(std::min(clienti, 8)), "-T", std::to_string(secondi), "-f", script.string(), db.Nome()},
        log);
    // The wait allows two minutes beyond the run itself, 130 s for the default 10.
    if (p.Attendi(std::chrono::seconds(secondi + 120)) != 0) Fallisci("pgbench: " + zefa::test::CodaDelFile(log));
    // The output needs a named string, because the match results hold iterators into it.
    const std::string uscita = zefa::test::CodaDelFile(log, std::string::npos);
    std::smatch m;
    if (!std::regex_search(uscita, m, std::regex(R"(tps = ([0-9.]+))"))) Fallisci("pgbench senza tps: " + uscita);
    return std::stod(m[1]);
}

}  // namespace

int main(int argc, char** argv) {
    int clienti = 32, registrazioni = 200, secondiPgbench = 10;
    std::int64_t movimenti = 1000000;
    CLI::App app{"Prestazioni di pandexd su PostgreSQL", "bench_postgres"};
    // The lower bound of 4 gives every host at least one client in the four-host run.
    app.add_option("--clienti", clienti, "Clienti concorrenti delle registrazioni")
        ->check(CLI::Range(4, 256))
        ->capture_default_str();
    app.add_option("--registrazioni", registrazioni, "Registrazioni per cliente")
        ->check(CLI::Range(1, 100000))
        ->capture_default_str();
    app.add_option("--movimenti", movimenti, "Movimenti dell'archivio esportato")
        ->check(CLI::Range(1, 100'000'000))
        ->capture_default_str();
    app.add_option("--secondi-pgbench", secondiPgbench, "Durata di pgbench")
        ->check(CLI::Range(1, 600))
        ->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    try {
        // Declared before the folder, the databases and the hosts, hence destroyed after them: the
        // server is still up while they shut down.
        zefa::test::ServerPostgresPrivato server(/*durevole=*/true);
        std::fprintf(stderr,
                     "bench_postgres: server PostgreSQL privato, fsync=on synchronous_commit=on "
                     "full_page_writes=on\n");
        const fs::path bin = zefa::test::CartellaProgrammiPostgres();
        zefa::test::CartellaTemporanea lavoro("bench-postgres");
        // pgbench and psql read the password from this file; pandexd from its own flag.
        const fs::path passfile = lavoro / "pgpass";
        const auto& s = server.Server();
        // The database field is * because two databases are used below. libpq ignores a password
        // file that group or others can read, hence mode 0600. The variable is set before pgbench
        // and psql start, so that they inherit it.
        zefa::test::ScriviFile(passfile, s.host + ":" + s.porta + ":*:" + s.utente + ":" + s.password + "\n", 0600);
        ::setenv("PGPASSFILE", passfile.c_str(), 1);

        // 1. Registrations with 1, 2 and 4 hosts on one store, then one SQLite host.
        {
            DatabasePostgres db(s, "bench_registrazioni");
            Genera(lavoro / "pg-dati", &db, 0);
            // Measured once; the three PostgreSQL runs and the SQLite run are all set beside this
            // same figure.
            const double pgbench = PgbenchInserimenti(bin, db, lavoro.Percorso(), clienti, secondiPgbench);
            for (int quanti : {1, 2, 4}) {
                // Scoped to the iteration, so the hosts of one run are gone before the next run
                // starts. The store is not recreated: each run adds to the registrations left by
                // the previous one.
                std::vector<std::unique_ptr<PandexdFiglio>> host;
                for (int h = 0; h < quanti; ++h) {
                    PandexdFiglio::Opzioni o;
                    o.eseguibile = PANDEXD_ESEGUIBILE;
                    o.dati = lavoro / ("pg-host-" + std::to_string(h));
                    o.argomenti = Archivio(db);
                    // The clients are shared out among the hosts, with a floor of 4 threads: 32
                    // clients on 4 hosts give 8 threads each, while 10 clients on 4 hosts would
                    // give 2 and get 4.
                    o.argomenti.insert(o.argomenti.end(), {"--thread", std::to_string(std::max(4, clienti / quanti))});
                    host.push_back(std::make_unique<PandexdFiglio>(o));
                }
                const double alSecondo = RegistrazioniAlSecondo(host, clienti, registrazioni);
                char nome[64];
                std::snprintf(nome, sizeof nome, "host.registrazioni_postgres_%d_host", quanti);
                StampaCifra(nome, alSecondo, "/s", "pgbench.inserimento_una_riga", pgbench, "none");
                pandex::AzzeraGlobali();
            }
            Genera(lavoro / "sqlite-dati", nullptr, 0);
            PandexdFiglio::Opzioni o;
            o.eseguibile = PANDEXD_ESEGUIBILE;
            // The same folder Genera has just filled, since here the store lives in the data
            // folder. The PostgreSQL hosts use folders of their own and find the store through the
            // arguments from Archivio.
            o.dati = lavoro / "sqlite-dati";
            o.argomenti = {"--thread", std::to_string(clienti), "--sincronizzazione", "completa"};
            std::vector<std::unique_ptr<PandexdFiglio>> sqlite;
            sqlite.push_back(std::make_unique<PandexdFiglio>(o));
            StampaCifra("host.registrazioni_sqlite_1_host", RegistrazioniAlSecondo(sqlite, clienti, registrazioni),
                        "/s", "pgbench.inserimento_una_riga", pgbench, "none");
            pandex::AzzeraGlobali();
        }

        // 2. The export of the movements beside psql's \copy of the same rows.
        {
            DatabasePostgres db(s, "bench_esportazione");
            Genera(lavoro / "esp-dati", &db, movimenti);
            PandexdFiglio::Opzioni o;
            o.eseguibile = PANDEXD_ESEGUIBILE;
            o.dati = lavoro / "esp-host";
            o.argomenti = Archivio(db);
            PandexdFiglio host(o);
            pandex::Comunicazione client{pandex::Configurazione{}};
            Risposta avvio;
            // One request is served before the memory is read, so the resting figure belongs to a
            // host that has already answered a client.
            client.InviaRichiesta(host.Indirizzo(), "VB0002", {"504", "EXTRAMASTRI", "", ""}, avvio);
            const double riposoMiB = host.PiccoMemoriaKiB() / 1024.0;
            // Negative means not read yet; the first export replaces it.
            double piccoMiB = -1;
            const auto esporta = [&] {
                const auto t = Orologio::now();
                Risposta r;
                client.InviaRichiesta(host.Indirizzo(), "DB2CON", {"504", "EXTRA", "", "", "", "", "EXTRAMOD", ""}, r);
                // The time is taken before the check and the deletion, so neither counts towards
                // the export.
                const double secondi = Secondi(t);
                if (r.cartella.empty()) Fallisci("DB2CON senza MSGDIRECTORY: " + r.messaggio);
                // Read after the first export only, so the figure covers a single export and not
                // the later rounds.
                if (piccoMiB < 0) piccoMiB = host.PiccoMemoriaKiB() / 1024.0;
                // Each round writes a full export, up to millions of rows; removing it keeps them
                // from piling up on disk.
                fs::remove_all(r.cartella);
                return secondi;
            };
            const fs::path copia = lavoro / "copia.tsv";
            const auto copiaPsql = [&] {
                const fs::path log = lavoro / "psql.log";
                const auto t = Orologio::now();
                // -X keeps a personal psqlrc from altering the run. \copy writes the file from the
                // client side, so the rows cross the connection as they do for the host. The time
                // includes starting psql and connecting.
                ProcessoFiglio p({(bin / "psql").string(), "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", s.host, "-p",
                                  s.porta, "-U", s.utente, "-d", db.Nome(), "-c",
                                  "\\copy (SELECT serie, esercizio, numero, data, causale, conto_dare, conto_avere,"
                                  " conto_banca, descrizione, scadenza, importo, periodicita, mesi, modificato_il"
                                  " FROM movimenti_extra WHERE azienda = '504' ORDER BY serie, esercizio, numero)"
                                  " TO '" +
                                      copia.string() + "'"},
                                 log);
                if (p.Attendi(std::chrono::minutes(30)) != 0) Fallisci("psql: " + zefa::test::CodaDelFile(log));
                const double secondi = Secondi(t);
                fs::remove(copia);
                return secondi;
            };
            // Three rounds of both; the medians come in the order of the list, export first and
            // psql second.
            const auto mediane = MedianeAGiri({.giri = 3}, {esporta, copiaPsql});
            char nome[64];
            std::snprintf(nome, sizeof nome, "host.esportazione_postgres_%lld", static_cast<long long>(movimenti));
            StampaCifra(nome, mediane[0], "s", "psql.copy_movimenti", mediane[1], "<= 2", 2);
            // The 64 bytes suffice: with the largest allowed count, 100000000, this name takes 50
            // characters.
            std::snprintf(nome, sizeof nome, "host.esportazione_postgres_%lld_picco_memoria",
                          static_cast<long long>(movimenti));
            StampaCifra(nome, piccoMiB, "MiB", "pandexd_a_riposo", riposoMiB, "< 64 MiB", 1);
            host.Ferma();
        }
    } catch (const std::exception& e) {
        Fallisci(e.what());
    }
    return 0;
}
