// See PostgresDiProva.h.
#include "support/PostgresDiProva.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include "support/AvviaPandexd.h"
#include "support/Casuale.h"

namespace zefa::test {

namespace fs = std::filesystem;

namespace {

// An unset variable and an empty one look the same to callers.
std::string Variabile(const char* nome) {
    const char* v = std::getenv(nome);
    return v ? v : "";
}

using zefa::test::Casuale;

// A port free on 127.0.0.1 right now.
int PortaLibera() {
    // The port is released before returning, so another process may take it first. The private
    // server's constructor allows for that by trying again with a new port.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket non riuscito");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        ::close(fd);
        throw std::runtime_error("nessuna porta libera");
    }
    ::close(fd);
    return ntohs(a.sin_port);
}

// Decides both how commands are wrapped and whether files change owner. The two must agree,
// because PostgreSQL refuses to run as root and its own user must be able to reach the files.
bool Root() { return ::geteuid() == 0; }

// The server's programs run from "/" (initdb refuses a working folder it cannot read) and,
// under root, as "postgres".
std::vector<std::string> ComeUtentePostgres(std::vector<std::string> comando) {
    // Under root, a command "initdb -D x" becomes "/usr/bin/env -C / /usr/sbin/runuser -u postgres
    // -- initdb -D x". Since the working folder changes, paths in the command should be absolute.
    std::vector<std::string> a{"/usr/bin/env", "-C", "/"};
    if (Root()) a.insert(a.end(), {"/usr/sbin/runuser", "-u", "postgres", "--"});
    a.insert(a.end(), comando.begin(), comando.end());
    return a;
}

// The limit of 180 s is longer than the 120 s given to pg_ctl for a start, so pg_ctl can give up
// and report first.
int EseguiComando(const std::vector<std::string>& argomenti, const fs::path& log) {
    ProcessoFiglio p(argomenti, log);
    return p.Attendi(std::chrono::seconds(180));
}

// Changes only the path itself, not what a folder contains, so files created later need their own
// call. Without root nothing is needed, as the server runs as the current user.
void DaiAPostgres(const fs::path& percorso) {
    if (!Root()) return;
    passwd* pw = ::getpwnam("postgres");
    if (pw == nullptr || ::chown(percorso.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
        throw std::runtime_error("l'utente postgres non può avere " + percorso.string());
    }
}

}  // namespace

fs::path CartellaProgrammiPostgres() {
    std::vector<fs::path> trovate;
    std::error_code ec;
    // With the error code overload, a missing folder gives an empty loop instead of an exception,
    // and the result is an empty path.
    for (const auto& d : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        if (fs::exists(d.path() / "bin" / "pg_ctl")) trovate.push_back(d.path() / "bin");
    }
    if (trovate.empty()) return {};
    // Major versions as numbers: "9.6" < "15".
    std::sort(trovate.begin(), trovate.end(), [](const fs::path& a, const fs::path& b) {
        // The paths end in "bin", so the version is the name of the parent: ".../15/bin" compares
        // as 15.
        return std::atof(a.parent_path().filename().c_str()) < std::atof(b.parent_path().filename().c_str());
    });
    return trovate.back();
}

std::optional<ServerPostgres> ServerPostgres::DallAmbiente() {
    ServerPostgres s{Variabile("ZEFA_PG_HOST"), Variabile("ZEFA_PG_PORTA"), Variabile("ZEFA_PG_UTENTE"),
                     Variabile("ZEFA_PG_PASSWORD")};
    // The password may be empty; host, port and user are required together.
    if (s.host.empty() || s.porta.empty() || s.utente.empty()) return std::nullopt;
    return s;
}

bool ServerPostgres::Richiesto() { return Variabile("ZEFA_PG_RICHIESTO") == "1"; }

// The password is left out of the URI, so whoever uses it must supply the password by another way.
std::string ServerPostgres::Uri(const std::string& database) const {
    // Every part is ours (letters, digits, dots), nothing to percent-encode.
    return "postgresql://" + utente + "@" + host + ":" + porta + "/" + database + "?sslmode=disable";
}

ConnessionePostgres::ConnessionePostgres(const ServerPostgres& server, const std::string& database) {
    // The two arrays run in parallel, each value at the index of its key, and both end with a null
    // pointer. Add or remove entries in both.
    const char* chiavi[] = {"host", "port", "user", "password", "dbname", "connect_timeout", "sslmode", nullptr};
    const char* valori[] = {server.host.c_str(),
                            server.porta.c_str(),
                            server.utente.c_str(),
                            server.password.c_str(),
                            database.c_str(),
                            "30",
                            "disable",
                            nullptr};
    pg_ = PQconnectdbParams(chiavi, valori, 0);
    if (PQstatus(pg_) != CONNECTION_OK) {
        // The message belongs to the connection, so it is copied before the connection is freed.
        // Freeing is needed even after a failed attempt, and the destructor does not run when a
        // constructor throws.
        std::string errore = PQerrorMessage(pg_);
        PQfinish(pg_);
        throw std::runtime_error("connessione a PostgreSQL non riuscita: " + errore);
    }
    // Notices (e.g. "database does not exist, skipping") are not the test's output.
    PQsetNoticeProcessor(
        pg_, [](void*, const char*) {}, nullptr);
}

ConnessionePostgres::~ConnessionePostgres() { PQfinish(pg_); }

// Runs a single statement with the parameters sent as text for $1, $2 and so on, leaving their
// types to the server. Rows come back as text; a statement without a result set gives an empty
// list.
std::vector<std::vector<std::string>> ConnessionePostgres::Esegui(const std::string& sql,
                                                                  const std::vector<std::string>& parametri) {
    std::vector<const char*> valori;
    // These pointers refer to the caller's strings, which stay alive through the call.
    for (const std::string& p : parametri) valori.push_back(p.c_str());
    PGresult* r =
        PQexecParams(pg_, sql.c_str(), static_cast<int>(valori.size()), nullptr, valori.data(), nullptr, nullptr, 0);
    const auto stato = PQresultStatus(r);
    if (stato != PGRES_COMMAND_OK && stato != PGRES_TUPLES_OK) {
        std::string errore = PQresultErrorMessage(r);
        PQclear(r);
        throw std::runtime_error("PostgreSQL: " + errore + " (" + sql + ")");
    }
    std::vector<std::vector<std::string>> righe;
    for (int i = 0; i < PQntuples(r); ++i) {
        std::vector<std::string> riga;
        // A NULL column arrives as an empty string, so it cannot be told from an empty text here.
        for (int c = 0; c < PQnfields(r); ++c) riga.emplace_back(PQgetvalue(r, i, c));
        righe.push_back(std::move(riga));
    }
    PQclear(r);
    return righe;
}

std::string ConnessionePostgres::Valore(const std::string& sql, const std::vector<std::string>& parametri) {
    auto righe = Esegui(sql, parametri);
    // No rows and an empty first value give the same result.
    return righe.empty() || righe[0].empty() ? std::string() : righe[0][0];
}

// Returns the name with its surrounding double quotes, inner ones doubled. It is needed because
// identifiers cannot be passed as $1 parameters. The buffer comes from libpq and must go back
// through its own function.
std::string ConnessionePostgres::Identificatore(const std::string& nome) {
    char* q = PQescapeIdentifier(pg_, nome.c_str(), nome.size());
    if (q == nullptr) throw std::runtime_error(PQerrorMessage(pg_));
    std::string s = q;
    PQfreemem(q);
    return s;
}

// The random suffix keeps databases with the same prefix apart on a shared server. Creation goes
// through the "postgres" database, since the new one does not exist yet to connect to.
DatabasePostgres::DatabasePostgres(ServerPostgres server, const std::string& prefisso)
    : server_(std::move(server)), nome_(prefisso + "_" + Casuale(12)) {
    ConnessionePostgres amministratore(server_, "postgres");
    amministratore.Esegui("CREATE DATABASE " + amministratore.Identificatore(nome_) + " ENCODING 'UTF8'");
    filePassword_ = cartella_ / "password";
    ScriviFile(filePassword_, server_.password + "\n", 0600);
}

DatabasePostgres::~DatabasePostgres() {
    try {
        ConnessionePostgres amministratore(server_, "postgres");
        // FORCE ends sessions still open on the database, which would otherwise make the drop
        // fail.
        amministratore.Esegui("DROP DATABASE IF EXISTS " + amministratore.Identificatore(nome_) + " WITH (FORCE)");
    } catch (const std::exception&) {
        // The server may be gone (a test that stopped it); it is temporary as well.
    }
}

std::unique_ptr<ConnessionePostgres> DatabasePostgres::Connetti() const {
    return std::make_unique<ConnessionePostgres>(server_, nome_);
}

// Builds a new cluster in the temporary folder and starts it. If a step fails it throws with the
// end of the relevant log, so a constructed object has a running server.
ServerPostgresPrivato::ServerPostgresPrivato(bool durevole) : bin_(CartellaProgrammiPostgres()), durevole_(durevole) {
    if (bin_.empty()) throw std::runtime_error("PostgreSQL non installato (/usr/lib/postgresql/*/bin)");
    // Must come before initdb, which runs as the server's user and creates the data folder inside
    // this one.
    DaiAPostgres(cartella_.Percorso());
    server_.host = "127.0.0.1";
    server_.utente = "zefa";
    server_.password = Casuale(24);
    const fs::path filePassword = cartella_ / "password-iniziale";
    ScriviFile(filePassword, server_.password + "\n", 0600);
    DaiAPostgres(filePassword);
    const int esito =
        EseguiComando(ComeUtentePostgres({(bin_ / "initdb").string(), "-D", (cartella_ / "dati").string(), "-U", "zefa",
                                          "--pwfile=" + filePassword.string(), "-E", "UTF8", "--locale=C",
                                          "--auth-local=trust", "--auth-host=scram-sha-256"}),
                      cartella_ / "initdb.log");
    // Removed before the result is checked, so the file goes whether initdb succeeded or not.
    fs::remove(filePassword);
    if (esito != 0) throw std::runtime_error("initdb non riuscito: " + CodaDelFile(cartella_ / "initdb.log"));
    // A port free now may be taken before the server binds it: then another one.
    for (int tentativo = 0; tentativo < 10 && !acceso_; ++tentativo) {
        // Each attempt picks a fresh port, up to ten times, stopping at the first start that
        // succeeds.
        server_.porta = std::to_string(PortaLibera());
        acceso_ = ProvaAdAvviare();
    }
    if (!acceso_)
        throw std::runtime_error("il server PostgreSQL non è partito: " + CodaDelFile(cartella_ / "server.log"));
}

// An immediate stop skips the orderly shutdown, which is acceptable because the data is temporary.
// The exit status is ignored, as a destructor has nobody to report it to.
ServerPostgresPrivato::~ServerPostgresPrivato() {
    if (!acceso_) return;
    EseguiComando(ComeUtentePostgres({(bin_ / "pg_ctl").string(), "-D", (cartella_ / "dati").string(), "-m",
                                      "immediate", "-w", "stop"}),
                  cartella_ / "pg_ctl.log");
}

bool ServerPostgresPrivato::ProvaAdAvviare() {
    // The Unix socket goes into the temporary folder, so the server does not depend on the
    // system's default socket folder.
    std::string opzioni = "-p " + server_.porta + " -k " + cartella_.Percorso().string() +
                          " -c listen_addresses=127.0.0.1 -c max_connections=200";
    // Without these disk guarantees tests run faster, but a crash of the machine could corrupt the
    // data; a durable server keeps them.
    if (!durevole_) opzioni += " -c fsync=off -c synchronous_commit=off -c full_page_writes=off";
    // -w: returns once the server accepts connections (or has failed).
    return EseguiComando(
               ComeUtentePostgres({(bin_ / "pg_ctl").string(), "-D", (cartella_ / "dati").string(), "-l",
                                   (cartella_ / "server.log").string(), "-w", "-t", "120", "-o", opzioni, "start"}),
               cartella_ / "pg_ctl.log") == 0;
}

// Restarts on the same port and data, so clients can reconnect with the settings they have. Unlike
// the constructor it tries only once, since a new port would break them.
void ServerPostgresPrivato::Avvia() {
    if (acceso_) return;
    acceso_ = ProvaAdAvviare();
    if (!acceso_) {
        throw std::runtime_error("il server PostgreSQL non è ripartito: " + CodaDelFile(cartella_ / "server.log"));
    }
}

void ServerPostgresPrivato::Ferma() {
    if (!acceso_) return;
    // fast: the clients' connections are cut at once, as when the server goes away.
    const int esito = EseguiComando(ComeUtentePostgres({(bin_ / "pg_ctl").string(), "-D", (cartella_ / "dati").string(),
                                                        "-m", "fast", "-w", "stop"}),
                                    cartella_ / "pg_ctl.log");
    if (esito != 0) throw std::runtime_error("pg_ctl stop non riuscito: " + CodaDelFile(cartella_ / "pg_ctl.log"));
    // Cleared only after a successful stop, so after a failure the destructor still tries to stop
    // the server.
    acceso_ = false;
}

}  // namespace zefa::test
