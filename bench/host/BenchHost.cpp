// The reference host under load, each figure beside a baseline measured in the same run:
//   - EXTRACONTROLLACODICE through the real client, beside a bare GET of the health endpoint
//     of the same server;
//   - EXTRARICERCACONTO "INIZIALE" and "INTERNA" on a ledger of 10,000 accounts, beside the
//     original single SELECT of each run directly on the store;
//   - EXTRARICERCACONTO on a ledger of 100,000 accounts with descriptions in random order
//     ("INIZIALE" for the whole ledger, "INTERNA" for a common word), beside the sqlite3
//     shell, a child process, reading the same rows by the primary key;
//   - the same bare GET with 320 idle and half-sent connections open (40 from each of eight
//     loopback addresses), beside the bare GET with none;
//   - registrations per second from concurrent clients, beside the store's own rate of
//     durable single-row transactions, in alternate rounds;
//   - the DB2CON export of many movements: time beside a plain scan of the movements, its
//     bytes over that whole time beside plain writes of as many bytes, peak memory of the host
//     beside its peak before the export;
//   - EXTRACOMPLETACONTO (20 rows over every ledger) for a two-letter and a five-letter text,
//     beside the same two SELECTs (begins with, then contains) run directly on the store;
//   - EXTRARICERCACONTO answering 100,000 accounts of one ledger: peak memory of a fresh host
//     beside its peak before the search.
// The host is the real pandexd binary, a child process on loopback, over a store made by
// the generator.
//
//   bench_host [--conti 100000] [--movimenti 1000000] [--clienti 16] [--registrazioni 200]
//              [--sincronizzazione completa|normale] [--cartella DIR] [--pandexd FILE]
// --pandexd: another host binary (an earlier build), for figures before and after a change.
#include <CLI/CLI.hpp>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <httplib.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comune/Misura.h"
#include "comune/RegistrazioneDiCarico.h"
#include "comune/Processo.h"
#include "programmi/vb0002/VB0002.h"
#include "strumenti/Generatore.h"
#include "support/AvviaPandexd.h"
#include <pandex/Comunicazione.h>

namespace {

namespace fs = std::filesystem;
using namespace zefa::bench;

// Reads MESSAGGIO, TIPOMESSAGGIO, NUMERO, MSGDIRECTORY and counts the rows of a table.
class Risposta : public pandex::XMLParser {
public:
    void Parse(const pandex::Nodo& nodo) override {
        for (const auto& f : nodo.Figli()) {
            const std::string nome = f.NomeNodo();
            if (nome == "TABELLACODICI") {
                for (const auto& r : f.Figli()) righe += r.Elemento() ? 1 : 0;
            } else if (nome == "TIPOMESSAGGIO") {
                tipo = f.Valore();
            } else if (nome == "NUMERO") {
                numero = f.Valore();
            } else if (nome == "MSGDIRECTORY") {
                cartella = f.Valore();
            } else if (nome == "MESSAGGIO") {
                messaggio = f.Valore();
            }
        }
    }
    std::string tipo, numero, cartella, messaggio;
    int righe = 0;
};

// A read-only connection of our own on the store, for the baselines.
class Sqlite {
public:
    explicit Sqlite(const fs::path& file, int flag = SQLITE_OPEN_READONLY) {
        if (sqlite3_open_v2(file.c_str(), &db_, flag, nullptr) != SQLITE_OK) Fallisci("sqlite: " + file.string());
        sqlite3_busy_timeout(db_, 10000);
    }
    ~Sqlite() {
        for (auto* s : istruzioni_) sqlite3_finalize(s);
        sqlite3_close(db_);
    }
    sqlite3_stmt* Prepara(const char* sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
            Fallisci(std::string("sqlite: ") + sqlite3_errmsg(db_));
        istruzioni_.push_back(s);
        return s;
    }
    void Esegui(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            Fallisci(std::string("sqlite: ") + sqlite3_errmsg(db_));
    }
    // Steps through every row touching every column, as a caller that uses them would.
    static std::size_t Scorri(sqlite3_stmt* s) {
        std::size_t byte = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(s); ++c)
                byte += static_cast<std::size_t>(sqlite3_column_bytes(s, c));
        }
        sqlite3_reset(s);
        return byte;
    }

private:
    sqlite3* db_ = nullptr;
    std::vector<sqlite3_stmt*> istruzioni_;
};

