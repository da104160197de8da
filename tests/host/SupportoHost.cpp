// See SupportoHost.h.
#include "SupportoHost.h"

#include <stdlib.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "demo/DatiDemo.h"
#include "store/Maiuscole.h"

namespace zefa::test::host {

// The match is exact and case-sensitive; unset, empty or spelled otherwise counts as no.
// AmbientePostgres and HostProva both ask here, so the skipping and the choice of store agree.
bool ProvaSuPostgres() {
    const char* v = std::getenv("ZEFA_ARCHIVIO_PROVA");
    return v != nullptr && std::string_view(v) == "postgresql";
}

// The in-process counterpart of ArgomentiArchivio: the same URI and password file, set on the
// configuration instead of passed as options. A setting added to one is needed in the other.
void ImpostaArchivio(pandexd::Configurazione& c, const DatabasePostgres& db) {
    c.archivio = db.Uri();
    c.filePasswordArchivio = db.FilePassword();
}

std::vector<std::string> ArgomentiArchivio(const DatabasePostgres& db) {
    return {"--archivio", db.Uri(), "--file-password-archivio", db.FilePassword().string()};
}

namespace {

// Tests about the SQLite file itself, with why they do not apply to a PostgreSQL store.
struct SoloSqlite {
    // The full "Suite.Test" name, compared as a whole with the gtest filter; a renamed test has to
    // be renamed here too.
    const char* test;
    const char* motivo;
};
constexpr SoloSqlite TestSoloSqlite[] = {
    {"HostFileEModi.ArchivioEFileAccessoriSoloPerIlProprietario",
     "controlla i permessi di pandexd.sqlite e dei suoi file -wal/-shm"},
    {"HostCompletamento.MigrazioneDiUnArchivioEsistente", "migra un file SQLite della versione 4"},
};

// A skip in a global environment reads as a pass to gtest; ctest's second registration of the
// suites counts this mark as a skip (tests/host/CMakeLists.txt).
constexpr const char* MarcaSaltata = "[ SALTATA ] ";

// Under ZEFA_ARCHIVIO_PROVA=postgresql, before any test: skips the whole run when the server is
// missing (unless ZEFA_PG_RICHIESTO=1), and the test named by the filter when it is about the
// SQLite file (ctest runs one test per process).
class AmbientePostgres : public ::testing::Environment {
public:
    void SetUp() override {
        if (!ProvaSuPostgres()) return;
        // Only the presence of a server matters here; HostProva asks again for the one it uses.
        if (!ServerPostgres::DallAmbiente()) {
            // Required: HostProva then fails each test that needs the server, with the reason
            // (a failure here would only skip the tests).
            if (ServerPostgres::Richiesto()) return;
            GTEST_SKIP() << MarcaSaltata << "nessun server PostgreSQL (ZEFA_PG_HOST, ZEFA_PG_PORTA, ZEFA_PG_UTENTE)";
        }
        // The whole filter is compared, so an entry matches only when the filter is exactly that
        // one name; a pattern such as "HostFileEModi.*" matches none.
        const std::string filtro = GTEST_FLAG_GET(filter);
        for (const SoloSqlite& s : TestSoloSqlite) {
            if (filtro == s.test) GTEST_SKIP() << MarcaSaltata << "solo su SQLite: " << s.motivo;
        }
    }
};

// Registered during static initialization, so it is in place before main runs the tests. gtest
// owns and deletes the object; the variable exists only to have an initializer to run.
[[maybe_unused]] ::testing::Environment* const ambientePostgres =
    ::testing::AddGlobalTestEnvironment(new AmbientePostgres);

}  // namespace

// Adds to the 2026 demo the rows the tests rely on: three later fiscal years, series settings, an
// account with non-ASCII letters and one more ledger.
void PreparaArchivio(pandexd::Magazzino& magazzino) {
    pandexd::CreaDatiDemo(magazzino, 2026);
    magazzino.Scrivi([](pandexd::Connessione& db) {
        // Each year runs from 1 January to 31 December: "028" with "2028" is stored as 20280101 to
        // 20281231.
        auto esercizio = [&](const char* codice, const char* anno) {
            db.Prepara("INSERT INTO esercizi (azienda, codice, data_inizio, data_fine) VALUES ('504', ?, ?, ?)")
                .LegaTutti(codice, std::string(anno) + "0101", std::string(anno) + "1231")
                .Esegui();
        };
        esercizio("028", "2028");
        esercizio("029", "2029");
        esercizio("030", "2030");
        // Two contrasting rows: in year 029 series G9 has impegnata 1, in 030 the empty series has
        // 0; both start from number 1.
        db.Prepara(
              "INSERT INTO impostazioni_serie (azienda, esercizio, serie, impegnata, primo_numero)"
              " VALUES ('504', '029', 'G9', 1, 1), ('504', '030', '', 0, 1)")
            .Esegui();
        // The upper-case column is computed by the host's own Maiuscole, not typed in, so the row
        // agrees with that function for letters such as ß and ü.
        std::string descrizione = "Großhandel Müller";
        db.Prepara(
              "INSERT INTO conti (azienda, codice_mastro, codice_conto, descrizione, descrizione_maiuscola,"
              " utilizzabile) VALUES ('504', '40', '00041', ?, ?, 1)")
            .LegaTutti(descrizione, pandexd::Maiuscole(descrizione))
            .Esegui();
        db.Prepara(
              "INSERT INTO mastri (azienda, codice, descrizione, tipo) VALUES ('504', '90', 'Conti d''ordine', '')")
            .Esegui();
    });
}

// The order matters: defaults and store first, then the test's changes, which can override them;
// the log callback and the demo rows are in place before Avvia, so no request meets a half-filled
// store.
HostProva::HostProva(const std::function<void(pandexd::Configurazione&)>& personalizza, bool prepara) {
    pandexd::Configurazione c;
    c.indirizzo = "127.0.0.1";
    // Port 0 lets the system pick a free one, so test processes running side by side do not
    // collide.
    c.porta = 0;
    c.cartellaDati = cartella_ / "dati";
    c.thread = 4;
    c.sincronizzazioneCompleta = false;  // speed: durability is tested on the real binary
    if (ProvaSuPostgres()) {
        auto server = ServerPostgres::DallAmbiente();
        // Reached when the server is required but missing, since AmbientePostgres has otherwise
        // skipped the run; gtest reports the exception as a failure of the test.
        if (!server) throw std::runtime_error("server PostgreSQL richiesto ma ZEFA_PG_* non impostate");
        database_ = std::make_unique<DatabasePostgres>(*server, "pandexd_prova");
        ImpostaArchivio(c, *database_);
    }
    // An empty std::function is allowed and means no changes; calling it would throw.
    if (personalizza) personalizza(c);
    servitore_ = std::make_unique<pandexd::Servitore>(c);
    servitore_->ImpostaRegistro([this](std::string_view riga) {
        {
            // The lock ends before the notification, so a woken RegistroDiAlmeno does not run
            // straight into a mutex still held.
            std::lock_guard g(mutex_);
            righe_.emplace_back(riga);
        }
        nuovaRiga_.notify_all();
    });
    if (prepara) PreparaArchivio(servitore_->Archivio());
    servitore_->Avvia();
}

HostProva::~HostProva() {
    // Idle kept-alive connections of this thread's clients would delay the stop.
    pandex::AzzeraGlobali();
    AzzeraClientPredefinito();
    servitore_->Ferma();
    // Destroyed here and not with the other members: its log callback uses mutex_, righe_ and
    // nuovaRiga_, and its store may be on database_, so all of these have to outlive it.
    servitore_.reset();
}

// Waits at most ten seconds and then returns whatever has been logged, possibly fewer than n
// lines, so the caller has to check the size. Lines already present count, without any wait.
std::vector<std::string> HostProva::RegistroDiAlmeno(std::size_t n) const {
    std::unique_lock<std::mutex> blocco(mutex_);
    nuovaRiga_.wait_for(blocco, std::chrono::seconds(10), [&] { return righe_.size() >= n; });
    return righe_;
}

std::vector<std::string> HostProva::Registro() const {
    std::lock_guard g(mutex_);
    return righe_;
}

namespace {
// One client per thread, so test threads calling Chiedi at the same time do not share a
// connection.
thread_local std::unique_ptr<pandex::Comunicazione> clientPredefinito;
}

// Created on first use in each thread. The reference holds until AzzeraClientPredefinito is called
// on that thread or the thread ends; the next call after a reset builds a new client.
pandex::Comunicazione& ClientPredefinito() {
    if (!clientPredefinito) clientPredefinito = std::make_unique<pandex::Comunicazione>(pandex::Configurazione{});
    return *clientPredefinito;
}

void AzzeraClientPredefinito() { clientPredefinito.reset(); }

// The parameters come before the program here, the other way round from InviaRichiesta.
Risposta Chiedi(const std::string& indirizzo, const std::vector<std::string>& parametri, const std::string& programma) {
    Risposta r;
    ClientPredefinito().InviaRichiesta(indirizzo, programma, parametri, r);
    return r;
}

// The host reads these by position: 14 entries, the operation's name at index 1, the amount split
// into intero and decimali, and an empty last one. Inserting a field shifts all that follow.
std::vector<std::string> CampiRegistrazione::Array() const {
    return {azienda,  "EXTRAREGISTRAZIONE", data, causale, dare, avere, descrizione, banca, scadenza, intero,
            decimali, periodicita,          mesi, ""};
}

// 15 entries: serie, esercizio and numero come before the date to name the movement being changed,
// so data is at index 5 here and at 2 in a registration.
std::vector<std::string> CampiModifica::Array() const {
    return {azienda, "EXTRASCRIVIMODIFICA", serie, esercizio, numero, data,     causale, dare,
            avere,   descrizione,           banca, scadenza,  intero, decimali, ""};
}

std::optional<MovimentoSalvato> LeggiMovimento(pandexd::Magazzino& m, const std::string& serie,
                                               const std::string& esercizio, std::int64_t numero) {
    return m.Leggi([&](pandexd::Connessione& db) -> std::optional<MovimentoSalvato> {
        // The columns are read below by position, 0 to 15, so this list and the assignments have
        // to change together.
        auto q = db.Prepara(
            "SELECT id, serie, esercizio, numero, data, causale, conto_dare, conto_avere, conto_banca, descrizione,"
            " scadenza, importo, periodicita, mesi, creato_il, modificato_il FROM movimenti_extra"
            " WHERE azienda = '504' AND serie = ? AND esercizio = ? AND numero = ?");
        q.LegaTutti(serie, esercizio, numero);
        // No row means no such movement in company 504, which the caller sees as an empty
        // optional.
        if (!q.Passo()) return std::nullopt;
        MovimentoSalvato s;
        s.id = q.Intero(0);
        s.serie = q.Testo(1);
        s.esercizio = q.Testo(2);
        s.numero = q.Intero(3);
        s.data = q.Testo(4);
        s.causale = q.Testo(5);
        s.contoDare = q.Testo(6);
        s.contoAvere = q.Testo(7);
        s.contoBanca = q.Testo(8);
        s.descrizione = q.Testo(9);
        s.scadenza = q.Testo(10);
        s.importo = q.Intero(11);
        s.periodicita = q.Testo(12);
        s.mesi = q.Testo(13);
        s.creatoIl = q.Testo(14);
        s.modificatoIl = q.Testo(15);
        return s;
    });
}

std::int64_t ContaRighe(pandexd::Magazzino& m, const std::string& tabella) {
    // Table names cannot be bound; only the store's own names are accepted.
    static const char* note[] = {"movimenti_extra", "modifiche_in_sospeso", "numeratori", "conti", "mastri"};
    if (std::find(std::begin(note), std::end(note), tabella) == std::end(note)) {
        throw std::invalid_argument("tabella sconosciuta: " + tabella);
    }
    return m.Leggi([&](pandexd::Connessione& db) {
        auto q = db.Prepara("SELECT count(*) FROM " + tabella);
        // count(*) yields one row even for an empty table, so the step's result needs no check.
        q.Passo();
        return q.Intero(0);
    });
}

// Runs a program found through PATH, its output discarded, and waits for it. Returns its exit
// code, or -1 if it could not be started or was ended by a signal. The list must hold at least the
// program's name.
int Esegui(const std::vector<std::string>& argomenti) {
    std::vector<char*> argv;
    // The pointers borrow from argomenti, which outlives the call; the cast is there because the
    // spawn interface takes non-const char pointers.
    for (const std::string& a : argomenti) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t azioni;
    posix_spawn_file_actions_init(&azioni);
    posix_spawn_file_actions_addopen(&azioni, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&azioni, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &azioni, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&azioni);
    if (rc != 0) return -1;
    int stato = 0;
    ::waitpid(pid, &stato, 0);
    return WIFEXITED(stato) ? WEXITSTATUS(stato) : -1;
}

Certificato CreaCertificato(const std::filesystem::path& cartella) {
    Certificato c{cartella / "certificato.pem", cartella / "chiave.pem"};
    // The address is also given as subjectAltName because clients check an IP address there;
    // -nodes leaves the key without a passphrase, so nothing prompts for one.
    int esito = Esegui({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                        "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", c.chiave.string(), "-out",
                        c.certificato.string()});
    if (esito != 0) throw std::runtime_error("openssl non ha creato il certificato");
    return c;
}

Presa::Presa(int porta, const std::string& origine) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket non riuscito");
    // Bounds a send the host does not drain: after ten seconds it fails and Invia returns false
    // instead of hanging the test.
    timeval dieci{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &dieci, sizeof dieci);
    // Small pieces leave at once instead of being held back to be merged, which matters to tests
    // that send a request in parts.
    int uno = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
    if (!origine.empty()) {
        sockaddr_in da{};
        da.sin_family = AF_INET;
        ::inet_pton(AF_INET, origine.c_str(), &da.sin_addr);
        // The port in `da` stays 0, so the system chooses it. The socket is closed by hand before
        // throwing, because the destructor does not run for an object whose constructor failed.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&da), sizeof da) != 0) {
            ::close(fd_);
            throw std::runtime_error("bind su " + origine + " non riuscito");
        }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(porta));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd_);
        throw std::runtime_error("connect non riuscito");
    }
}

