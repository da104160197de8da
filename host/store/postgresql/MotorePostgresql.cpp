// See MotorePostgresql.h.
#include "store/postgresql/MotorePostgresql.h"

#include <libpq-fe.h>

#include <charconv>
#include <optional>
#include <vector>

#include "store/postgresql/Segnaposto.h"

namespace pandexd {

namespace {

// Runs the store's SQL on one libpq connection and turns its failures into ErroreMagazzino.
// Preparing a text rewrites its placeholders, prepares it on the server and caches the command
// under the original text; the command then holds the bound values, sends them at the first step
// and hands out one row per step. Commands share the connection through attivo_, which names the
// one whose results are still arriving: whoever sends something new must first have that one's
// rows moved into memory. A command that has reached its end has to be reset before it can run
// again.
struct LiberaRisultato {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Risultato = std::unique_ptr<PGresult, LiberaRisultato>;

// PQconninfoParse returns a whole array in one allocation scheme of its own, so it goes back
// through PQconninfoFree in one call.
struct LiberaOpzioni {
    void operator()(PQconninfoOption* o) const { PQconninfoFree(o); }
};

// The kind of a failure by its SQLSTATE class and code.
TipoErrore TipoDelloStato(std::string_view stato) {
    // Serialization failure and deadlock: the server has undone the transaction, and the same work
    // may succeed when run again.
    if (stato == "40001" || stato == "40P01") return TipoErrore::Conflitto;
    // Class 08 is the connection exceptions; the 57P codes come from a server that is shutting
    // down, has crashed or is still starting.
    if (stato.substr(0, 2) == "08" || stato == "57P01" || stato == "57P02" || stato == "57P03") {
        return TipoErrore::Irraggiungibile;
    }
    // A lock not available at once, or too many connections: the server is there but cannot serve
    // this now.
    if (stato == "55P03" || stato == "53300") return TipoErrore::Occupato;
    return TipoErrore::Generico;
}

// libpq's messages end with a newline and may span lines: one line for the log.
std::string UnaRiga(const char* testo) {
    // A null message becomes an empty string, which Fallisci relies on to tell that there is no
    // text yet.
    std::string s = testo ? testo : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    for (char& c : s) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    return s;
}

}  // namespace

// Only the prefix is compared, in lower case; whether the rest parses is left to
// ControllaUriPostgresql.
bool UriPostgresql(std::string_view archivio) {
    return archivio.starts_with("postgresql://") || archivio.starts_with("postgres://");
}

std::string ControllaUriPostgresql(const std::string& uri) {
    if (!UriPostgresql(uri)) return "atteso un indirizzo postgresql://";
    char* errore = nullptr;
    // No defaults are filled in by this call, so an option has a value just when the URI itself
    // gives it. That is what lets the loop below blame the URI for a password, and not the
    // environment.
    std::unique_ptr<PQconninfoOption, LiberaOpzioni> opzioni(PQconninfoParse(uri.c_str(), &errore));
    if (!opzioni) {
        std::string testo = UnaRiga(errore);
        // The message belongs to libpq and is released after its text has been copied.
        PQfreemem(errore);
        return "indirizzo dell'archivio non valido (" + testo + ")";
    }
    // The array ends with an entry whose keyword is null. An empty password, as in "user:@host",
    // counts as none.
    for (const PQconninfoOption* o = opzioni.get(); o->keyword != nullptr; ++o) {
        if (std::string_view(o->keyword) == "password" && o->val != nullptr && *o->val != '\0') {
            return "l'indirizzo dell'archivio contiene una password: toglierla e indicarla in "
                   "file_password_archivio (--file-password-archivio) o in PGPASSFILE";
        }
    }
    return {};
}

// One prepared statement with its bound values and its results. It moves from Pronto to InCorso
// when sent, perhaps to Conservato when another query needs the connection, then to Finito; Azzera
// brings it back to Pronto.
class MotorePostgresql::ComandoPostgresql final : public Comando {
public:
    ComandoPostgresql(MotorePostgresql& motore, std::string nome, int parametri)
        : motore_(motore), nome_(std::move(nome)), valori_(static_cast<std::size_t>(parametri)) {}
    ~ComandoPostgresql() override { Azzera(); }

