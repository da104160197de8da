// The databases of the ODBC and loader tests: SQLite through its ODBC driver on a file of a
// temporary folder, and the PostgreSQL server that the test command starts (scripts/
// postgres-temporaneo.sh), reached through its ODBC driver. Each test process writes its own
// odbc.ini (ODBCINI, ODBCSYSINI) before the first ODBC call, with one data source per
// database:
//   zefa_sqlite  -> <temporary folder>/replica.sqlite
//   zefa_pg      -> a database of its own on the PostgreSQL server, dropped at exit
//
// The server is named by ZEFA_PG_HOST, ZEFA_PG_PORTA, ZEFA_PG_UTENTE, ZEFA_PG_PASSWORD.
// Without them the PostgreSQL cases are skipped, unless ZEFA_PG_RICHIESTO=1 (the test
// command sets it): then they fail.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "odbc/Odbc.h"
#include "odbc/StringaConnessione.h"
#include "support/CartellaTemporanea.h"
#include "support/Casuale.h"
#include "support/Loopback.h"

namespace provadb {

namespace fs = std::filesystem;

inline constexpr const char* DriverSqlite = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
// The ANSI driver by default; ZEFA_PG_DRIVER names another (the Unicode psqlodbcw.so).
inline const std::string DriverPostgres = [] {
    const char* v = std::getenv("ZEFA_PG_DRIVER");
    return std::string(v && *v ? v : "/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so");
}();

enum class Motore { SQLite, PostgreSQL };

inline const char* NomeMotore(Motore m) { return m == Motore::SQLite ? "SQLite" : "PostgreSQL"; }

inline std::string Variabile(const char* nome) {
    const char* v = std::getenv(nome);
    return v ? v : "";
}

struct ServerPostgres {
    std::string host, porta, utente, password;
    bool Presente() const { return !host.empty() && !porta.empty() && !utente.empty(); }
    static ServerPostgres DallAmbiente() {
        return {Variabile("ZEFA_PG_HOST"), Variabile("ZEFA_PG_PORTA"), Variabile("ZEFA_PG_UTENTE"),
                Variabile("ZEFA_PG_PASSWORD")};
    }
    static bool Richiesto() { return Variabile("ZEFA_PG_RICHIESTO") == "1"; }

    // A connection string without a data source name.
    std::string Stringa(const std::string& database, const std::string& utenteScelto,
                        const std::string& passwordScelta) const {
        return odbc::StringaConnessione({{"DRIVER", DriverPostgres},
                                         {"SERVER", host},
                                         {"PORT", porta},
                                         {"DATABASE", database},
                                         {"UID", utenteScelto},
                                         {"PWD", passwordScelta}});
    }
    std::unique_ptr<odbc::Connessione> Amministratore(const std::string& database = "postgres") const {
        odbc::Segreti s;
        s.Aggiungi(password);
        return std::make_unique<odbc::Connessione>(Stringa(database, utente, password), s);
    }
};

using zefa::test::Casuale;

// The process's temporary folder, odbc.ini and PostgreSQL database.
class Ambiente {
public:
    static Ambiente& Get() {
        static Ambiente a;
        return a;
    }

    const fs::path& Cartella() const { return cartella_.Percorso(); }
    fs::path FileSqlite() const { return cartella_ / "replica.sqlite"; }
    const ServerPostgres& Server() const { return server_; }
    const std::string& DatabasePg() const { return databasePg_; }

    // The data source of the engine (see ZEFA_RICHIEDI_MOTORE for whether it is there).
    std::string Dsn(Motore m) const { return m == Motore::SQLite ? "zefa_sqlite" : "zefa_pg"; }
    // User and password of the data source.
    std::string Utente(Motore m) const { return m == Motore::SQLite ? "" : server_.utente; }
    std::string Password(Motore m) const { return m == Motore::SQLite ? "" : server_.password; }

    std::string RigaComando(Motore m) const {
        return "-DB2SOURCE " + Dsn(m) + " -DB2USER " + Utente(m) + " -DB2PASS " + Password(m);
    }

    std::unique_ptr<odbc::Connessione> Connetti(Motore m) const {
        return odbc::Connessione::ApriDsn(Dsn(m), Utente(m), Password(m));
    }

    // The database as new: the SQLite file removed, the PostgreSQL schema emptied.
    void Azzera(Motore m) const {
        if (m == Motore::SQLite) {
            std::error_code ec;
            fs::remove(FileSqlite(), ec);
            fs::remove(FileSqlite().string() + "-journal", ec);
            return;
        }
        auto c = server_.Amministratore(databasePg_);
        c->Esegui("DROP SCHEMA IF EXISTS public CASCADE");
        c->Esegui("CREATE SCHEMA public");
        c->Esegui("GRANT ALL ON SCHEMA public TO PUBLIC");
    }

