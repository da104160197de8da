// Magazzino: the host store. One SQLite file (pandexd.sqlite) in the data folder, in WAL
// mode with foreign keys on, brought to the current schema when opened (Migrazioni.h).
//
// Reads take a connection from a small pool; Leggi() wraps the work in one read
// transaction, so everything it sees is one consistent snapshot. Writes go through one
// write connection, one transaction each (BEGIN IMMEDIATE ... COMMIT, ROLLBACK when the
// work throws): in-process writers queue on a mutex rather than on SQLite's busy handler,
// and other processes (the generator, the sqlite3 shell) are waited for by the busy timeout.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/store/Sql.h"

namespace pandexd {

struct OpzioniMagazzino {
    int attesaOccupatoMs = 10000;        // busy timeout for locks held by other processes
    bool sincronizzazioneCompleta = true;  // PRAGMA synchronous FULL (else NORMAL)
    int connessioniLettura = 8;          // pool size; readers beyond it wait for one
};

class Magazzino {
public:
    static constexpr const char* NomeFile = "pandexd.sqlite";

    // Creates the folder and the file when missing and applies the migrations.
    explicit Magazzino(const std::filesystem::path& cartellaDati, OpzioniMagazzino opzioni = {});
    ~Magazzino();
    Magazzino(const Magazzino&) = delete;
    Magazzino& operator=(const Magazzino&) = delete;

    const std::filesystem::path& Percorso() const { return percorso_; }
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

    private:
        Magazzino* m_;
        std::unique_ptr<Connessione> c_;
    };
    Prestito PrendiLettura();

    // f(Connessione&) inside one read transaction (a consistent snapshot).
    template <class F>
    decltype(auto) Leggi(F&& f) {
        Prestito p = PrendiLettura();
        Transazione t(*p, "BEGIN");
        if constexpr (std::is_void_v<decltype(f(*p))>) {
            f(*p);
            t.Conferma();
        } else {
            decltype(auto) r = f(*p);
            t.Conferma();
            return r;
        }
    }

    // f(Connessione&) inside one write transaction; nothing of it stays when f throws.
    template <class F>
    decltype(auto) Scrivi(F&& f) {
        std::lock_guard blocco(mutexScrittura_);
        Transazione t(*scrittura_, "BEGIN IMMEDIATE");
        if constexpr (std::is_void_v<decltype(f(*scrittura_))>) {
            f(*scrittura_);
            t.Conferma();
        } else {
            decltype(auto) r = f(*scrittura_);
            t.Conferma();
            return r;
        }
    }

private:
    class Transazione {
    public:
        Transazione(Connessione& c, const char* inizio) : c_(c) { c_.EseguiTesto(inizio); }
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

    void Restituisci(std::unique_ptr<Connessione> c);

    std::filesystem::path percorso_;
    OpzioniMagazzino opzioni_;
    std::mutex mutexScrittura_;
    std::unique_ptr<Connessione> scrittura_;

    std::mutex mutexPool_;
    std::condition_variable liberata_;
    std::vector<std::unique_ptr<Connessione>> libere_;
    int aperte_ = 0;
};

}  // namespace pandexd
