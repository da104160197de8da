// See MotoreSqlite.h.
#include "store/sqlite/MotoreSqlite.h"

#include <sqlite3.h>

#include "store/Maiuscole.h"

namespace pandexd {

namespace {

// maiuscole_senza_accenti(testo): MaiuscoleSenzaAccenti() in SQL, for the schema step that
// fills the accounts' normalized descriptions.
void FunzioneMaiuscoleSenzaAccenti(sqlite3_context* contesto, int, sqlite3_value** argomenti) {
    // The text is asked for before its length, since this call may convert the value to UTF-8 and
    // so change the byte count. SQL NULL gives a null pointer and NULL as the answer.
    const auto* testo = reinterpret_cast<const char*>(sqlite3_value_text(argomenti[0]));
    if (!testo) {
        sqlite3_result_null(contesto);
        return;
    }
    // No C++ exception may cross SQLite's C frames, so it ends here as an SQL error.
    try {
        const std::string esito =
            MaiuscoleSenzaAccenti(std::string_view(testo, static_cast<std::size_t>(sqlite3_value_bytes(argomenti[0]))));
        // SQLITE_TRANSIENT makes SQLite copy the text, as esito is gone when the function returns.
        sqlite3_result_text(contesto, esito.data(), static_cast<int>(esito.size()), SQLITE_TRANSIENT);
    } catch (const std::exception&) {
        sqlite3_result_error_nomem(contesto);
    }
}

}  // namespace

// One compiled statement, owned by the engine's cache and finalized with it. SQLite holds the
// bound values and the current row, so nothing is kept here.
class MotoreSqlite::ComandoSqlite final : public Comando {
public:
    ComandoSqlite(MotoreSqlite& motore, sqlite3_stmt* stmt) : motore_(motore), stmt_(stmt) {}
    ~ComandoSqlite() override { sqlite3_finalize(stmt_); }

