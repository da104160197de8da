// Thin RAII layer over the SQLite C interface: one connection, prepared statements with
// bound parameters only, and the error that every store failure raises.
//
// Nothing here builds SQL from values: callers pass fixed SQL text and bind every value.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace pandexd {

class ErroreMagazzino : public std::runtime_error {
public:
    ErroreMagazzino(int codice, const std::string& descrizione) : std::runtime_error(descrizione), codice_(codice) {}
    // The SQLite result code (SQLITE_BUSY, SQLITE_CONSTRAINT, ...), 0 when not from SQLite.
    int Codice() const { return codice_; }

private:
    int codice_;
};

class Connessione;

// One prepared statement, reset and unbound when the Istruzione goes away so that a cached
// statement is ready for its next use.
class Istruzione {
public:
    Istruzione(Connessione& connessione, sqlite3_stmt* stmt);
    ~Istruzione();
    Istruzione(const Istruzione&) = delete;
    Istruzione& operator=(const Istruzione&) = delete;
    Istruzione(Istruzione&& altra) noexcept;
    Istruzione& operator=(Istruzione&&) = delete;

    // Parameters are numbered from 1, as in SQLite.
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
    bool Passo();
    // Runs to completion, ignoring rows; returns the number of rows changed.
    int Esegui();

    // Columns are numbered from 0, as in SQLite.
    std::string Testo(int colonna) const;
    std::string_view Vista(int colonna) const;  // valid until the next Passo
    std::int64_t Intero(int colonna) const;
    bool Nullo(int colonna) const;

private:
    Connessione* connessione_;
    sqlite3_stmt* stmt_;
};

class Connessione {
public:
    enum class Modo { Lettura, Scrittura };

    // Opens (creating when Scrittura) the database file; WAL, foreign keys and the busy
    // timeout are set on every connection.
    Connessione(const std::string& percorso, Modo modo, int attesaOccupatoMs, bool sincronizzazioneCompleta);
    ~Connessione();
    Connessione(const Connessione&) = delete;
    Connessione& operator=(const Connessione&) = delete;

    // A statement for this SQL text; prepared once per connection and kept.
    Istruzione Prepara(std::string_view sql);
    // Runs one or more statements without parameters (schema text, PRAGMA, BEGIN/COMMIT).
    void EseguiTesto(const std::string& sql);

    std::int64_t UltimoId() const;
    // False in autocommit mode: no transaction open.
    bool InTransazione() const;
    Modo ModoApertura() const { return modo_; }
    sqlite3* Maniglia() { return db_; }

    [[noreturn]] void Fallisci(int codice, std::string_view dove) const;

private:
    sqlite3* db_ = nullptr;
    Modo modo_;
    std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

}  // namespace pandexd