// A raw connection to the host from another loopback address, left idle or with half a
// request head sent; closed on destruction.
class ConnessioneLenta {
public:
    ConnessioneLenta(int porta, const std::string& origine, bool mezzaTesta) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in da{};
        da.sin_family = AF_INET;
        ::inet_pton(AF_INET, origine.c_str(), &da.sin_addr);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(porta));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&da), sizeof da) != 0 ||
            ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            Fallisci("connessione lenta da " + origine + " non riuscita");
        }
        static constexpr char Mezza[] = "POST /pandex/v1/programmi/VB0002 HTTP/1.1\r\nHost: x\r\nContent-Le";
        if (mezzaTesta && ::send(fd_, Mezza, sizeof Mezza - 1, MSG_NOSIGNAL) <= 0) Fallisci("invio non riuscito");
    }
    ~ConnessioneLenta() {
        if (fd_ >= 0) ::close(fd_);
    }
    ConnessioneLenta(const ConnessioneLenta&) = delete;
    ConnessioneLenta& operator=(const ConnessioneLenta&) = delete;

private:
    int fd_ = -1;
};

void Lega(sqlite3_stmt* s, int i, const std::string& t) { sqlite3_bind_text(s, i, t.c_str(), -1, SQLITE_TRANSIENT); }

// One VB0002 request as a client waits for it, in milliseconds; *righe: the rows it gave.
double MsVB0002(pandex::Comunicazione& client, const std::string& indirizzo, const std::vector<std::string>& parametri,
                int* righe) {
    Risposta r;
    const auto t = Orologio::now();
    client.InviaRichiesta(indirizzo, "VB0002", parametri, r);
    *righe = r.righe;
    return Secondi(t) * 1e3;
}

std::uint64_t DimensioneCartella(const fs::path& c) {
    std::uint64_t n = 0;
    for (const auto& e : fs::directory_iterator(c)) n += e.file_size();
    return n;
}

// Writes byte bytes in 64 KiB blocks to a new file in cartella and flushes it to disk, as the
// export does; returns the seconds taken.
double ScritturaDiretta(const fs::path& cartella, std::uint64_t byte) {
    const fs::path file = cartella / "scrittura-diretta.bin";
    std::vector<char> blocco(1 << 16, 'x');
    const auto inizio = Orologio::now();
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) Fallisci("impossibile scrivere in " + cartella.string());
    for (std::uint64_t scritti = 0; scritti < byte;) {
        const auto n = ::write(fd, blocco.data(),
                               static_cast<std::size_t>(std::min<std::uint64_t>(blocco.size(), byte - scritti)));
        if (n <= 0) Fallisci("scrittura diretta");
        scritti += static_cast<std::uint64_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    const double s = Secondi(inizio);
    fs::remove(file);
    return s;
}

// Durable single-row transactions per second on a fresh store file in WAL mode with full
// synchronisation: the ceiling of any host that commits each registration on its own.
double CommitAlSecondo(const fs::path& cartella, int quanti) {
    const fs::path file = cartella / "commit.sqlite";
    double al_secondo;
    {
        Sqlite db(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        db.Esegui(
            "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"
            "CREATE TABLE m (id INTEGER PRIMARY KEY, azienda TEXT, serie TEXT, esercizio TEXT, numero INTEGER,"
            " data TEXT, descrizione TEXT, importo INTEGER, UNIQUE (azienda, serie, esercizio, numero))");
        sqlite3_stmt* inizio = db.Prepara("BEGIN IMMEDIATE");
        sqlite3_stmt* inserisci = db.Prepara(
            "INSERT INTO m (azienda, serie, esercizio, numero, data, descrizione, importo)"
            " VALUES ('504', 'EX', '026', ?, '20260615', 'Registrazione di prova', 1234)");
        sqlite3_stmt* conferma = db.Prepara("COMMIT");
        const auto t = Orologio::now();
        for (int i = 1; i <= quanti; ++i) {
            sqlite3_step(inizio);
            sqlite3_reset(inizio);
            sqlite3_bind_int(inserisci, 1, i);
            if (sqlite3_step(inserisci) != SQLITE_DONE) Fallisci("insert");
            sqlite3_reset(inserisci);
            sqlite3_step(conferma);
            sqlite3_reset(conferma);
        }
        al_secondo = quanti / Secondi(t);
    }
    for (const char* s : {"", "-wal", "-shm"}) fs::remove(file.string() + s);
    return al_secondo;
}

}  // namespace