    void Lega(int indice, std::string_view testo) override {
        // SQLite copies the bytes, so the caller's text need not outlive this call. Indexes count
        // from 1, and one out of range comes back as an error code.
        int rc = sqlite3_bind_text64(stmt_, indice, testo.data(), testo.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        if (rc != SQLITE_OK) motore_.Fallisci(rc);
    }
    void Lega(int indice, std::int64_t numero) override {
        int rc = sqlite3_bind_int64(stmt_, indice, numero);
        if (rc != SQLITE_OK) motore_.Fallisci(rc);
    }
    void LegaNullo(int indice) override {
        int rc = sqlite3_bind_null(stmt_, indice);
        if (rc != SQLITE_OK) motore_.Fallisci(rc);
    }
    bool Passo() override {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        // Does not return: a busy database or a broken constraint leaves as ErroreMagazzino.
        motore_.Fallisci(rc);
    }
    int Esegui() override {
        // Rows, if there are some, are stepped over so that the statement runs to its end.
        while (Passo()) {
        }
        // The count belongs to the connection and is that of the last INSERT, UPDATE or DELETE
        // completed: after a SELECT it still tells of an earlier change.
        return sqlite3_changes(motore_.Maniglia());
    }
    std::string_view Vista(int colonna) const override {
        // The text comes before its length here too, because the conversion settles the length.
        // The view holds until the next step or reset.
        const unsigned char* p = sqlite3_column_text(stmt_, colonna);
        if (p == nullptr) return {};
        return {reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, colonna))};
    }
    // NULL reads as 0, so a caller that must tell them apart asks Nullo.
    std::int64_t Intero(int colonna) const override { return sqlite3_column_int64(stmt_, colonna); }
    bool Nullo(int colonna) const override { return sqlite3_column_type(stmt_, colonna) == SQLITE_NULL; }
    void Azzera() noexcept override {
        // A reset keeps the bound values, hence the second call. The code it returns repeats the
        // error of the last step, which Passo has already raised.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

private:
    MotoreSqlite& motore_;
    sqlite3_stmt* stmt_;
};

MotoreSqlite::MotoreSqlite(const std::string& percorso, bool scrittura, int attesaOccupatoMs,
                           bool sincronizzazioneCompleta) {
    // SQLite's allocation statistics take a global mutex on every allocation, shared by
    // every connection of the process; nothing reads them. Only possible before SQLite
    // starts: when some other part of the process started it, it stays as it is.
    static const bool senzaStatistiche = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    (void)senzaStatistiche;
    // SQLITE_OPEN_NOMUTEX leaves out the connection's own lock: two threads must not use it at the
    // same time. Without SQLITE_OPEN_CREATE a missing file is an error for a reader and not a new,
    // empty store.
    int flag = SQLITE_OPEN_NOMUTEX | (scrittura ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READWRITE);
    int rc = sqlite3_open_v2(percorso.c_str(), &db_, flag, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually gives a handle even when opening fails, and it has to be closed; it is
        // null when there was no memory for one.
        std::string testo = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw ErroreMagazzino(rc, "Impossibile aprire l'archivio " + percorso + ": " + testo);
    }
    // Errors now carry the detailed code, whose low byte is the general one: 2067, a UNIQUE
    // constraint, is 19 in its low byte.
    sqlite3_extended_result_codes(db_, 1);
    // A locked database is retried for this many milliseconds before the busy error comes back.
    sqlite3_busy_timeout(db_, attesaOccupatoMs);
    // Functions are registered per connection, so each one needs this before it runs SQL that
    // names it.
    sqlite3_create_function_v2(db_, "maiuscole_senza_accenti", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               FunzioneMaiuscoleSenzaAccenti, nullptr, nullptr, nullptr);
    try {
        // Foreign keys are off by default and set per connection.
        EseguiTesto("PRAGMA foreign_keys = ON");
        // WAL mode is recorded in the file, so the writing connection sets it and readers find it
        // there.
        if (scrittura) EseguiTesto("PRAGMA journal_mode = WAL");
        // Under WAL, NORMAL can lose the latest commits in a power cut but leaves the file
        // consistent; FULL syncs at every commit.
        EseguiTesto(sincronizzazioneCompleta ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL");
        // The file was opened for reading and writing in both cases; this is what makes the
        // connection refuse changes.
        if (!scrittura) EseguiTesto("PRAGMA query_only = ON");
    } catch (...) {
        // The destructor does not run when the constructor throws.
        sqlite3_close(db_);
        throw;
    }
}

MotoreSqlite::~MotoreSqlite() {
    cache_.clear();  // every statement finalized before the close
    // A connection with statements left does not close. Slots never used are null, which finalize
    // ignores.
    for (sqlite3_stmt* c : controlli_) sqlite3_finalize(c);
    sqlite3_close(db_);
}

Comando& MotoreSqlite::Prepara(std::string_view sql) {
    std::string chiave(sql);
    auto it = cache_.find(chiave);
    if (it == cache_.end()) {
        sqlite3_stmt* stmt = nullptr;
        // The flag tells SQLite that the statement will be kept for long. Only the first statement
        // of the text is compiled, so a text with several belongs in EseguiTesto.
        int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                    nullptr);
        if (rc != SQLITE_OK) Fallisci(rc);
        it = cache_.emplace(std::move(chiave), std::make_unique<ComandoSqlite>(*this, stmt)).first;
    }
    return *it->second;
}

void MotoreSqlite::EseguiTesto(const std::string& sql) {
    // The match is exact: "COMMIT" takes the compiled path, "COMMIT;" goes through sqlite3_exec
    // like other text.
    if (sqlite3_stmt** controllo = ControlloTransazione(sql)) {
        EseguiControllo(*controllo, sql);
        return;
    }
    char* errore = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &errore);
    if (rc != SQLITE_OK) {
        // The message may be missing, and the general text for the code then stands in. It is
        // copied before being freed.
        std::string testo = errore ? errore : sqlite3_errstr(rc);
        sqlite3_free(errore);
        throw ErroreMagazzino(rc, "Errore dell'archivio: " + testo);
    }
}

sqlite3_stmt** MotoreSqlite::ControlloTransazione(const std::string& sql) {
    for (std::size_t i = 0; i < TestiControllo.size(); ++i) {
        // Gives the slot and not the statement, so that EseguiControllo can fill it on first use.
        if (sql == TestiControllo[i]) return &controlli_[i];
    }
    return nullptr;
}

// The same error text as sqlite3_exec gives, so that callers see no difference.
void MotoreSqlite::EseguiControllo(sqlite3_stmt*& stmt, const std::string& sql) {
    if (stmt == nullptr) {
        int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                    nullptr);
        if (rc != SQLITE_OK) throw ErroreMagazzino(rc, std::string("Errore dell'archivio: ") + sqlite3_errmsg(db_));
    }
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) {
        // Reset at once, since a statement left unfinished would stay active on the connection.
        sqlite3_reset(stmt);
        return;
    }
    // Copied before the reset, which sets the connection's error state again.
    std::string testo = sqlite3_errmsg(db_);
    sqlite3_reset(stmt);
    throw ErroreMagazzino(rc, "Errore dell'archivio: " + testo);
}

std::int64_t MotoreSqlite::UltimoId() { return sqlite3_last_insert_rowid(db_); }

// Asked of SQLite each time, because some errors roll a transaction back on their own and a flag
// kept here would then be wrong.
bool MotoreSqlite::InTransazione() const { return sqlite3_get_autocommit(db_) == 0; }

void MotoreSqlite::Fallisci(int codice) const {
    // The SQL text stays out of messages that may reach a client.
    throw ErroreMagazzino(codice,
                          "Errore dell'archivio (" + std::string(sqlite3_errstr(codice)) + "): " + sqlite3_errmsg(db_));
}

}  // namespace pandexd
