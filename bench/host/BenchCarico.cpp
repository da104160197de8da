// The load run: 32 clients through the real client (libpandex) against one pandexd, a fixed
// number of requests of a realistic mix (account look-ups, searches, registrations, a movement
// read and written back, replications with their downloads), while 200 slow and idle
// connections are held open against the same host. Throughput, median and 99th-percentile
// latency and errors, beside the same run without the slow and idle connections; then the
// store is checked: registration numbers unique and without gaps, every answered
// registration present.
//
//   bench_carico [--clienti 32] [--richieste 200] [--lente 100] [--inattive 100] [--pandexd PATH]
#include <CLI/CLI.hpp>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "comune/Misura.h"
#include "support/AvviaPandexd.h"
#include <pandex/Comunicazione.h>

namespace {

// The demo data's first fiscal year is this calendar year: "2026" and its code "026".
std::string AnnoDemo() {
    const std::time_t ora = std::time(nullptr);
    std::tm tempo{};
    localtime_r(&ora, &tempo);  // as pandexd demo reads the year
    // tm_year counts from 1900, so 126 gives "2026".
    return std::to_string(1900 + tempo.tm_year);
}
const std::string Anno = AnnoDemo();
// Built from Anno, so it must stay below it: namespace-scope objects of one source file are
// initialised in the order they are written. "2026" loses its first two characters and "0" + "26"
// gives "026".
const std::string Esercizio = "0" + Anno.substr(2);

namespace fs = std::filesystem;
using namespace zefa::bench;

// An element absent from the reply leaves its field empty, and Cliente takes an empty numero or
// cartella as a failure. Parse clears nothing, so each request needs an object of its own or it
// would show values of the one before.
struct Risposta : pandex::XMLParser {
    std::string tipo, messaggio, serie, numero, esercizio, cartella;
    void Parse(const pandex::Nodo& nodo) override {
        for (const auto& f : nodo.Figli()) {
            const std::string n = f.NomeNodo();
            if (n == "TIPOMESSAGGIO") tipo = f.Valore();
            if (n == "MESSAGGIO") messaggio = f.Valore();
            if (n == "SERIE") serie = f.Valore();
            if (n == "NUMERO") numero = f.Valore();
            if (n == "ESERCIZIO") esercizio = f.Valore();
            if (n == "MSGDIRECTORY") cartella = f.Valore();
        }
    }
};

// The total of one Giro. The client threads add to it under a mutex, and latenze is in ascending
// order only once Giro has sorted it, which Percentile relies on.
struct Esito {
    std::vector<double> latenze;  // ms
    int errori = 0;
    // Coerenza compares these keys as text with the ones it builds from the store, so both sides
    // must keep the same order and the same single spaces.
    std::vector<std::string> registrate;  // "serie esercizio numero"
    double secondi = 0;
};

// Connections that cost the host without asking anything: idle ones hold a socket, slow ones
// trickle a request head a byte at a time. Reopened when the host closes them.
class Molestatori {
public:
    Molestatori(int porta, int lente, int inattive) : porta_(porta) {
        // The first `lente` sockets are the slow ones and the rest the idle ones. Gira touches
        // only the first group: the idle sockets are left alone until the destructor closes them.
        for (int i = 0; i < lente + inattive; ++i) socket_.push_back(Apri());
        lente_ = lente;
        // Started last, when socket_ is full and lente_ is set, because the thread reads both
        // without a lock.
        filo_ = std::thread([this] { Gira(); });
    }
    ~Molestatori() {
        fine_ = true;
        // The join must come before the closing: a thread still running would send on closed
        // descriptors, or on new ones that had taken the same numbers. The wait is about one pause
        // of Gira, 200 ms.
        filo_.join();
        for (int s : socket_) ::close(s);
    }

private:
    // From 127.0.0.2 onwards, fifty addresses of the loopback network: peers of their own, as
    // on a real network, each under the host's limit per address.
    int Apri() {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in da{};
        da.sin_family = AF_INET;
        da.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + (prossimo_++ % 50));
        ::bind(s, reinterpret_cast<sockaddr*>(&da), sizeof da);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(porta_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        return s;
    }
    void Gira() {
        // The text holds no blank line, so the head does not end even when it wraps round: the
        // second "POST ..." merely becomes the value of X-Lento, and the host keeps waiting for
        // the rest.
        const std::string testa = "POST /pandex/v1/programmi/VB0002 HTTP/1.1\r\nHost: x\r\nX-Lento: ";
        std::size_t passo = 0;
        while (!fine_) {
            for (int i = 0; i < lente_; ++i) {
                const char c = testa[passo % testa.size()];
                // A failed send is how the thread learns that the host has closed the connection.
                // Without MSG_NOSIGNAL that send would raise SIGPIPE and end the whole benchmark.
                if (::send(socket_[i], &c, 1, MSG_NOSIGNAL) != 1) {
                    ::close(socket_[i]);
                    socket_[i] = Apri();
                }
            }
            ++passo;
            // One byte for each slow connection at every pass, about five a second.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    int porta_;
    unsigned prossimo_ = 0;
    int lente_ = 0;
    std::vector<int> socket_;
    // Atomic because the destructor writes it while Gira reads it on the other thread.
    std::atomic<bool> fine_{false};
    std::thread filo_;
};

// One client's share of the mix, in a fixed order so that every run sends the same requests.
void Cliente(const std::string& host, int indice, int richieste, Esito& esito, std::mutex& accesso) {
    auto& c = pandex::ComunicazioneGlobale();
    // Results stay local while the requests run and are merged once at the end, so that clients do
    // not wait on each other's lock between measurements.
    std::vector<double> latenze;
    std::vector<std::string> registrate;
    int errori = 0;
    // Times one request and files its latency whether it succeeded or threw. After an exception r
    // may still be empty, and the checks that follow each call have to cope with that.
    const auto misura = [&](const std::string& prog, const std::vector<std::string>& p, Risposta& r) {
        const auto inizio = Orologio::now();
        try {
            c.InviaRichiesta(host, prog, p, r);
        } catch (...) {
            ++errori;
        }
        latenze.push_back(Millisecondi(inizio));
    };
    for (int i = 0; i < richieste; ++i) {
        Risposta r;
        // A cycle of twenty steps: ten look-ups, four searches, three registrations, one read and
        // write, two replications. `indice` shifts the start, so client 0 begins with a look-up
        // and client 14 with a registration. The last three steps make two timed calls each, so
        // 200 steps give 230 latencies when every export names its folder.
        switch ((i + indice) % 20) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4:
            case 5:
            case 6:
            case 7:
            case 8:
            case 9:
                misura("VB0002", {"504", "EXTRACONTROLLACODICE", i % 2 ? "2200001" : "1000001", "", ""}, r);
                if (r.tipo != "OK") ++errori;
                break;
            case 10:
            case 11:
            case 12:
            case 13: misura("VB0002", {"504", "EXTRARICERCACONTO", "10", "ROSSI", "INTERNA", "", ""}, r); break;
            case 14:
            case 15:
            case 16:
                misura("VB0002",
                       {"504", "EXTRAREGISTRAZIONE", Anno + "0315", "00002", "2200001", "1000001", "Carico", "",
                        Anno + "0430", "10", "00", "M", "1", ""},
                       r);
                // Without a number there is no key to keep, so Coerenza later looks only for
                // registrations the host has confirmed with one.
                if (r.numero.empty())
                    ++errori;
                else
                    registrate.push_back(r.serie + " " + r.esercizio + " " + r.numero);
                break;
            case 17: {
                misura("VB0002", {"504", "EXTRALEGGIMODIFICA", "G1", "40001", Esercizio, ""}, r);
                // A second object, so that the OK checked below can only come from the write.
                // Every client rewrites this same movement with the same values, so the order in
                // which they arrive does not change what is stored.
                Risposta w;
                misura("VB0002",
                       {"504", "EXTRASCRIVIMODIFICA", "G1", Esercizio, "40001", Anno + "0115", "00001", "7000012",
                        "2000002", "Campagna", "2000002", Anno + "0228", "4500", "00", ""},
                       w);
                if (w.tipo != "OK") ++errori;
                break;
            }
            default: {
                misura("DB2CON", {"504", "EXTRA", "", "", "", "", "EXTRAMOD", ""}, r);
                // With no folder there is nothing to download; the break leaves the switch and the
                // client goes on to its next step.
                if (r.cartella.empty()) {
                    ++errori;
                    break;
                }
                const auto inizio = Orologio::now();
                // The client's index keeps threads that download at the same moment from writing
                // over each other's file. One client reuses its name, since it removes the file
                // after each download.
                const fs::path locale = fs::temp_directory_path() / ("bench-carico-" + std::to_string(indice));
                try {
                    c.RiceviFile(host, r.cartella + "/MovimentiContabili.xml", locale.string());
                } catch (...) {
                    ++errori;
                }
                latenze.push_back(Millisecondi(inizio));
                // The error_code form does not throw on a file system error; an exception leaving
                // a thread's function would end the process.
                std::error_code ec;
                fs::remove(locale, ec);
            }
        }
    }
    pandex::AzzeraGlobali();
    std::lock_guard<std::mutex> blocco(accesso);
    esito.latenze.insert(esito.latenze.end(), latenze.begin(), latenze.end());
    esito.registrate.insert(esito.registrate.end(), registrate.begin(), registrate.end());
    esito.errori += errori;
}

Esito Giro(const std::string& host, int clienti, int richieste) {
    Esito esito;
    std::mutex accesso;
    std::vector<std::thread> fili;
    const auto inizio = Orologio::now();
    for (int i = 0; i < clienti; ++i) {
        // `i` is captured by value because the loop changes it while the threads are starting. The
        // other captures are references to locals that outlive the threads thanks to the joins
        // below.
        fili.emplace_back([&, i] { Cliente(host, i, richieste, esito, accesso); });
    }
    for (auto& f : fili) f.join();
    // Taken before the sort, which is no part of the load and would lower the throughput.
    esito.secondi = Secondi(inizio);
    std::sort(esito.latenze.begin(), esito.latenze.end());
    return esito;
}

// Needs ascending input. The index is p times the size, cut to a whole number: of 7,360 latencies,
// 0.99 gives 7286.4 and so element 7286. The min keeps p = 1 inside the vector, and an empty run
// gives 0.
double Percentile(const std::vector<double>& ordinate, double p) {
    return ordinate.empty() ? 0
                            : ordinate[std::min(ordinate.size() - 1, static_cast<std::size_t>(p * ordinate.size()))];
}

// Numbers unique and without gaps in every series and year; every answered one present.
std::string Coerenza(const fs::path& store, const std::vector<std::string>& registrate) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return "store illeggibile";
    std::set<std::string> presenti;
    // Holds the first problem found and stays empty when the store is consistent; the later checks
    // do not overwrite it.
    std::string problema;
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT serie, esercizio, numero FROM movimenti_extra WHERE azienda = '504' ORDER BY 1, 2, 3",
                       -1, &q, nullptr);
    std::string gruppo;
    long long atteso = 0;
    while (sqlite3_step(q) == SQLITE_ROW) {
        const std::string serie = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
        const std::string esercizio = reinterpret_cast<const char*>(sqlite3_column_text(q, 1));
        const long long numero = sqlite3_column_int64(q, 2);
        // The first number met in a series and year is taken as its start, so a series need not
        // begin at 1. This works in one pass only because the query returns each group together
        // and in order.
        if (serie + esercizio != gruppo) {
            gruppo = serie + esercizio;
            atteso = numero;
        }
        // After 5 and 6 the expected number is 7: an 8 reveals a gap, a second 6 a duplicate.
        if (numero != atteso && problema.empty()) {
            problema = "numerazione con un salto o un doppione in " + serie + " " + esercizio;
        }
        atteso = numero + 1;
        presenti.insert(serie + " " + esercizio + " " + std::to_string(numero));
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
    std::set<std::string> unici(registrate.begin(), registrate.end());
    // The set drops repeated keys, so a smaller size means that two clients were given the same
    // number.
    if (unici.size() != registrate.size() && problema.empty()) problema = "due risposte con lo stesso numero";
    for (const auto& r : registrate) {
        if (!presenti.count(r) && problema.empty()) problema = "registrazione risposta ma assente: " + r;
    }
    return problema;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Giro di carico di pandexd"};
    int clienti = 32;
    int richieste = 200;
    int lente = 100;
    int inattive = 100;
    std::string pandexd = PANDEXD_ESEGUIBILE;
    app.add_option("--clienti", clienti);
    app.add_option("--richieste", richieste, "richieste per cliente");
    app.add_option("--lente", lente);
    app.add_option("--inattive", inattive);
    app.add_option("--pandexd", pandexd, "il pandexd da misurare");
    CLI11_PARSE(app, argc, argv);

    const fs::path cartella = fs::temp_directory_path() / ("bench-carico-" + std::to_string(::getpid()));
    // The process number in the name may have been used before, and a folder left by that earlier
    // run would mix its store with this one.
    fs::remove_all(cartella);
    fs::create_directories(cartella);
    const auto eseguibile = fs::path(pandexd);
    const auto crea =
        std::system((eseguibile.string() + " demo --dati " + (cartella / "dati").string() + " >/dev/null").c_str());
    if (crea != 0) return 1;

    zefa::test::PandexdFiglio host(
        {eseguibile, cartella / "dati", {}, cartella / "pandexd.log", std::chrono::seconds(30)});
    // Both runs use the same host and store, one after the other. Each cycle has three
    // registrations, so the defaults ask for 32 x 30 = 960 a run, and the second starts on a store
    // already grown by the first.
    const Esito base = Giro(host.Indirizzo(), clienti, richieste);
    Esito sotto;
    {
        // The block sets the lifetime: all the connections are opened before the second run starts
        // and closed before the host is stopped.
        Molestatori molestatori(host.Porta(), lente, inattive);
        sotto = Giro(host.Indirizzo(), clienti, richieste);
    }
    // Stopped before Coerenza opens the store, so that the check reads a file the host is no
    // longer writing.
    host.Ferma();

    std::vector<std::string> tutte = base.registrate;
    tutte.insert(tutte.end(), sotto.registrate.begin(), sotto.registrate.end());
    const std::string problema = Coerenza(cartella / "dati" / "pandexd.sqlite", tutte);

    // Every figure beside the same run without the slow and idle connections.
    const auto riga = [](const char* nome, double valore, const char* unita, double riferimento, const char* obiettivo,
                         int decimali = 1) {
        StampaCifra(nome, valore, unita, "senza_connessioni_lente", riferimento, obiettivo, decimali);
    };
    // Counts every timed call, failed ones and downloads included, and not the steps of the mix.
    const double n = static_cast<double>(sotto.latenze.size());
    riga("host.carico_richieste_al_secondo", n / sotto.secondi, "req/s", base.latenze.size() / base.secondi, "-");
    riga("host.carico_latenza_mediana", Percentile(sotto.latenze, 0.5), "ms", Percentile(base.latenze, 0.5), "-");
    riga("host.carico_latenza_p99", Percentile(sotto.latenze, 0.99), "ms", Percentile(base.latenze, 0.99), "-");
    riga("host.carico_errori", sotto.errori, "", base.errori, "0", 0);
    std::printf("host.carico_coerenza: %s (%zu registrazioni risposte)\n", problema.empty() ? "ok" : problema.c_str(),
                tutte.size());
    fs::remove_all(cartella);
    // The exit status depends on consistency and on errors in either run; slow figures alone do
    // not make it fail.
    return problema.empty() && sotto.errori == 0 && base.errori == 0 ? 0 : 1;
}
