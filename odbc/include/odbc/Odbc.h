// A small RAII layer over unixODBC: one environment per process, connections, statements
// with "?" parameters, bulk inserts through parameter arrays, transactions, and every
// diagnostic turned into an Italian error text that never carries a secret.
//
// Texts go in and out as UTF-8 (SQL_C_CHAR). Handles are freed by destructors; nothing here
// logs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace odbc {

// Every failure of this layer. what() is Italian: what was being done, the meaning of the
// SQLSTATE and the driver's own message, with every secret of the connection masked.
class Errore : public std::runtime_error {
public:
    Errore(const std::string& testo, std::string statoSql = {}, long codiceNativo = 0)
        : std::runtime_error(testo), statoSql_(std::move(statoSql)), codiceNativo_(codiceNativo) {}
    const std::string& StatoSql() const { return statoSql_; }  // first SQLSTATE, or empty
    long CodiceNativo() const { return codiceNativo_; }

private:
    std::string statoSql_;
    long codiceNativo_;
};

// The texts that must never appear in an error (the password), in clear and as quoted in
// a connection string.
class Segreti {
public:
    void Aggiungi(std::string_view segreto);
    std::string Maschera(std::string testo) const;

private:
    std::vector<std::string> segreti_;
};

struct OpzioniConnessione {
    int timeoutAccessoSecondi = 30;
    bool soloLettura = false;
};

class Comando;
class InserimentoMassivo;

class Connessione {
public:
    // Connects with a full connection string (SQLDriverConnect; see StringaConnessione.h
    // for what the drivers make of its values). The texts in segreti are masked in every
    // error of this connection. Throws Errore.
    Connessione(const std::string& stringa, const Segreti& segreti, OpzioniConnessione opzioni = {});
    // A data source of odbc.ini with a user and a password (SQLConnect): the three reach the
    // driver as separate arguments, byte for byte, whatever they hold (";", "=", "{", "}",
    // "+", "%", blanks), with every driver. An empty user or password is not sent (the data
    // source's own applies). The password is masked in every error. Throws Errore.
    static std::unique_ptr<Connessione> ApriDsn(const std::string& dsn, const std::string& utente,
                                                const std::string& password, OpzioniConnessione opzioni = {});
    ~Connessione();
    Connessione(const Connessione&) = delete;
    Connessione& operator=(const Connessione&) = delete;

    // Runs one statement without parameters; returns its row count (-1 when the driver has
    // none).
    long long Esegui(const std::string& sql);
    Comando Prepara(const std::string& sql);

    void AutoCommit(bool attivo);
    bool AutoCommitAttivo() const { return autoCommit_; }
    void Conferma();
    void Annulla();

    std::string NomeDbms();  // SQL_DBMS_NAME, e.g. "SQLite" or "PostgreSQL"

    // For the classes below.
    void* Handle() const { return dbc_; }
    const Segreti& SegretiConnessione() const { return segreti_; }

private:
    struct PerDsn {};
    Connessione(PerDsn, const std::string& dsn, const std::string& utente, const std::string& password,
                const Segreti& segreti, OpzioniConnessione opzioni);
    void Alloca(const OpzioniConnessione& opzioni);
    [[noreturn]] void Fallita();

    void* dbc_ = nullptr;
    Segreti segreti_;
    bool autoCommit_ = true;
};

// One transaction: autocommit off from construction; the destructor rolls back unless
// Conferma ran, and restores autocommit.
class Transazione {
public:
    explicit Transazione(Connessione& connessione);
    ~Transazione();
    Transazione(const Transazione&) = delete;
    Transazione& operator=(const Transazione&) = delete;
    void Conferma();

private:
    Connessione& c_;
    bool chiusa_ = false;
};

// A prepared statement with "?" parameters, numbered from 1. The values are copied when
// bound and stay bound until replaced.
class Comando {
public:
    Comando(Connessione& connessione, const std::string& sql);
    ~Comando();
    Comando(Comando&& altro) noexcept;
    Comando& operator=(Comando&&) = delete;
    Comando(const Comando&) = delete;

    Comando& LegaTesto(int indice, std::string_view valore);
    Comando& LegaIntero16(int indice, std::int16_t valore);
    Comando& LegaIntero64(int indice, std::int64_t valore);
    Comando& LegaNullo(int indice);

    // Executes with the bound values; an open cursor of an earlier execution is closed
    // first. Returns the row count of an INSERT, UPDATE or DELETE (-1 when none).
    long long Esegui();

    // The next row of the result; false at the end.
    bool Avanza();
    int NumeroColonne();
    std::string NomeColonna(int indice);  // 1-based
    // A column of the current row (1-based, or by name, case-insensitive); nullopt for NULL.
    std::optional<std::string> Valore(int indice);
    std::optional<std::string> Valore(std::string_view nome);
    // The same with NULL as the empty text.
    std::string Testo(int indice) { return Valore(indice).value_or(std::string()); }
    std::string Testo(std::string_view nome) { return Valore(nome).value_or(std::string()); }

