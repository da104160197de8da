// See Magazzino.h.
#include "store/Magazzino.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/Migrazioni.h"
#include "store/postgresql/MigrazioniPostgresql.h"
#include "store/postgresql/MotorePostgresql.h"

namespace pandexd {

namespace {

// Where a batch or a snapshot begins, per engine.
const char* InizioScrittura(bool postgresql) {
    return postgresql ? "BEGIN ISOLATION LEVEL READ COMMITTED" : "BEGIN IMMEDIATE";
}
const char* InizioLettura(bool postgresql) {
    return postgresql ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY" : "BEGIN";
}

// Taken by every write batch on PostgreSQL, until its commit: a fixed number, the same for
// every host (not the migrations' one).
constexpr const char* BloccoScritture = "SELECT pg_advisory_xact_lock(7220316920260002)";

// Whether an error lets the whole batch run again: the server refused it for a conflict, or
// the connection broke (before the commit: TentaLotto decides that).
bool Ripetibile(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const ErroreMagazzino& errore) {
        return errore.Tipo() == TipoErrore::Conflitto || errore.Tipo() == TipoErrore::Irraggiungibile;
    } catch (...) {
        return false;
    }
}

}  // namespace

Magazzino::Magazzino(const std::filesystem::path& cartellaDati, OpzioniMagazzino opzioni)
    : opzioni_(std::move(opzioni)) {
    if (!opzioni_.archivio.empty()) {
        const std::string errore = ControllaUriPostgresql(opzioni_.archivio);
        if (!errore.empty()) throw ErroreMagazzino(0, "Archivio non valido: " + errore);
        postgresql_ = true;
        scrittura_ = Apri(Connessione::Modo::Scrittura);
        ApplicaMigrazioniPostgresql(*scrittura_);
        return;
    }
    std::error_code ec;
    const bool nuova = std::filesystem::create_directories(cartellaDati, ec);
    if (ec) {
        throw ErroreMagazzino(0, "Impossibile creare la cartella dati " + cartellaDati.string() + ": " + ec.message());
    }
    if (nuova) ::chmod(cartellaDati.c_str(), 0700);
    percorso_ = cartellaDati / NomeFile;
    // The store holds the company's books: created readable by its owner only. SQLite gives
    // its -wal and -shm files the mode of the store file.
    const int fd = ::open(percorso_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw ErroreMagazzino(0, "Impossibile aprire l'archivio " + percorso_.string() + ": " +
                                     std::error_code(errno, std::generic_category()).message());
    }
    ::close(fd);
    scrittura_ = Apri(Connessione::Modo::Scrittura);
    ApplicaMigrazioni(*scrittura_);
}

Magazzino::~Magazzino() = default;

bool Magazzino::Esiste(const std::filesystem::path& cartellaDati, const OpzioniMagazzino& opzioni) {
    if (opzioni.archivio.empty()) {
        std::error_code ec;
        return std::filesystem::exists(cartellaDati / NomeFile, ec);
    }
    Connessione db(std::make_unique<MotorePostgresql>(ParametriPostgresql{opzioni.archivio, opzioni.passwordArchivio}),
                   Connessione::Modo::Lettura);
    return VersioneSchemaPostgresql(db) > 0;
}

void Magazzino::Elimina(const std::filesystem::path& cartellaDati, const OpzioniMagazzino& opzioni) {
    if (opzioni.archivio.empty()) {
        std::error_code ec;
        const std::string file = (cartellaDati / NomeFile).string();
        for (const char* suffisso : {"", "-wal", "-shm"}) std::filesystem::remove(file + suffisso, ec);
        return;
    }
    Connessione db(std::make_unique<MotorePostgresql>(ParametriPostgresql{opzioni.archivio, opzioni.passwordArchivio}),
                   Connessione::Modo::Scrittura);
    EliminaSchemaPostgresql(db);
}

std::unique_ptr<Connessione> Magazzino::Apri(Connessione::Modo modo) {
    if (postgresql_) {
        ParametriPostgresql p{opzioni_.archivio, opzioni_.passwordArchivio};
        return std::make_unique<Connessione>(std::make_unique<MotorePostgresql>(p), modo);
    }
    return std::make_unique<Connessione>(percorso_.string(), modo, opzioni_.attesaOccupatoMs,
                                         opzioni_.sincronizzazioneCompleta);
}

int Magazzino::VersioneSchema() {
    auto p = PrendiLettura();
    if (postgresql_) return VersioneSchemaPostgresql(*p);
    auto q = p->Prepara("PRAGMA user_version");
    q.Passo();
    return static_cast<int>(q.Intero(0));
}

Magazzino::Prestito Magazzino::PrendiLettura() {
    std::unique_lock blocco(mutexPool_);
    liberata_.wait(blocco, [&] { return !libere_.empty() || aperte_ < opzioni_.connessioniLettura; });
    if (!libere_.empty()) {
        auto c = std::move(libere_.back());
        libere_.pop_back();
        return Prestito(*this, std::move(c));
    }
    ++aperte_;
    blocco.unlock();
    try {
        return Prestito(*this, Apri(Connessione::Modo::Lettura));
    } catch (...) {
        Scartata();
        throw;
    }
}