    // The text is copied, because nothing is sent until the first Passo and the caller's buffer
    // may be gone by then.
    void Lega(int indice, std::string_view testo) override { Valore(indice).emplace(testo); }
    void Lega(int indice, std::int64_t numero) override { Valore(indice).emplace(std::to_string(numero)); }
    void LegaNullo(int indice) override { Valore(indice).reset(); }

    // Sends the query on the first call, then reads results until one is a row or the null that
    // ends them. After the end it keeps returning false and does not run the query again until
    // Azzera.
    bool Passo() override {
        if (stato_ == Stato::Pronto) Avvia();
        if (stato_ == Stato::Finito) return false;
        for (;;) {
            Risultato r = Prossimo();
            if (!r) {
                Finisci();
                return false;
            }
            switch (PQresultStatus(r.get())) {
                case PGRES_SINGLE_TUPLE: corrente_ = std::move(r); return true;
                case PGRES_TUPLES_OK: corrente_.reset(); continue;  // the end of the rows; the null result follows
                case PGRES_COMMAND_OK: {
                    // The count comes as text, "3" for three rows touched, and is empty for
                    // commands that have none. The loop goes on, since the null result must still
                    // be read.
                    const char* n = PQcmdTuples(r.get());
                    cambiate_ = (n && *n) ? std::atoi(n) : 0;
                    continue;
                }
                // Finisci comes first so that the connection is drained and attivo_ cleared before
                // the exception leaves; r is held apart from the command's own results and
                // survives it.
                default: Finisci(); motore_.Fallisci(r.release());
            }
        }
    }
    int Esegui() override {
        // Cleared here too because a finished command does not pass through Avvia again, and would
        // otherwise report the count of its earlier run.
        cambiate_ = 0;
        while (Passo()) {
        }
        return cambiate_;
    }
    // The view points into the current row and dies with it at the next Passo or Azzera. NULL and
    // the empty string look the same here; Nullo tells them apart.
    std::string_view Vista(int colonna) const override {
        if (!corrente_ || PQgetisnull(corrente_.get(), 0, colonna)) return {};
        return {PQgetvalue(corrente_.get(), 0, colonna),
                static_cast<std::size_t>(PQgetlength(corrente_.get(), 0, colonna))};
    }
    std::int64_t Intero(int colonna) const override {
        const std::string_view v = Vista(colonna);
        if (v == "t") return 1;  // a boolean column
        std::int64_t n = 0;
        // Values arrive as decimal text. Where no number can be read, as with NULL or the "f" of a
        // boolean, n stays 0.
        std::from_chars(v.data(), v.data() + v.size(), n);
        return n;
    }
    bool Nullo(int colonna) const override { return !corrente_ || PQgetisnull(corrente_.get(), 0, colonna) == 1; }
    // The values are dropped as well, so a parameter not bound again goes out as NULL.
    void Azzera() noexcept override {
        Finisci();
        for (auto& v : valori_) v.reset();
        stato_ = Stato::Pronto;
    }

    // Takes the rows still coming into memory, so that the connection is free for another.
    void Conserva() {
        while (PGresult* r = PQgetResult(motore_.conn_)) conservati_.emplace_back(r);
        // From here Prossimo reads the queue and not the connection, which may already carry
        // another command's results. The row now in corrente_ is untouched, so the caller can go
        // on reading it.
        stato_ = Stato::Conservato;
        if (motore_.attivo_ == this) motore_.attivo_ = nullptr;
    }

private:
    enum class Stato { Pronto, InCorso, Conservato, Finito };

    std::optional<std::string>& Valore(int indice) {
        // Parameters count from 1, the vector from 0.
        if (indice < 1 || indice > static_cast<int>(valori_.size())) {
            throw ErroreMagazzino(TipoErrore::Generico, "",
                                  "Errore dell'archivio: parametro " + std::to_string(indice) + " inesistente");
        }
        return valori_[static_cast<std::size_t>(indice - 1)];
    }