    void ChiudiCursore();

private:
    struct Parametro {
        short tipoC = 0;
        short tipoSql = 0;
        std::string testo;
        std::int64_t intero = 0;
        std::int16_t intero16 = 0;
        long indicatore = 0;  // SQLLEN
    };
    Parametro& Slot(int indice);
    void LegaTutti();

    Connessione* c_;
    void* stmt_ = nullptr;
    std::vector<std::unique_ptr<Parametro>> parametri_;
    bool cursoreAperto_ = false;
    bool daLegare_ = true;
};

// The rows of a table that a row of a batch names by key: each of `colonne` (a column of
// `tabella`) equals the batch's column given beside it (numbered from 0, as the batch's types).
struct RighePerChiave {
    std::string tabella;
    std::vector<std::pair<std::string, std::size_t>> colonne;
};

// What a batch's buffers may take by default.
inline constexpr std::size_t ByteMassimiLotto = 16u << 20;

// An INSERT of many rows: rows collect in bounded buffers and go to the driver a batch at a
// time, so memory is bounded by the batch whatever the number of rows.
//   - PostgreSQL: a batch is one statement with one parameter per column, an array literal
//     of the batch's values, which the server unnests into rows (a statement of thousands of
//     parameters costs the server far more to parse and bind). Prepared once. A full batch
//     is executed on a thread of its own while the caller fills the next: one in flight at
//     most, its failure thrown by the next call that sends or waits.
//   - Any other database: a batch is one statement with a VALUES tuple per row (drivers run
//     a parameter array row by row, some re-parsing the statement each time, which costs
//     several times more), in fixed column buffers: the statement of a full batch is
//     prepared once and executed for every batch, the last, partial batch has a statement
//     of its own, prepared once too. Text columns widen to the longest value seen; the batch
//     shrinks when a very long value would make the buffers too big.
// The rows may replace rows of their key: right before a batch goes in (after the batch
// before it is in), the rows of each table of `sostituite` that a row of the batch names are
// deleted, by one statement per table and batch from the same buffers (PostgreSQL: the key
// columns' arrays, joined to the table; others: one key comparison per row, OR'd). The rows
// of one batch do not replace one another: two rows of one key in the same batch are refused
// by the table's key, as without sostituite.
class InserimentoMassivo {
public:
    // Decimale: an exact decimal given as text ("-1500.50"), for a NUMERIC column.
    enum class Tipo { Testo, Intero64, Decimale };

    // sql: "INSERT INTO t (c1, ...) VALUES (?, ...)", one "?" per column in the order of
    // tipi, ending with the VALUES tuple. righePerLotto rows per statement at most (other
    // than on PostgreSQL, fewer with many columns: the statement's parameters stay well below
    // any driver's limit); byteMassimiLotto bounds the batch's buffers.
    InserimentoMassivo(Connessione& connessione, const std::string& sql, std::vector<Tipo> tipi,
                       std::size_t righePerLotto = 1000, std::size_t byteMassimiLotto = ByteMassimiLotto,
                       std::vector<RighePerChiave> sostituite = {});
    ~InserimentoMassivo();
    InserimentoMassivo(const InserimentoMassivo&) = delete;
    InserimentoMassivo& operator=(const InserimentoMassivo&) = delete;

    // One row: set every column (unset ones are NULL), then Fine. A full batch is sent.
    // Testo sets a text or decimal column.
    void Testo(std::size_t colonna, std::string_view valore);
    void Intero(std::size_t colonna, std::int64_t valore);
    void Nullo(std::size_t colonna);
    void Fine();

    // Sends the rows still pending and waits until every row sent is in the database.
    // Throws Errore when any row failed.
    void Svuota();
    // Waits until the rows sent so far (whole batches) are in the database, without sending
    // the pending ones: before the caller changes rows of the same tables through another
    // statement. Throws Errore when any row failed.
    void Attendi();
    long long RigheInserite() const { return inserite_; }
    // The rows deleted from sostituite[i] by the batches in the database so far.
    long long RigheSostituite(std::size_t i) const { return cancellazioni_.at(i).cancellate; }

private:
    friend class CancellazioneMassiva;
    struct SoloCancellazioni {};
    // No INSERT: each batch only deletes the rows its rows name (CancellazioneMassiva).
    InserimentoMassivo(SoloCancellazioni, Connessione& connessione, std::vector<Tipo> tipi,
                       std::vector<RighePerChiave> tabelle, std::size_t righePerLotto);