Presa::~Presa() {
    if (fd_ >= 0) ::close(fd_);
}

bool Presa::Invia(std::string_view dati) {
    while (!dati.empty()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection
        // closed by the host into an error instead of a SIGPIPE that would end the test process.
        ssize_t n = ::send(fd_, dati.data(), dati.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        dati.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Closes only the sending half: the host sees the end of the input while its replies can still be
// read.
void Presa::ChiudiScrittura() { ::shutdown(fd_, SHUT_WR); }

// True means bytes were added to letti_. False with `chiusa` untouched means nothing came in time;
// false with `chiusa` set means the connection ended, by a normal close or an error.
bool Presa::LeggiUnPo(std::chrono::milliseconds limite, bool& chiusa) {
    pollfd p{fd_, POLLIN, 0};
    // A negative timeout would make poll wait forever, so it is raised to 0.
    int r = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, limite.count())));
    if (r <= 0) return false;
    char buf[65536];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
        chiusa = true;
        return false;
    }
    letti_.append(buf, static_cast<std::size_t>(n));
    return true;
}

// May return fewer than `quante` on timeout or close, and more when several replies arrived
// together. analizzati_ keeps the position between calls, so no reply is returned twice.
std::vector<RispostaGrezza> Presa::LeggiRisposte(std::size_t quante, std::chrono::milliseconds limite) {
    const auto fine = std::chrono::steady_clock::now() + limite;
    std::vector<RispostaGrezza> r;
    bool chiusa = false;
    for (;;) {
        // Parsing comes before the checks, so replies already buffered need no wait and those
        // received just before a close are still returned.
        for (auto& x : AnalizzaRisposte(letti_, &analizzati_)) r.push_back(std::move(x));
        if (r.size() >= quante || chiusa) return r;
        auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fine - std::chrono::steady_clock::now());
        if (resta.count() <= 0) return r;
        LeggiUnPo(resta, chiusa);
    }
}