    void Avvia() {
        // libpq refuses a new query while results of the previous one are unread.
        motore_.LiberaCanale();
        std::vector<const char*> valori;
        valori.reserve(valori_.size());
        // These pointers lead into valori_, which does not change before the send; a null pointer
        // is SQL NULL.
        for (const auto& v : valori_) valori.push_back(v ? v->c_str() : nullptr);
        if (PQsendQueryPrepared(motore_.conn_, nome_.c_str(), static_cast<int>(valori.size()), valori.data(), nullptr,
                                nullptr, 0) != 1) {
            motore_.Fallisci(nullptr);
        }
        // Has to follow the send directly, before any result is read. Without it all the rows
        // would come in one PGRES_TUPLES_OK result, which Passo takes for the end of the rows.
        PQsetSingleRowMode(motore_.conn_);
        motore_.attivo_ = this;
        stato_ = Stato::InCorso;
        cambiate_ = 0;
    }

    Risultato Prossimo() {
        if (stato_ == Stato::Conservato) {
            // An empty queue stands for the null result that ends a query. Results leave in
            // arrival order, so a kept error surfaces after the rows that came before it.
            if (conservati_.empty()) return nullptr;
            Risultato r = std::move(conservati_.front());
            conservati_.pop_front();
            return r;
        }
        return Risultato(PQgetResult(motore_.conn_));
    }

    // The rest of the rows, if any, is read and dropped: the connection is then free.
    void Finisci() noexcept {
        // Only a command in progress may read the connection: in the other states the results
        // waiting there can belong to another command.
        if (stato_ == Stato::InCorso) {
            while (PGresult* r = PQgetResult(motore_.conn_)) PQclear(r);
        }
        if (motore_.attivo_ == this) motore_.attivo_ = nullptr;
        conservati_.clear();
        corrente_.reset();
        stato_ = Stato::Finito;
    }

    MotorePostgresql& motore_;
    std::string nome_;
    std::vector<std::optional<std::string>> valori_;
    Stato stato_ = Stato::Pronto;
    Risultato corrente_;
    std::deque<Risultato> conservati_;
    int cambiate_ = 0;
};

MotorePostgresql::MotorePostgresql(const ParametriPostgresql& p) {
    // connect_timeout before the URI, so that the URI's own wins; the encoding after it, as
    // every text of the store is UTF-8.
    const std::string attesa = std::to_string(p.attesaConnessioneS);
    // With the last argument of PQconnectdbParams set to 1, dbname is expanded as a URI, and a
    // later entry overrides an earlier one. A URI with connect_timeout=3 thus beats the parameter,
    // while the encoding and the password below beat the URI.
    std::vector<const char*> chiavi = {"connect_timeout", "dbname", "client_encoding", "application_name"};
    std::vector<const char*> valori = {attesa.c_str(), p.uri.c_str(), "UTF8", "pandexd"};
    if (!p.password.empty()) {
        chiavi.push_back("password");
        valori.push_back(p.password.c_str());
    }
    chiavi.push_back(nullptr);
    valori.push_back(nullptr);
    conn_ = PQconnectdbParams(chiavi.data(), valori.data(), 1);
    if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) {
        std::string testo = conn_ ? UnaRiga(PQerrorMessage(conn_)) : "memoria esaurita";
        // A failed attempt still leaves an object to free, and the destructor does not run when
        // the constructor throws. The message is copied before this, as it lives inside the
        // connection.
        PQfinish(conn_);
        conn_ = nullptr;
        throw ErroreMagazzino(TipoErrore::Irraggiungibile, "08001",
                              "Archivio PostgreSQL non raggiungibile (" + p.uri + "): " + testo);
    }
    // The server's notices (an IF NOT EXISTS that found the table) are no news for the log.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
}

MotorePostgresql::~MotorePostgresql() {
    // The commands' destructors may still read results from the connection, so they go before it
    // is closed.
    cache_.clear();
    PQfinish(conn_);
}

void MotorePostgresql::LiberaCanale() {
    if (attivo_ != nullptr) attivo_->Conserva();
}

Comando& MotorePostgresql::Prepara(std::string_view sql) {
    std::string chiave(sql);
    // The same text gives the same command object, values and rows included, so one text cannot be
    // open twice at once. References stay good as the map grows, since it holds pointers.
    auto it = cache_.find(chiave);
    if (it == cache_.end()) {
        // A synchronous call such as PQprepare or PQexec throws away results still waiting, and
        // the streaming command would lose its rows.
        LiberaCanale();
        const TestoPostgresql testo = RiscriviSegnaposto(sql);
        std::string nome = "z" + std::to_string(++nomi_);
        // Types for the parameters the text skips (text, as nothing compares them); the
        // server infers the others from where they stand.
        constexpr Oid Testo = 25;
        // For a text with ?1 and ?3, usati is true, false, true and tipi becomes 0, 25, 0.
        std::vector<Oid> tipi(testo.usati.size(), 0);
        for (std::size_t k = 0; k < tipi.size(); ++k) tipi[k] = testo.usati[k] ? 0 : Testo;
        Risultato r(PQprepare(conn_, nome.c_str(), testo.sql.c_str(), static_cast<int>(tipi.size()), tipi.data()));
        if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) Fallisci(r.release());
        // Cached after the server has accepted it, so a text that fails is prepared afresh next
        // time, under a new name.
        it = cache_.emplace(std::move(chiave), std::make_unique<ComandoPostgresql>(*this, nome, testo.parametri)).first;
    }
    return *it->second;
}