    struct Colonna {
        Tipo tipo = Tipo::Testo;
        std::size_t larghezza = 0;  // bytes per row, terminator included
        std::vector<char> testi;
        std::vector<std::int64_t> interi;
        std::vector<long> indicatori;  // SQLLEN
    };
    // A prepared statement over the first `righe` rows of the buffers (one "?" per row and
    // column it reads), bound to them.
    struct Istruzione {
        void* stmt = nullptr;
        std::size_t righe = 0;
        bool legata = false;

        Istruzione() = default;
        Istruzione(Istruzione&& altra) noexcept;
        Istruzione& operator=(Istruzione&&) = delete;
        ~Istruzione();
    };
    // The delete of one table of sostituite: the columns of the batch it reads, in the order
    // of its parameters; its statements (PostgreSQL: only piena, any number of rows).
    struct Cancellazione {
        RighePerChiave chiave;
        std::vector<std::size_t> colonne;
        Istruzione piena, parziale;
        long long cancellate = 0;
    };
    // A column's array literal for PostgreSQL: "{e1,e2,..." (closed when sent); inizio is
    // where the element of the row being filled starts, impostata whether it has one yet.
    struct Vettore {
        std::string letterale = "{";
        std::size_t inizio = 1;
        bool impostata = false;
    };
    void Inizia(std::vector<Tipo> tipi, std::vector<RighePerChiave> sostituite);
    std::string& ElementoVettore(std::size_t colonna);
    void FineVettori();
    void SvuotaVettori();
    long long EseguiVettori();
    void PreparaVettori();
    long long EseguiConVettori(Istruzione& istruzione, const std::vector<std::size_t>& colonne, const char* contesto);
    void Allarga(Colonna& colonna, std::size_t larghezza);
    std::size_t CapacitaPerLarghezze() const;
    void Riserva();
    void Slega();
    void Prepara(Istruzione& istruzione, const std::string& sql, std::size_t righe);
    std::string SqlInserimento(std::size_t righe) const;
    std::string SqlCancellazione(const RighePerChiave& chiave, std::size_t righe) const;
    long long Esegui(Istruzione& istruzione, const std::vector<std::size_t>& colonne, const char* contesto);
    long long Cambiate();

    Connessione& c_;
    std::string sql_;
    // The SQLite driver compiles a statement again at every execution unless it takes it for
    // a query; with a leading WITH it keeps the compiled statement and only resets it. It
    // then gives no row count.
    bool comeInterrogazione_ = false;
    bool perVettori_ = false;  // PostgreSQL: one array parameter per column
    std::vector<Vettore> vettori_;
    std::size_t byteVettori_ = 0;
    // The batch the server is inserting (PostgreSQL): its closed literals, its rows, the row
    // count it will give and those of its deletes.
    struct LottoInViaggio {
        std::vector<std::string> letterali;
        std::vector<long> lunghezze;  // SQLLEN
        std::size_t righe = 0;
        std::vector<long long> cancellate;
        std::future<long long> esito;
    };
    LottoInViaggio inViaggio_;
    Istruzione piena_;     // a full batch
    Istruzione parziale_;  // any other number of rows (the last batch)
    std::vector<Cancellazione> cancellazioni_;
    std::vector<std::size_t> tutte_;  // 0, 1, ...: the columns the insert reads
    // SQLite: the row count of a statement run as a query (SELECT changes()).
    std::unique_ptr<Comando> cambiate_;
    std::vector<Colonna> colonne_;
    std::size_t righePerLotto_;
    std::size_t byteMassimi_;
    std::size_t capacita_ = 0;  // rows the buffers hold now
    std::size_t righe_ = 0;     // complete rows pending
    long long inserite_ = 0;
};

// Rows removed by key, a batch at a time: each row given is a key (its columns in the order
// of tipi), and one DELETE per batch and table removes, from every table of `tabelle`, the
// rows it names. Memory is bounded by the batch, as InserimentoMassivo's.
class CancellazioneMassiva {
public:
    CancellazioneMassiva(Connessione& connessione, std::vector<InserimentoMassivo::Tipo> tipi,
                         std::vector<RighePerChiave> tabelle, std::size_t righePerLotto = 1000)
        : chiavi_(InserimentoMassivo::SoloCancellazioni{}, connessione, std::move(tipi), std::move(tabelle),
                  righePerLotto) {}

    // One key: set its columns, then Fine. A full batch is sent.
    void Testo(std::size_t colonna, std::string_view valore) { chiavi_.Testo(colonna, valore); }
    void Intero(std::size_t colonna, std::int64_t valore) { chiavi_.Intero(colonna, valore); }
    void Fine() { chiavi_.Fine(); }
    // Sends the keys still pending and waits until their rows are gone. Throws Errore.
    void Svuota() { chiavi_.Svuota(); }
    // The rows removed from tabelle[i] so far.
    long long Cancellate(std::size_t i) const { return chiavi_.RigheSostituite(i); }

private:
    InserimentoMassivo chiavi_;
};

}  // namespace odbc