// Bytes that arrive while waiting stay in letti_, where a later LeggiRisposte finds them.
bool Presa::AttendiChiusura(std::chrono::milliseconds limite) {
    const auto fine = std::chrono::steady_clock::now() + limite;
    bool chiusa = false;
    while (!chiusa) {
        auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fine - std::chrono::steady_clock::now());
        if (resta.count() <= 0) return false;
        LeggiUnPo(resta, chiusa);
    }
    return true;
}

// Takes the complete replies from *da onwards and moves *da past each. An incomplete one leaves
// *da at its start, to be parsed again once more bytes are in.
std::vector<RispostaGrezza> AnalizzaRisposte(const std::string& dati, std::size_t* da) {
    std::vector<RispostaGrezza> risposte;
    for (;;) {
        const std::size_t fineTesta = dati.find("\r\n\r\n", *da);
        if (fineTesta == std::string::npos) return risposte;
        std::string testa = dati.substr(*da, fineTesta - *da);
        RispostaGrezza r;
        // Twelve characters are the shortest head with a full status, "HTTP/1.1 200"; the code
        // starts at offset 9.
        if (testa.rfind("HTTP/1.", 0) != 0 || testa.size() < 12) return risposte;
        r.stato = std::atoi(testa.c_str() + 9);
        std::size_t riga = testa.find("\r\n");
        // `riga` stands on the line break before a field, hence the +2; the last field has no
        // break after it and runs to the end of the head.
        while (riga != std::string::npos) {
            std::size_t prossima = testa.find("\r\n", riga + 2);
            std::string campo =
                testa.substr(riga + 2, prossima == std::string::npos ? std::string::npos : prossima - riga - 2);
            // Only the first colon splits, so a value such as a time keeps its own. Names are
            // lower-cased for lookup, and a repeated field keeps its last value.
            auto duePunti = campo.find(':');
            if (duePunti != std::string::npos) {
                std::string nome = campo.substr(0, duePunti);
                std::transform(nome.begin(), nome.end(), nome.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                std::size_t inizio = campo.find_first_not_of(' ', duePunti + 1);
                r.campi[nome] = inizio == std::string::npos ? "" : campo.substr(inizio);
            }
            riga = prossima;
        }
        // Interim replies (100 Continue) carry no body.
        std::size_t lunghezza = r.stato >= 200 && r.campi.count("content-length")
                                    ? static_cast<std::size_t>(std::stoull(r.campi["content-length"]))
                                    : 0;
        // With the head ending at 40 and a length of 5, 49 bytes are needed: at 48 the reply
        // waits, at 49 the body is bytes 44 to 48 and *da becomes 49.
        if (dati.size() < fineTesta + 4 + lunghezza) return risposte;
        r.corpo = dati.substr(fineTesta + 4, lunghezza);
        *da = fineTesta + 4 + lunghezza;
        risposte.push_back(std::move(r));
    }
}

}  // namespace zefa::test::host