void MotorePostgresql::EseguiTesto(const std::string& sql) {
    LiberaCanale();
    Risultato r(PQexec(conn_, sql.c_str()));
    const auto stato = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    // Rows are accepted and dropped, which lets a SELECT run here for its effect.
    if (stato != PGRES_COMMAND_OK && stato != PGRES_TUPLES_OK) Fallisci(r.release());
}

std::int64_t MotorePostgresql::UltimoId() {
    // lastval() is the last value any sequence gave in this session; the server raises an error
    // when there has been none.
    auto& q = Prepara("SELECT lastval()");
    Istruzione i(q);
    return i.Passo() ? i.Intero(0) : 0;
}

bool MotorePostgresql::InTransazione() const {
    const auto s = PQtransactionStatus(conn_);
    // A failed transaction still counts, as it stays open until a rollback. So does a query whose
    // results are not all read, even outside a transaction block.
    return s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
}

// Reads what libpq already knows and asks the server nothing: a dropped connection shows after a
// call has failed on it.
bool MotorePostgresql::Guasta() const { return PQstatus(conn_) != CONNECTION_OK; }

void MotorePostgresql::Fallisci(PGresult* risultato) {
    // Takes ownership, so the result is freed when the exception leaves; both texts are copied out
    // of it before that.
    Risultato r(risultato);
    std::string stato;
    std::string testo;
    if (r) {
        const char* s = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
        stato = s ? s : "";
        const char* m = PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY);
        testo = UnaRiga(m ? m : PQresultErrorMessage(r.get()));
    }
    if (testo.empty()) testo = UnaRiga(PQerrorMessage(conn_));
    TipoErrore tipo = TipoDelloStato(stato);
    // A lost connection outweighs whatever code the result carried. If there was no code, 08006 is
    // given, so that callers find a connection-class state.
    if (PQstatus(conn_) != CONNECTION_OK) tipo = TipoErrore::Irraggiungibile;
    if (tipo == TipoErrore::Irraggiungibile && stato.empty()) stato = "08006";
    throw ErroreMagazzino(tipo, stato,
                          "Errore dell'archivio PostgreSQL (" + (stato.empty() ? "?" : stato) + "): " + testo);
}

}  // namespace pandexd
