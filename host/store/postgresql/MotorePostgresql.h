// The PostgreSQL engine under Connessione (libpq).
//
// Statements are prepared once per connection (the `?` placeholders rewritten, Segnaposto.h)
// and their parameters sent as text, so that the server gives them the types of the columns
// they meet. Rows arrive one at a time (single-row mode): a query of any length costs the
// memory of one row. A connection carries one query at a time, so a statement started while
// another is still giving rows first takes the other's remaining rows into memory (the
// nested lookups of the export are few and short).
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include "store/Sql.h"

struct pg_conn;
struct pg_result;

namespace pandexd {

struct ParametriPostgresql {
    std::string uri;       // a libpq connection URI, without password
    std::string password;  // from the password file; empty: libpq's own (PGPASSFILE, ~/.pgpass)
    int attesaConnessioneS = 10;
};

// True for the values of `archivio` that name a PostgreSQL store.
bool UriPostgresql(std::string_view archivio);
// Empty when `uri` is a connection URI pandexd accepts; else why not (Italian). A password
// inside it is refused: it would show in the process list and in the configuration.
std::string ControllaUriPostgresql(const std::string& uri);

class MotorePostgresql final : public Motore {
public:
    // Connects; throws ErroreMagazzino (Irraggiungibile when the server cannot be reached).
    explicit MotorePostgresql(const ParametriPostgresql& parametri);
    ~MotorePostgresql() override;
    MotorePostgresql(const MotorePostgresql&) = delete;
    MotorePostgresql& operator=(const MotorePostgresql&) = delete;

    Dialetto DialettoSql() const override { return Dialetto::Postgresql; }
    Comando& Prepara(std::string_view sql) override;
    void EseguiTesto(const std::string& sql) override;
    std::int64_t UltimoId() override;
    bool InTransazione() const override;
    bool Guasta() const override;

private:
    class ComandoPostgresql;
    friend class ComandoPostgresql;

    // Before another query goes out: the rows still coming for the streaming one are read.
    void LiberaCanale();
    // The error of `risultato` (or of the connection when null), freed.
    [[noreturn]] void Fallisci(pg_result* risultato);

    pg_conn* conn_ = nullptr;
    std::unordered_map<std::string, std::unique_ptr<ComandoPostgresql>> cache_;
    ComandoPostgresql* attivo_ = nullptr;
    int nomi_ = 0;
};

}  // namespace pandexd