Magazzino::Prestito Magazzino::IniziaLettura() {
    Prestito p = PrendiLettura();
    try {
        p->EseguiTesto(InizioLettura(postgresql_));
    } catch (const ErroreMagazzino& e) {
        // A pooled connection the server dropped while it was idle (a restart of the server):
        // nothing has been read yet, so one fresh connection may take its place.
        if (!p->Guasta()) throw;
        p.Scarta();
        Prestito nuovo = PrendiLettura();
        nuovo->EseguiTesto(InizioLettura(postgresql_));
        return nuovo;
    }
    return p;
}

void Magazzino::EseguiScrittura(Lavoro& lavoro) {
    std::unique_lock blocco(mutexCoda_);
    coda_.push_back(&lavoro);
    while (!lavoro.fatto) {
        if (scritturaInCorso_) {
            codaCambiata_.wait(blocco);
            continue;
        }
        // Nobody is writing: this thread runs everything queued so far, its own write included.
        scritturaInCorso_ = true;
        std::vector<Lavoro*> lotto;
        lotto.swap(coda_);
        blocco.unlock();
        EseguiLotto(lotto);
        blocco.lock();
        for (Lavoro* l : lotto) l->fatto = true;
        scritturaInCorso_ = false;
        codaCambiata_.notify_all();
    }
}

void Magazzino::EseguiLotto(const std::vector<Lavoro*>& lotto) {
    for (int tentativo = 1;; ++tentativo) {
        for (Lavoro* l : lotto) l->errore = nullptr;
        if (!TentaLotto(lotto) || !postgresql_ || tentativo == RipetizioniMassime) return;
    }
}

bool Magazzino::TentaLotto(const std::vector<Lavoro*>& lotto) {
    if (postgresql_ && (!scrittura_ || scrittura_->Guasta())) {
        try {
            scrittura_.reset();
            scrittura_ = Apri(Connessione::Modo::Scrittura);
        } catch (...) {
            for (Lavoro* l : lotto) l->errore = std::current_exception();
            return false;  // the server is away: the caller hears it now
        }
    }
    Connessione& db = *scrittura_;
    // The whole batch failed: every caller gets the error, and an open transaction goes.
    auto tuttiFalliti = [&](std::exception_ptr e) {
        for (Lavoro* l : lotto) l->errore = e;
        if (db.InTransazione()) {
            try {
                db.EseguiTesto("ROLLBACK");
            } catch (...) {
            }
        }
        return Ripetibile(e);
    };
    try {
        db.EseguiTesto(InizioScrittura(postgresql_));
        // One batch at a time across every host of the store, as SQLite's one writer: the
        // writes of two batches would otherwise take the journal's row and the series'
        // counters in any order and deadlock (each deadlock costs the server's detection
        // time, about a second). Every journaled write takes the company's journal row
        // anyway, so little parallelism is lost.
        if (postgresql_) db.EseguiTesto(BloccoScritture);
    } catch (...) {
        return tuttiFalliti(std::current_exception());
    }
    for (Lavoro* l : lotto) {
        try {
            db.EseguiTesto("SAVEPOINT scrittura");
            try {
                l->esegui(db);
            } catch (...) {
                l->errore = std::current_exception();
                // A conflict or a broken connection on PostgreSQL: the whole batch again.
                if (postgresql_ && Ripetibile(l->errore)) return tuttiFalliti(l->errore);
                // Some failures (disk full, I/O) end the whole transaction in SQLite; then the
                // writes before this one are gone too and no later one may run outside it.
                if (db.InTransazione()) {
                    db.EseguiTesto("ROLLBACK TO scrittura");
                } else {
                    tuttiFalliti(l->errore);
                    return false;
                }
            }
            db.EseguiTesto("RELEASE scrittura");
        } catch (...) {
            return tuttiFalliti(std::current_exception());
        }
    }
    try {
        db.EseguiTesto("COMMIT");
    } catch (const ErroreMagazzino& e) {
        // Nothing of the batch is in the store: no caller may report success. When the
        // connection broke during the commit nobody can tell whether it was applied, so the
        // batch is not run again (that could register it twice).
        const bool ripetibile = tuttiFalliti(std::current_exception());
        return ripetibile && e.Tipo() == TipoErrore::Conflitto;
    } catch (...) {
        tuttiFalliti(std::current_exception());
    }
    return false;
}

void Magazzino::Restituisci(std::unique_ptr<Connessione> c) {
    // A connection the server dropped, or one left inside a transaction, is not lent again.
    if (c->Guasta() || c->InTransazione()) {
        c.reset();
        Scartata();
        return;
    }
    {
        std::lock_guard g(mutexPool_);
        libere_.push_back(std::move(c));
    }
    liberata_.notify_one();
}

void Magazzino::Scartata() {
    {
        std::lock_guard g(mutexPool_);
        --aperte_;
    }
    liberata_.notify_one();
}

void Magazzino::Prestito::Scarta() {
    if (!c_) return;
    c_.reset();
    m_->Scartata();
}

Magazzino::Prestito::~Prestito() {
    if (c_) m_->Restituisci(std::move(c_));
}

}  // namespace pandexd