    // A role of the server with the given password, dropped at exit.
    std::string CreaUtente(const std::string& password) {
        const std::string nome = "zefa_u_" + Casuale(10);
        auto c = server_.Amministratore();
        std::string quotata = "'";
        for (char ch : password) {
            quotata += ch;
            if (ch == '\'') quotata += '\'';
        }
        quotata += "'";
        c->Esegui("CREATE ROLE " + nome + " LOGIN PASSWORD " + quotata);
        c->Esegui("GRANT ALL ON DATABASE " + databasePg_ + " TO " + nome);
        utenti_.push_back(nome);
        return nome;
    }

private:
    Ambiente() : server_(ServerPostgres::DallAmbiente()) {
        // The locale of the environment, as inside the component (its Qt application sets
        // it): drivers that convert texts by the locale must still carry UTF-8 unchanged.
        std::setlocale(LC_ALL, "");
        if (server_.Presente()) databasePg_ = "zefa_p_" + Casuale(12);
        // psqlODBC takes its log switches from the driver's section of the odbcinst.ini it
        // finds at the first connection (Debian's turns CommLog on) and, with them on, leaves
        // a log in /tmp that the data source's own "CommLog = 0" does not stop: so this empty
        // one is in place before the first connection, the administrator's included.
        std::ofstream(cartella_ / "odbcinst.ini") << "";
        std::ofstream f(cartella_ / "odbc.ini");
        f << "[zefa_sqlite]\nDriver = " << DriverSqlite << "\nDatabase = " << FileSqlite().string()
          << "\nTimeout = 30000\n";
        if (server_.Presente()) {
            f << "\n[zefa_pg]\nDriver = " << DriverPostgres << "\nServername = " << server_.host
              << "\nPort = " << server_.porta << "\nDatabase = " << databasePg_ << "\nDebug = 0\nCommLog = 0\n";
        }
        // Two sources with nothing behind them: a PostgreSQL port nobody listens on, an
        // SQLite file in a folder that does not exist.
        f << "\n[zefa_pg_spento]\nDriver = " << DriverPostgres
          << "\nServername = 127.0.0.1\nPort = " << zefa::test::PortaChiusa()
          << "\nDatabase = postgres\nDebug = 0\nCommLog = 0\n";
        f << "\n[zefa_sqlite_assente]\nDriver = " << DriverSqlite
          << "\nDatabase = " << (cartella_ / "manca" / "replica.sqlite").string() << "\n";
        f.close();
        ::setenv("ODBCINI", (cartella_ / "odbc.ini").c_str(), 1);
        ::setenv("ODBCSYSINI", cartella_.Percorso().c_str(), 1);
        if (server_.Presente())
            server_.Amministratore()->Esegui("CREATE DATABASE " + databasePg_ + " ENCODING 'UTF8' TEMPLATE template0");
    }
    ~Ambiente() {
        try {
            if (server_.Presente()) {
                auto c = server_.Amministratore();
                c->Esegui("DROP DATABASE IF EXISTS " + databasePg_ + " WITH (FORCE)");
                for (const auto& u : utenti_) c->Esegui("DROP ROLE IF EXISTS " + u);
            }
        } catch (...) {
        }
    }

    zefa::test::CartellaTemporanea cartella_{"zefa-db"};
    ServerPostgres server_;
    std::string databasePg_;
    std::vector<std::string> utenti_;
};

// At the start of a test for engine m: false (with the test skipped or failed) when m is not
// available.
inline bool Disponibile(Motore m) {
    if (m == Motore::SQLite) return true;
    return Ambiente::Get().Server().Presente();
}

#define ZEFA_RICHIEDI_MOTORE(m)                                                              \
    do {                                                                                     \
        if (!::provadb::Disponibile(m)) {                                                    \
            if (::provadb::ServerPostgres::Richiesto())                                      \
                FAIL() << "PostgreSQL richiesto ma non configurato (ZEFA_PG_*)";             \
            GTEST_SKIP() << "PostgreSQL non configurato (ZEFA_PG_HOST, ZEFA_PG_PORTA, ...)"; \
        }                                                                                    \
        ::provadb::Ambiente::Get().Azzera(m);                                                \
    } while (0)

inline std::string NomeParametro(const testing::TestParamInfo<Motore>& i) { return NomeMotore(i.param); }

// Every row of a query, NULL as "<NULL>".
inline std::vector<std::vector<std::string>> Righe(odbc::Connessione& c, const std::string& sql) {
    auto q = c.Prepara(sql);
    q.Esegui();
    std::vector<std::vector<std::string>> righe;
    const int n = q.NumeroColonne();
    while (q.Avanza()) {
        std::vector<std::string> r;
        for (int i = 1; i <= n; ++i) r.push_back(q.Valore(i).value_or("<NULL>"));
        righe.push_back(std::move(r));
    }
    return righe;
}

}  // namespace provadb
