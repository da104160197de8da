// The host's throughput on its shortest program: wrk with 64 kept-alive connections POSTing
// the account check (EXTRACONTROLLACODICE) to the real pandexd on loopback, beside a minimal
// Beast server (ServitoreMinimo.h) answering the same reply on as many threads as pandexd's
// network threads, both measured in the same run in alternating rounds. pandexd's context
// switches per request go to standard error, as the sign of where its time goes.
//
//   bench_wrk [--pandexd PATH] [--giri 5] [--secondi 3] [--connessioni 64] [--thread-wrk 4]
#include <CLI/CLI.hpp>
#include <httplib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "ServitoreMinimo.h"
#include "comune/Misura.h"
#include "comune/Processo.h"
#include "support/AvviaPandexd.h"

namespace {

namespace fs = std::filesystem;
using namespace zefa::bench;

// pandexd's network threads (ThreadRete in host/server/Servitore.cpp).
constexpr int ThreadRete = 2;
const std::string Percorso = "/pandex/v1/programmi/VB0002";
const std::string Corpo = R"({"parametri": ["504", "EXTRACONTROLLACODICE", "1000001", "", ""]})";

struct Giro {
    double richiesteAlSecondo = 0;
    double richieste = 0;
};

// One wrk run; any error, timeout or status other than 2xx ends the benchmark.
Giro Wrk(const fs::path& script, int porta, int connessioni, int thread, int secondi) {
    const Processo p = Esegui(
        {"wrk", "-t", std::to_string(thread), "-c", std::to_string(connessioni), "-d", std::to_string(secondi) + "s",
         "-s", script.string(), "http://127.0.0.1:" + std::to_string(porta) + Percorso},
        "");
    if (!Riuscito(p)) Fallisci("wrk non riuscito (installarlo con bash scripts/installa-dipendenze.sh)");
    if (p.uscita.find("Non-2xx") != std::string::npos || p.uscita.find("Socket errors") != std::string::npos) {
        Fallisci("wrk ha visto errori:\n" + p.uscita);
    }
    std::smatch m, n;
    if (!std::regex_search(p.uscita, m, std::regex(R"(Requests/sec:\s+([0-9.]+))")) ||
        !std::regex_search(p.uscita, n, std::regex(R"(([0-9]+) requests in)"))) {
        Fallisci("uscita di wrk non riconosciuta:\n" + p.uscita);
    }
    return {std::stod(m[1]), std::stod(n[1])};
}

// Voluntary and involuntary context switches of every thread of a process so far.
long long CambiDiContesto(pid_t pid) {
    long long totale = 0;
    std::error_code ec;
    for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(t.path() / "status");
        for (std::string riga; std::getline(in, riga);) {
            if (riga.rfind("voluntary_ctxt_switches:", 0) == 0 || riga.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                totale += std::atoll(riga.substr(riga.find(':') + 1).c_str());
            }
        }
    }
    return totale;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"pandexd sotto wrk, accanto a un servitore Beast minimo"};
    std::string eseguibile = PANDEXD_ESEGUIBILE;
    int giri = 5;
    int secondi = 3;
    int connessioni = 64;
    int threadWrk = 4;
    app.add_option("--pandexd", eseguibile, "il pandexd da misurare");
    app.add_option("--giri", giri);
    app.add_option("--secondi", secondi, "durata di ogni giro di wrk");
    app.add_option("--connessioni", connessioni);
    app.add_option("--thread-wrk", threadWrk);
    CLI11_PARSE(app, argc, argv);

    const fs::path cartella = fs::temp_directory_path() / ("bench-wrk-" + std::to_string(::getpid()));
    fs::remove_all(cartella);
    fs::create_directories(cartella);
    const std::string crea = eseguibile + " demo --dati " + (cartella / "dati").string() + " >/dev/null";
    if (std::system(crea.c_str()) != 0) Fallisci("pandexd demo non riuscito");
    const fs::path script = cartella / "controllacodice.lua";
    std::ofstream(script) << "wrk.method = \"POST\"\n"
                          << "wrk.body = '" << Corpo << "'\n"
                          << "wrk.headers[\"Content-Type\"] = \"application/json\"\n";

    zefa::test::PandexdFiglio::Opzioni o;
    o.eseguibile = eseguibile;
    o.dati = cartella / "dati";
    o.fileLog = cartella / "pandexd.log";
    zefa::test::PandexdFiglio host(o);

    // The reply checked once, and served as it is by the minimal server.
    httplib::Client client("127.0.0.1", host.Porta());
    auto r = client.Post(Percorso, Corpo, "application/json");
    if (!r || r->status != 200 || r->body.find("<TIPOMESSAGGIO>OK</TIPOMESSAGGIO>") == std::string::npos) {
        Fallisci("EXTRACONTROLLACODICE non risponde OK");
    }
    ServitoreMinimo minimo(ThreadRete, r->get_header_value("Content-Type"), r->body);

    long long cambi = 0;
    double richieste = 0;
    const auto mediane =
        MedianeAGiri({1, giri, 1},
                     {[&] {
                          const long long prima = CambiDiContesto(host.Pid());
                          const Giro g = Wrk(script, host.Porta(), connessioni, threadWrk, secondi);
                          cambi += CambiDiContesto(host.Pid()) - prima;
                          richieste += g.richieste;
                          return g.richiesteAlSecondo;
                      },
                      [&] { return Wrk(script, minimo.Porta(), connessioni, threadWrk, secondi).richiesteAlSecondo; }});
    host.Ferma();
    std::fprintf(stderr, "bench_wrk: pandexd %.2f cambi di contesto per richiesta (wrk -t %d -c %d)\n",
                 richieste > 0 ? cambi / richieste : 0.0, threadWrk, connessioni);

    const double rapporto = mediane[1] > 0 ? mediane[0] / mediane[1] : 0;
    char obiettivo[256] = ">= 0.5";
    if (rapporto < 0.5) {
        std::snprintf(obiettivo, sizeof obiettivo,
                      ">= 0.5, missed by %.3f: besides the loopback socket work both servers do, the %d "
                      "network threads run the store read (a read transaction per request) and the log line",
                      0.5 - rapporto, ThreadRete);
    }
    StampaCifra("host.controllacodice_wrk_64", mediane[0], "req/s",
                "beast_minimo_" + std::to_string(ThreadRete) + "_thread", mediane[1], obiettivo);
    fs::remove_all(cartella);
    return 0;
}
