// PostgreSQL for the host's tests and benchmarks, through libpq: the server the test command
// starts (scripts/postgres-temporaneo.sh, named by ZEFA_PG_HOST, ZEFA_PG_PORTA, ZEFA_PG_UTENTE,
// ZEFA_PG_PASSWORD), a fresh database of one test on it with the password in an owner-only
// file (as a user gives it to pandexd), and a private server that a test may stop and start.
#pragma once

#include <libpq-fe.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/CartellaTemporanea.h"

namespace zefa::test {

struct ServerPostgres {
    std::string host, porta, utente, password;

    // The suite's server, or nothing when its variables are not set.
    static std::optional<ServerPostgres> DallAmbiente();
    // ZEFA_PG_RICHIESTO=1: a missing server fails the PostgreSQL cases instead of skipping them.
    static bool Richiesto();

    // A libpq connection URI without the password (pandexd reads it from a file).
    std::string Uri(const std::string& database) const;
};

// One libpq connection; every failure is a std::runtime_error with the server's message.
class ConnessionePostgres {
public:
    ConnessionePostgres(const ServerPostgres& server, const std::string& database);
    ~ConnessionePostgres();
    ConnessionePostgres(const ConnessionePostgres&) = delete;
    ConnessionePostgres& operator=(const ConnessionePostgres&) = delete;

    // Runs one statement with its parameters bound ($1, $2, ...): the rows, every value as text
    // ("" for NULL).
    std::vector<std::vector<std::string>> Esegui(const std::string& sql,
                                                 const std::vector<std::string>& parametri = {});
    // The first value of the first row ("" when there is none).
    std::string Valore(const std::string& sql, const std::vector<std::string>& parametri = {});
    // An identifier quoted for the server.
    std::string Identificatore(const std::string& nome);

private:
    PGconn* pg_ = nullptr;
};

// A database of its own, created empty on `server` and dropped (with whatever still uses it)
// on destruction; the password in an owner-only file of a temporary folder.
class DatabasePostgres {
public:
    explicit DatabasePostgres(ServerPostgres server, const std::string& prefisso = "zefa_prova");
    ~DatabasePostgres();
    DatabasePostgres(const DatabasePostgres&) = delete;
    DatabasePostgres& operator=(const DatabasePostgres&) = delete;

    const std::string& Nome() const { return nome_; }
    const ServerPostgres& Server() const { return server_; }
    std::string Uri() const { return server_.Uri(nome_); }
    const std::filesystem::path& FilePassword() const { return filePassword_; }
    std::unique_ptr<ConnessionePostgres> Connetti() const;

private:
    ServerPostgres server_;
    std::string nome_;
    CartellaTemporanea cartella_{"zefa-pg-prova"};
    std::filesystem::path filePassword_;
};

// A PostgreSQL server of the test's own on 127.0.0.1, in a temporary folder, run as
// "postgres" when the test runs as root (the server refuses root). Ferma() and Avvia() stop
// and start it again on the same port and data; both return once it is down or accepts
// connections. Durable: fsync and synchronous commit on (the default settings); otherwise
// the test command's fast settings.
class ServerPostgresPrivato {
public:
    explicit ServerPostgresPrivato(bool durevole = false);
    ~ServerPostgresPrivato();
    ServerPostgresPrivato(const ServerPostgresPrivato&) = delete;
    ServerPostgresPrivato& operator=(const ServerPostgresPrivato&) = delete;

    const ServerPostgres& Server() const { return server_; }
    void Ferma();
    void Avvia();
    bool Acceso() const { return acceso_; }

private:
    bool ProvaAdAvviare();
    std::filesystem::path bin_;
    CartellaTemporanea cartella_{"zefa-pg-privato"};
    ServerPostgres server_;
    bool durevole_;
    bool acceso_ = false;
};

// The folder of PostgreSQL's programs (initdb, pg_ctl, pgbench, psql): the newest installed;
// empty when there is none.
std::filesystem::path CartellaProgrammiPostgres();

}  // namespace zefa::test