int main(int argc, char** argv) {
    std::int64_t conti = 100000, movimenti = 1000000;
    int clienti = 16, registrazioni = 200;
    std::string base = fs::temp_directory_path().string();
    std::string sincronizzazione = "completa";
    CLI::App app{"Prestazioni di pandexd", "bench_host"};
    app.add_option("--conti", conti, "Conti dell'archivio")->check(CLI::Range(20, 999990))->capture_default_str();
    app.add_option("--movimenti", movimenti, "Movimenti dell'archivio (esportazione)")
        ->check(CLI::Range(0, 100'000'000))
        ->capture_default_str();
    app.add_option("--clienti", clienti, "Clienti concorrenti delle registrazioni")
        ->check(CLI::Range(1, 256))
        ->capture_default_str();
    app.add_option("--registrazioni", registrazioni, "Registrazioni per cliente")
        ->check(CLI::Range(1, 100000))
        ->capture_default_str();
    app.add_option("--sincronizzazione", sincronizzazione, "Come il host conferma le scritture")
        ->check(CLI::IsMember({"completa", "normale"}))
        ->capture_default_str();
    app.add_option("--cartella", base, "Dove creare l'archivio temporaneo")->capture_default_str();
    std::string eseguibile = PANDEXD_ESEGUIBILE;
    app.add_option("--pandexd", eseguibile, "L'eseguibile di pandexd da misurare")->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    std::string modello = (fs::path(base) / "bench-host-XXXXXX").string();
    if (!::mkdtemp(modello.data())) Fallisci("mkdtemp in " + base);
    const fs::path lavoro = modello;
    struct Pulizia {
        fs::path p;
        ~Pulizia() {
            std::error_code ec;
            fs::remove_all(p, ec);
        }
    } pulizia{lavoro};

    const fs::path dati = lavoro / "dati";
    pandexd::strumenti::OpzioniGeneratore g;
    g.cartellaDati = dati;
    g.conti = conti;
    g.movimenti = movimenti;
    const auto generato = pandexd::strumenti::Genera(g);
    std::fprintf(stderr, "bench_host: archivio di %lld conti e %lld movimenti creato in %.1f s\n",
                 static_cast<long long>(generato.conti), static_cast<long long>(generato.movimenti), generato.secondi);
    const fs::path store = dati / "pandexd.sqlite";

    zefa::test::PandexdFiglio::Opzioni o;
    o.eseguibile = eseguibile;
    o.dati = dati;
    o.fileLog = lavoro / "pandexd.log";
    o.argomenti = {"--thread", std::to_string(std::max(16, clienti)), "--sincronizzazione", sincronizzazione};
    zefa::test::PandexdFiglio host(o);
    const std::string indirizzo = host.Indirizzo();
    pandex::Comunicazione client{pandex::Configurazione{}};

    httplib::Client nudo("127.0.0.1", host.Porta());
    nudo.set_keep_alive(true);
    nudo.set_tcp_nodelay(true);
    const auto stato = [&] {
        auto r = nudo.Get("/pandex/v1/stato", {{"User-Agent", "pandex/1"}});
        if (!r || r->status != 200) Fallisci("GET /pandex/v1/stato non riuscito");
    };
    stato();

    // 1. DB2CON export, first, so that the peak memory is the export's and not that of
    // earlier work. The baseline peak is the idle host's, after a first small request. The
    // disk of a shared machine is noisy: three rounds of export, scan and plain write, one
    // after the other, and the median of each.
    {
        Risposta avvio;
        client.InviaRichiesta(indirizzo, "VB0002", {"504", "EXTRAMASTRI", "", ""}, avvio);
        const double riposoMiB = host.PiccoMemoriaKiB() / 1024.0;
        Sqlite db(store);
        sqlite3_stmt* scansione = db.Prepara(
            "SELECT serie, esercizio, numero, data, causale, conto_dare, conto_avere, conto_banca, descrizione,"
            " scadenza, importo, periodicita, mesi, modificato_il FROM movimenti_extra WHERE azienda = '504'"
            " ORDER BY serie, esercizio, numero");
        double piccoMiB = -1;
        std::uint64_t byte = 0;
        std::string cartella;
        const auto esporta = [&] {
            const auto t = Orologio::now();
            Risposta r;
            client.InviaRichiesta(indirizzo, "DB2CON", {"504", "EXTRA", "", "", "", "", "EXTRAMOD", ""}, r);
            const double s = Secondi(t);
            if (r.cartella.empty()) Fallisci("DB2CON senza MSGDIRECTORY: " + r.messaggio);
            if (piccoMiB < 0) piccoMiB = host.PiccoMemoriaKiB() / 1024.0;
            byte = DimensioneCartella(r.cartella);
            cartella = r.cartella;
            return s;
        };
        const auto scandisci = [&] {
            const auto t = Orologio::now();
            Sqlite::Scorri(scansione);
            return Secondi(t);
        };
        const auto scrivi = [&] {
            const double s = ScritturaDiretta(fs::path(cartella).parent_path(), byte);
            fs::remove_all(cartella);
            return s;
        };
        const auto mediane = MedianeAGiri({.giri = 3}, {esporta, scandisci, scrivi});
        const double secondi = mediane[0];
        const double secondiScansione = mediane[1];
        const double secondiScrittura = mediane[2];

        const double mb = static_cast<double>(byte) / 1e6;
        std::fprintf(stderr, "bench_host: esportati %lld movimenti, %.0f MB\n", static_cast<long long>(movimenti), mb);
        StampaCifra("host.db2con_esportazione", secondi, "s", "sqlite.scansione_movimenti", secondiScansione, "<= 2",
                    2);
        // The export's bytes over its whole time (reading, formatting and writing), not the
        // speed of its writes alone.
        StampaCifra("host.db2con_esportazione_mb_al_secondo", mb / secondi, "MB/s", "scrittura_diretta",
                    mb / secondiScrittura, ">= 0.6");
        StampaCifra("host.db2con_picco_memoria", piccoMiB, "MiB", "pandexd_a_riposo", riposoMiB, "< 64 MiB", 1);
    }

    // 2. EXTRACONTROLLACODICE round trip beside a bare HTTP round trip to the same server.
    {
        const std::vector<std::string> parametri = {"504", "EXTRACONTROLLACODICE", "0300001", "", ""};
        const auto controlla = [&] {
            Risposta r;
            const auto t = Orologio::now();
            client.InviaRichiesta(indirizzo, "VB0002", parametri, r);
            const double us = Secondi(t) * 1e6;
            if (r.tipo != "OK") Fallisci("EXTRACONTROLLACODICE: " + r.tipo + " " + r.messaggio);
            return us;
        };
        const auto nudoUs = [&] {
            const auto t = Orologio::now();
            stato();
            return Secondi(t) * 1e6;
        };
        const auto mediane = MedianeAGiri({.riscaldamento = 300, .giri = 20, .perGiro = 100}, {controlla, nudoUs});
        StampaCifra("host.controllacodice", mediane[0], "us", "http.stato", mediane[1], "<= 2");

        // The bare GET again, with idle and half-sent connections holding their places.
        std::vector<std::unique_ptr<ConnessioneLenta>> lente;
        for (int i = 0; i < 320; ++i) {
            lente.push_back(
                std::make_unique<ConnessioneLenta>(host.Porta(), "127.0.0." + std::to_string(2 + i % 8), i % 2));
        }
        std::vector<double> conLente;
        for (int i = 0; i < 2000; ++i) conLente.push_back(nudoUs());
        StampaCifra("host.stato_con_320_connessioni_lente", Mediana(conLente), "us", "http.stato", mediane[1], "<= 2");
    }

    // 3. EXTRARICERCACONTO on a ledger of 10,000 accounts, beside the original single SELECT
    // of each search (the whole-ledger range through the description index; the walk) run
    // directly on the store: what the host's choice of plan gives on a middle-sized ledger.
    {
        Sqlite db(store);
        sqlite3_stmt* iniziale = db.Prepara(
            "SELECT codice_conto, descrizione FROM conti INDEXED BY conti_per_descrizione"
            " WHERE azienda = ? AND codice_mastro = ? AND descrizione_maiuscola >= ?"
            " AND descrizione_maiuscola < ? AND utilizzabile = 1 ORDER BY codice_conto LIMIT 200001");
        sqlite3_stmt* interna = db.Prepara(
            "SELECT codice_conto, descrizione FROM conti WHERE azienda = ? AND codice_mastro = ?"
            " AND instr(descrizione_maiuscola, ?) > 0 AND utilizzabile = 1 ORDER BY codice_conto LIMIT 200001");
        struct Caso {
            const char* nome;
            const char* base;
            const char* tipo;
            std::string testo;
            sqlite3_stmt* sql;
        };
        const std::vector<Caso> casi = {{"host.ricercaconto_iniziale_cliente_mastro_10000",
                                         "sqlite.select_iniziale_originale", "INIZIALE", "CLIENTE", iniziale},
                                        {"host.ricercaconto_interna_rossi_mastro_10000",
                                         "sqlite.select_interna_originale", "INTERNA", "ROSSI", interna}};
        for (const Caso& c : casi) {
            Lega(c.sql, 1, "504");
            Lega(c.sql, 2, "03");
            Lega(c.sql, 3, c.testo);
            if (c.sql == iniziale) Lega(c.sql, 4, c.testo + '\xFF');
            const std::vector<std::string> parametri = {"504", "EXTRARICERCACONTO", "03", c.testo, c.tipo, "", ""};
            int righe = 0;
            const auto cerca = [&] { return MsVB0002(client, indirizzo, parametri, &righe); };
            const auto seleziona = [&] {
                const auto t = Orologio::now();
                Sqlite::Scorri(c.sql);
                return Secondi(t) * 1e3;
            };
            const auto mediane = MedianeAGiri({.riscaldamento = 20, .giri = 10, .perGiro = 20}, {cerca, seleziona});
            if (righe == 0) Fallisci(std::string(c.tipo) + ": nessun conto trovato");
            std::fprintf(stderr, "bench_host: %s \"%s\" nel mastro 03 (%lld conti): %d righe\n", c.tipo,
                         c.testo.c_str(), static_cast<long long>(conti / pandexd::strumenti::MastriGenerati), righe);
            StampaCifra(c.nome, mediane[0], "ms", c.base, mediane[1], "none", 2);
        }
    }

    // 3b. EXTRACOMPLETACONTO over every ledger, beside the host's own SELECTs run directly on
    // the store: "RO" and "ROSSI" (no description begins with it, one in forty contains it)
    // take the walk of the description index; "ROSSI MILANO" the trigram index (its count
    // too) and the sort of its matches.
    {
        Sqlite db(store);
        sqlite3_stmt* iniziale = db.Prepara(pandexd::vb0002::SqlCompletaIniziale);
        sqlite3_stmt* interna = db.Prepara(pandexd::vb0002::SqlCompletaInterna);
        sqlite3_stmt* conta = db.Prepara(pandexd::vb0002::SqlContaTrigrammi);
        sqlite3_stmt* trigrammi = db.Prepara(pandexd::vb0002::SqlCompletaTrigrammi);
        struct Caso {
            std::string nome, testo;
            bool trigrammi;
        };
        for (const Caso& k : {Caso{"2_lettere", "RO", false}, Caso{"5_lettere", "ROSSI", false},
                              Caso{"testo_raro", "ROSSI MILANO", true}}) {
            const std::string& testo = k.testo;
            const std::string frase = "\"" + testo + "\"";
            sqlite3_stmt* contiene = k.trigrammi ? trigrammi : interna;
            for (sqlite3_stmt* q : {iniziale, contiene}) {
                Lega(q, 1, "504");
                Lega(q, 2, "");
                Lega(q, 3, testo);
                sqlite3_bind_int(q, 5, 20);
            }
            Lega(iniziale, 4, testo + '\xFF');
            Lega(trigrammi, 4, frase);
            Lega(conta, 1, frase);
            sqlite3_bind_int64(conta, 2, pandexd::vb0002::MassimoTrigrammi);
            const std::vector<std::string> parametri = {"504", "EXTRACOMPLETACONTO", "", testo, "20", ""};
            int righe = 0;
            const auto completa = [&] { return MsVB0002(client, indirizzo, parametri, &righe); };
            const auto seleziona = [&] {
                const auto t = Orologio::now();
                Sqlite::Scorri(iniziale);
                if (testo.size() >= 3) Sqlite::Scorri(conta);
                Sqlite::Scorri(contiene);
                return Secondi(t) * 1e3;
            };
            const auto mediane = MedianeAGiri({.riscaldamento = 20, .giri = 10, .perGiro = 20}, {completa, seleziona});
            if (righe != 20) Fallisci("EXTRACOMPLETACONTO \"" + testo + "\": " + std::to_string(righe) + " righe");
            const std::string nome = "host.completamento_" + std::to_string(conti) + "_conti_" + k.nome;
            StampaCifra(nome, mediane[0], "ms", "sqlite.select_completamento", mediane[1], "<= 5 ms", 2);
        }
    }

    // 4. Registrations from concurrent clients, each on its own connection, in rounds that
    // alternate with rounds of the baseline (a disk shared with others drifts): the median of
    // each.
    {
        constexpr int giri = 5;
        const int perGiro = std::max(1, registrazioni / giri);
        std::atomic<int> rifiutate{0};
        const auto registra = [&] {
            std::vector<std::thread> fili;
            const auto t = Orologio::now();
            for (int c = 0; c < clienti; ++c) {
                fili.emplace_back([&, c] {
                    pandex::Comunicazione proprio{pandex::Configurazione{}};
                    const std::vector<std::string> parametri = RegistrazioneDiCarico(c);
                    for (int i = 0; i < perGiro; ++i) {
                        Risposta r;
                        try {
                            proprio.InviaRichiesta(indirizzo, "VB0002", parametri, r);
                        } catch (const std::exception&) {
                            ++rifiutate;
                            continue;
                        }
                        if (r.numero.empty()) ++rifiutate;
                    }
                });
            }
            for (auto& f : fili) f.join();
            return clienti * perGiro / Secondi(t);
        };
        const auto commit = [&] { return CommitAlSecondo(lavoro, 2000 / giri); };
        const auto mediane = MedianeAGiri({.giri = giri}, {commit, registra});
        if (rifiutate > 0) Fallisci(std::to_string(rifiutate.load()) + " registrazioni non riuscite");
        char nome[64];
        std::snprintf(nome, sizeof nome, "host.registrazioni_%d_clienti", clienti);
        StampaCifra(nome, mediane[1], "/s", "sqlite.commit_sincroni", mediane[0], ">= 2000 /s");
    }

    host.Ferma();

    // 5. One search that answers a whole ledger of 100,000 accounts, on a fresh host so that
    // its peak memory is the search's.
    {
        constexpr int quanti = 100000;
        {
            Sqlite db(store, SQLITE_OPEN_READWRITE);
            db.Esegui(
                "BEGIN; INSERT INTO mastri (azienda, codice, descrizione, tipo)"
                " VALUES ('504', '99', 'Conti d''ordine', '')");
            sqlite3_stmt* conto = db.Prepara(
                "INSERT INTO conti (azienda, codice_mastro, codice_conto, descrizione, descrizione_maiuscola,"
                " descrizione_normalizzata) VALUES ('504', '99', ?1, 'Conto d''ordine ' || ?1,"
                " 'CONTO D''ORDINE ' || ?1, 'CONTO D''ORDINE ' || ?1)");
            for (int i = 0; i < quanti; ++i) {
                char codice[8];
                std::snprintf(codice, sizeof codice, "%05d", i);
                Lega(conto, 1, codice);
                if (sqlite3_step(conto) != SQLITE_DONE) Fallisci("insert conto");
                sqlite3_reset(conto);
            }
            db.Esegui("COMMIT");
        }
        zefa::test::PandexdFiglio fresco(o);
        pandex::Comunicazione proprio{pandex::Configurazione{}};
        Risposta avvio;
        proprio.InviaRichiesta(fresco.Indirizzo(), "VB0002", {"504", "EXTRAMASTRI", "", ""}, avvio);
        const double riposoMiB = fresco.PiccoMemoriaKiB() / 1024.0;
        Risposta r;
        const auto t = Orologio::now();
        proprio.InviaRichiesta(fresco.Indirizzo(), "VB0002", {"504", "EXTRARICERCACONTO", "99", "", "INIZIALE", "", ""},
                               r);
        const double secondi = Secondi(t);
        const double piccoMiB = fresco.PiccoMemoriaKiB() / 1024.0;
        if (r.righe != quanti) Fallisci("EXTRARICERCACONTO: " + std::to_string(r.righe) + " righe invece di 100000");
        std::fprintf(stderr, "bench_host: EXTRARICERCACONTO di %d conti in %.2f s\n", r.righe, secondi);
        StampaCifra("host.ricercaconto_100000_picco_memoria", piccoMiB, "MiB", "pandexd_a_riposo", riposoMiB, "none",
                    1);
        fresco.Ferma();
    }

    // 6. EXTRARICERCACONTO on a ledger of 100,000 accounts (ledger "99" of a store of its own,
    // descriptions in random order, one in ten accounts unusable), beside the sqlite3 shell
    // started afresh on the same file for each call (as the host's reply, its output read
    // whole) reading the same rows by walking the primary key. "INIZIALE" with an empty text:
    // the whole ledger, what the window asks when the user opens the search on a ledger.
    // "INTERNA" for "MILANO", in one description in sixteen. The host's side is its reply read
    // whole over HTTP (keep-alive), its rows counted but not parsed, as the shell's output is:
    // the client's parse is the window's share, measured in its own benchmark.
    {
        const fs::path datiRicerca = lavoro / "ricerca";
        pandexd::strumenti::OpzioniGeneratore gr;
        gr.cartellaDati = datiRicerca;
        gr.conti = 20;
        gr.movimenti = 0;
        gr.contiMastroGrande = pandexd::strumenti::MassimoContiMastroGrande;
        pandexd::strumenti::Genera(gr);
        zefa::test::PandexdFiglio::Opzioni oRicerca = o;
        oRicerca.dati = datiRicerca;
        oRicerca.fileLog = lavoro / "pandexd-ricerca.log";
        zefa::test::PandexdFiglio ricerca(oRicerca);
        httplib::Client http("127.0.0.1", ricerca.Porta());
        http.set_keep_alive(true);
        http.set_tcp_nodelay(true);
        const std::string file = (datiRicerca / "pandexd.sqlite").string();
        struct Caso {
            const char* nome;
            const char* tipo;
            std::string testo, sql;
        };
        const std::string ledger = std::string("SELECT codice_conto, descrizione FROM conti WHERE azienda = '504'") +
                                   " AND codice_mastro = '" + pandexd::strumenti::MastroGrandeGenerato +
                                   "' AND utilizzabile = 1";
        const std::vector<Caso> casi = {
            {"host.ricercaconto_iniziale_mastro_100000", "INIZIALE", "", ledger + " ORDER BY codice_conto"},
            {"host.ricercaconto_interna_100000", "INTERNA", "MILANO",
             ledger + " AND instr(descrizione_maiuscola, 'MILANO') > 0 ORDER BY codice_conto"}};
        for (const Caso& c : casi) {
            // The texts are plain letters: nothing to escape in the JSON.
            const std::string corpo = std::string("{\"parametri\": [\"504\", \"EXTRARICERCACONTO\", \"") +
                                      pandexd::strumenti::MastroGrandeGenerato + "\", \"" + c.testo + "\", \"" +
                                      c.tipo + "\", \"\", \"\"]}";
            std::size_t righe = 0;
            std::size_t righeShell = 0;
            long piccoShellKiB = 0;
            const auto cerca = [&] {
                const auto t = Orologio::now();
                auto r =
                    http.Post("/pandex/v1/programmi/VB0002", {{"User-Agent", "pandex/1"}}, corpo, "application/json");
                const double ms = Secondi(t) * 1e3;
                if (!r || r->status != 200) Fallisci("EXTRARICERCACONTO non riuscita");
                righe = 0;
                for (std::size_t i = r->body.find("<CONTO>"); i != std::string::npos;
                     i = r->body.find("<CONTO>", i + 1))
                    ++righe;
                return ms;
            };
            const auto shell = [&] {
                const Processo p = Esegui({"sqlite3", "-readonly", file, c.sql}, "");
                if (!Riuscito(p)) Fallisci("sqlite3 non riuscito");
                righeShell = static_cast<std::size_t>(std::count(p.uscita.begin(), p.uscita.end(), '\n'));
                piccoShellKiB = std::max(piccoShellKiB, p.piccoKiB);
                return p.secondi * 1e3;
            };
            const auto mediane = MedianeAGiri({.riscaldamento = 2, .giri = 10, .perGiro = 3}, {cerca, shell});
            if (righe == 0 || righe != righeShell)
                Fallisci(std::string(c.tipo) + ": " + std::to_string(righe) + " righe dal host, " +
                         std::to_string(righeShell) + " da sqlite3");
            std::fprintf(stderr,
                         "bench_host: %s \"%s\" nel mastro di 100000 conti: %zu righe; sqlite3 al picco %ld KiB\n",
                         c.tipo, c.testo.c_str(), righe, piccoShellKiB);
            StampaCifra(c.nome, mediane[0], "ms", "sqlite3.cammino_chiave_primaria", mediane[1], "<= 2", 1);
        }
        ricerca.Ferma();
    }
    return 0;
}
