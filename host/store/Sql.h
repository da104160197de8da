// The store's SQL layer: one connection, prepared statements with bound parameters only, and
// the error that every store failure raises. Two engines sit behind it, SQLite (the embedded
// file) and PostgreSQL (libpq); callers write one SQL text with `?` / `?N` placeholders and
// ask Dialetto() where the two speak differently.
//
// Nothing here builds SQL from values: callers pass fixed SQL text and bind every value.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pandexd {

// What a store failure means to the one who asked, beyond its text.
enum class TipoErrore {
    Generico,         // a fault of the request or of the store: 500
    Occupato,         // the store is busy with another writer: retry later
    Conflitto,        // a serialization failure or deadlock that outlived the retries
    Irraggiungibile,  // the database server cannot be reached (or the connection broke)
};

class ErroreMagazzino : public std::runtime_error {
public:
    // `codice` is the SQLite result code (0 when not from SQLite); SQLITE_BUSY and
    // SQLITE_LOCKED make the error Occupato.
    ErroreMagazzino(int codice, const std::string& descrizione);
    ErroreMagazzino(TipoErrore tipo, std::string statoSql, const std::string& descrizione);
    int Codice() const { return codice_; }
    TipoErrore Tipo() const { return tipo_; }
    // The SQLSTATE of a PostgreSQL error ("40001", ...), empty otherwise.
    const std::string& StatoSql() const { return statoSql_; }
    // True when the same request may succeed later without change.
    bool Temporaneo() const { return tipo_ != TipoErrore::Generico; }

private:
    int codice_ = 0;
    TipoErrore tipo_ = TipoErrore::Generico;
    std::string statoSql_;
};

enum class Dialetto { Sqlite, Postgresql };

// One prepared statement of an engine, kept by its connection and reused.
class Comando {
public:
    virtual ~Comando() = default;
    virtual void Lega(int indice, std::string_view testo) = 0;
    virtual void Lega(int indice, std::int64_t numero) = 0;
    virtual void LegaNullo(int indice) = 0;
    virtual bool Passo() = 0;
    virtual int Esegui() = 0;
    virtual std::string_view Vista(int colonna) const = 0;
    virtual std::int64_t Intero(int colonna) const = 0;
    virtual bool Nullo(int colonna) const = 0;
    // Ready for the next use: rows dropped, parameters unbound. Never throws.
    virtual void Azzera() noexcept = 0;
};

// One engine's connection.
class Motore {
public:
    virtual ~Motore() = default;
    virtual Dialetto DialettoSql() const = 0;
    virtual Comando& Prepara(std::string_view sql) = 0;
    virtual void EseguiTesto(const std::string& sql) = 0;
    virtual std::int64_t UltimoId() = 0;
    virtual bool InTransazione() const = 0;
    // True once the connection is known broken (the server went away): it must be dropped.
    virtual bool Guasta() const = 0;
};

// One prepared statement, reset and unbound when the Istruzione goes away so that a cached
// statement is ready for its next use.
class Istruzione {
public:
    explicit Istruzione(Comando& comando) : comando_(&comando) {}
    ~Istruzione();
    Istruzione(const Istruzione&) = delete;
    Istruzione& operator=(const Istruzione&) = delete;
    Istruzione(Istruzione&& altra) noexcept;
    Istruzione& operator=(Istruzione&&) = delete;

    // Parameters are numbered from 1.
    Istruzione& Lega(int indice, std::string_view testo);
    Istruzione& Lega(int indice, const char* testo) { return Lega(indice, std::string_view(testo)); }
    Istruzione& Lega(int indice, std::int64_t numero);
    Istruzione& Lega(int indice, int numero) { return Lega(indice, static_cast<std::int64_t>(numero)); }
    Istruzione& LegaNullo(int indice);

    // Lega(1, a), Lega(2, b), ... in one call.
    template <class... T>
    Istruzione& LegaTutti(const T&... valori) {
        int i = 0;
        (Lega(++i, valori), ...);
        return *this;
    }

    // Runs one step: true when a row is available, false when done.
    bool Passo() { return comando_->Passo(); }
    // Runs to completion, ignoring rows; returns the number of rows changed.
    int Esegui() { return comando_->Esegui(); }

    // Columns are numbered from 0.
    std::string Testo(int colonna) const { return std::string(Vista(colonna)); }
    std::string_view Vista(int colonna) const { return comando_->Vista(colonna); }  // valid until the next Passo
    std::int64_t Intero(int colonna) const { return comando_->Intero(colonna); }
    bool Nullo(int colonna) const { return comando_->Nullo(colonna); }

private:
    Comando* comando_;
};

class Connessione {
public:
    enum class Modo { Lettura, Scrittura };

    // Opens (creating when Scrittura) the SQLite database file; WAL, foreign keys and the
    // busy timeout are set on every connection.
    Connessione(const std::string& percorso, Modo modo, int attesaOccupatoMs, bool sincronizzazioneCompleta);
    // A connection over another engine (store/postgresql/).
    Connessione(std::unique_ptr<Motore> motore, Modo modo);
    ~Connessione();
    Connessione(const Connessione&) = delete;
    Connessione& operator=(const Connessione&) = delete;

    Dialetto DialettoSql() const { return motore_->DialettoSql(); }
    bool Postgresql() const { return DialettoSql() == Dialetto::Postgresql; }

    // A statement for this SQL text; prepared once per connection and kept.
    Istruzione Prepara(std::string_view sql) { return Istruzione(motore_->Prepara(sql)); }
    // Runs one or more statements without parameters (schema text, PRAGMA, BEGIN/COMMIT).
    void EseguiTesto(const std::string& sql) { motore_->EseguiTesto(sql); }

    // The id given by the last INSERT into a table with an integer key.
    std::int64_t UltimoId() const { return motore_->UltimoId(); }
    // False in autocommit mode: no transaction open.
    bool InTransazione() const { return motore_->InTransazione(); }
    bool Guasta() const { return motore_->Guasta(); }
    Modo ModoApertura() const { return modo_; }

private:
    std::unique_ptr<Motore> motore_;
    Modo modo_;
};

// The instant now, UTC, as the store writes it ("2026-03-14T10:15:02Z"); `spostamento`
// seconds added (negative: in the past).
std::string IstanteUtc(std::int64_t spostamento = 0);

}  // namespace pandexd
