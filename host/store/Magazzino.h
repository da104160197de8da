// Magazzino: the host store. Either one SQLite file (pandexd.sqlite) in the data folder, in
// WAL mode with foreign keys on, or a PostgreSQL database that several hosts may share
// (OpzioniMagazzino::archivio); brought to the current schema when opened (Migrazioni.h,
// postgresql/MigrazioniPostgresql.h).
//
// Reads take a connection from a small pool; Leggi() wraps the work in one read
// transaction, so everything it sees is one consistent snapshot.
//
// Writes go through one write connection. Each Scrivi() is atomic: it runs inside its own
// savepoint, and nothing of it stays when it throws. Writes that arrive together share one
// commit (group commit): the first writer to find the connection free runs every queued
// write inside one BEGIN IMMEDIATE ... COMMIT, each in its savepoint, and every caller
// returns only after that commit is on disk. One fsync thus serves many registrations
// without weakening what an answer promises. In-process writers queue here rather than on
// SQLite's busy handler; other processes (the generator, the sqlite3 shell) are waited for by
// the busy timeout. A write must not call Scrivi() again from inside its function.
//
// On PostgreSQL the same holds, with the database server in place of the file: reads are
// REPEATABLE READ READ ONLY transactions, the batch of writes one READ COMMITTED transaction.
// Other hosts write at the same time; a batch that meets a serialization failure or a
// deadlock, or a connection that broke before its commit was sent, is run again (the write
// functions with it, so they must not act outside the store), at most RipetizioniMassime
// times. A broken connection is dropped and a new one opened at the next use.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "store/Sql.h"

namespace pandexd {

struct OpzioniMagazzino {
    int attesaOccupatoMs = 10000;          // busy timeout for locks held by other processes
    bool sincronizzazioneCompleta = true;  // PRAGMA synchronous FULL (else NORMAL); SQLite only
    int connessioniLettura = 8;            // pool size; readers beyond it wait for one
    // Empty: the SQLite file in the data folder. "postgresql://..." (or "postgres://"): a
    // PostgreSQL store, a libpq connection URI without password.
    std::string archivio;
    std::string passwordArchivio;  // empty: libpq's own (PGPASSFILE, ~/.pgpass)
};

class Magazzino {
public:
    static constexpr const char* NomeFile = "pandexd.sqlite";

    // A batch of writes is tried at most this many times on PostgreSQL.
    static constexpr int RipetizioniMassime = 5;

    // SQLite: creates the folder and the file when missing. PostgreSQL: connects (the data
    // folder is not used). Then applies the migrations. Throws ErroreMagazzino.
    explicit Magazzino(const std::filesystem::path& cartellaDati, OpzioniMagazzino opzioni = {});
    ~Magazzino();
    Magazzino(const Magazzino&) = delete;

    // Whether the store `opzioni` names exists already: the file, or the schema in the
    // PostgreSQL database.
    static bool Esiste(const std::filesystem::path& cartellaDati, const OpzioniMagazzino& opzioni);
    // Removes it: the file with its -wal and -shm, or every table of the store in the database.
    static void Elimina(const std::filesystem::path& cartellaDati, const OpzioniMagazzino& opzioni);
    Magazzino& operator=(const Magazzino&) = delete;

    // The SQLite file; empty on PostgreSQL.
    const std::filesystem::path& Percorso() const { return percorso_; }
    Dialetto DialettoSql() const { return postgresql_ ? Dialetto::Postgresql : Dialetto::Sqlite; }
    // What the store is, for messages: the file, or the URI (which holds no password).
    std::string Descrizione() const { return postgresql_ ? opzioni_.archivio : percorso_.string(); }
    int VersioneSchema();

    // A read connection lent from the pool, given back on destruction.
    class Prestito {
    public:
        Prestito(Magazzino& m, std::unique_ptr<Connessione> c) : m_(&m), c_(std::move(c)) {}
        ~Prestito();
        Prestito(Prestito&&) noexcept = default;
        Prestito& operator=(Prestito&&) = delete;
        Connessione& operator*() const { return *c_; }
        Connessione* operator->() const { return c_.get(); }
        // The connection goes away instead of back to the pool.
        void Scarta();

    private:
        Magazzino* m_;
        std::unique_ptr<Connessione> c_;
    };
    Prestito PrendiLettura();

    // f(Connessione&) inside one read transaction (a consistent snapshot).
    template <class F>
    auto Leggi(F&& f) {
        Prestito p = IniziaLettura();
        Transazione t(*p);
        if constexpr (std::is_void_v<std::invoke_result_t<F&, Connessione&>>) {
            f(*p);
            t.Conferma();
        } else {
            auto r = f(*p);
            t.Conferma();
            return r;
        }
    }

    // f(Connessione&) as one atomic write, durable when it returns; nothing of it stays when
    // f throws (the exception reaches the caller).
    template <class F>
    auto Scrivi(F&& f) {
        if constexpr (std::is_void_v<std::invoke_result_t<F&, Connessione&>>) {
            Lavoro l;
            l.esegui = [&](Connessione& db) { f(db); };
            EseguiScrittura(l);
            if (l.errore) std::rethrow_exception(l.errore);
        } else {
            std::optional<std::invoke_result_t<F&, Connessione&>> r;
            Lavoro l;
            l.esegui = [&](Connessione& db) { r.emplace(f(db)); };
            EseguiScrittura(l);
            if (l.errore) std::rethrow_exception(l.errore);
            return std::move(*r);
        }
    }

private:
    // A transaction already begun, rolled back unless confirmed.
    class Transazione {
    public:
        explicit Transazione(Connessione& c) : c_(c) {}
        ~Transazione() {
            if (!confermata_) {
                try {
                    c_.EseguiTesto("ROLLBACK");
                } catch (...) {
                }
            }
        }
        void Conferma() {
            c_.EseguiTesto("COMMIT");
            confermata_ = true;
        }

    private:
        Connessione& c_;
        bool confermata_ = false;
    };

    struct Lavoro {
        std::function<void(Connessione&)> esegui;
        std::exception_ptr errore;
        bool fatto = false;
    };
    // Queues the write and returns when it is committed (or failed; errore says why).
    void EseguiScrittura(Lavoro& lavoro);
    void EseguiLotto(const std::vector<Lavoro*>& lotto);
    // One attempt at the batch; true when it may be tried again (nothing of it committed).
    bool TentaLotto(const std::vector<Lavoro*>& lotto);

    // A read connection with its snapshot transaction begun.
    Prestito IniziaLettura();
    std::unique_ptr<Connessione> Apri(Connessione::Modo modo);
    void Restituisci(std::unique_ptr<Connessione> c);
    void Scartata();

    std::filesystem::path percorso_;
    OpzioniMagazzino opzioni_;
    bool postgresql_ = false;
    std::unique_ptr<Connessione> scrittura_;
    std::mutex mutexCoda_;
    std::condition_variable codaCambiata_;
    std::vector<Lavoro*> coda_;
    bool scritturaInCorso_ = false;

    std::mutex mutexPool_;
    std::condition_variable liberata_;
    std::vector<std::unique_ptr<Connessione>> libere_;
    int aperte_ = 0;
};

}  // namespace pandexd
