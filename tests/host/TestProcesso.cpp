// The real pandexd binary as a child process: start-up, graceful stop, the demo command,
// and durability when it is killed with SIGKILL in the middle of registrations.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "store/Sql.h"
#include "SupportoHost.h"
#include "support/AvviaPandexd.h"

namespace zefa::test::host {
namespace {

// Drives pandexd from outside, through sockets, signals, exit status and its output file, against
// a store that SetUp has filled and closed first. Avvia starts a host serving that store, while
// Comando builds argument lists for runs expected to end on their own. Where stored data matters,
// the test opens Magazzino directly on the same folder and compares it with what clients were
// told. Processo().Attendi tells an orderly exit (0) or a refusal (1) from death by a signal (-1).
class HostBinario : public ::testing::Test {
protected:
    CartellaTemporanea cartella;
    // Built from cartella, so cartella has to stay declared above it: members are initialised in
    // declaration order.
    std::filesystem::path dati = cartella / "dati";
    std::filesystem::path errori = cartella / "errori.txt";

    void SetUp() override {
        // Local on purpose: the test's own handle on the store is gone when SetUp returns, before
        // a host opens the same folder.
        pandexd::Magazzino m(dati);
        PreparaArchivio(m);
    }
    // Serving the prepared store: listening when it returns.
    std::unique_ptr<PandexdFiglio> Avvia() {
        PandexdFiglio::Opzioni o;
        o.dati = dati;
        // The host's output lands in errori, the file that the assertions print on failure and
        // search for log lines.
        o.fileLog = errori;
        return std::make_unique<PandexdFiglio>(o);
    }
    // Run with these arguments only, as from a shell.
    static std::vector<std::string> Comando(std::vector<std::string> argomenti) {
        // The executable goes in front as argv[0], so {"demo", "--dati", x} becomes {path, "demo",
        // "--dati", x}.
        argomenti.insert(argomenti.begin(), EseguibilePandexdPredefinito().string());
        return argomenti;
    }
};

TEST_F(HostBinario, ArrestoOrdinatoConSigterm) {
    auto p = Avvia();
    const int porta = p->Porta();
    ASSERT_GT(porta, 0) << LeggiFile(errori);
    // One answered request before the signal gives the log a request line to be checked next to
    // the stop message.
    Risposta r = Chiedi("127.0.0.1:" + std::to_string(porta), {"504", "EXTRAMASTRI", "", ""});
    EXPECT_EQ(r.righe.size(), 18u);
    AzzeraClientPredefinito();
    p->Processo().Segnale(SIGTERM);
    EXPECT_EQ(p->Processo().Attendi(std::chrono::seconds(10)), 0);
    // Read only after the process has ended, when it can write nothing more.
    std::string log = LeggiFile(errori);
    EXPECT_NE(log.find("arrestato"), std::string::npos) << log;
    EXPECT_NE(log.find("VB0002 EXTRAMASTRI 200 OK"), std::string::npos) << log;
}

// Two hundred unfinished connections must not hold up the stop: one hundred send nothing, one
// hundred stop in the middle of a body. The host still has to leave with 0 within five seconds.
TEST_F(HostBinario, ArrestoRapidoConConnessioniLenteEInattiveAperte) {
    auto p = Avvia();
    const int porta = p->Porta();
    ASSERT_GT(porta, 0) << LeggiFile(errori);
    std::vector<std::unique_ptr<Presa>> aperte;
    for (int i = 0; i < 100; ++i) aperte.push_back(std::make_unique<Presa>(porta, "127.0.0.2"));
    for (int i = 0; i < 100; ++i) {
        aperte.push_back(std::make_unique<Presa>(porta, "127.0.0.3"));
        // Announces 90 bytes of body and sends one, so the host is left waiting for the other 89.
        ASSERT_TRUE(aperte.back()->Invia(
            "POST /pandex/v1/programmi/VB0002 HTTP/1.1\r\nHost: x\r\nContent-Length: 90\r\n\r\n{"));
    }
    // A kept-alive connection that has been answered, idle at the stop.
    Presa servita(porta);
    servita.Invia("GET /pandex/v1/stato HTTP/1.1\r\nHost: x\r\n\r\n");
    // Reading the answer first makes this connection idle after use, a different state from the
    // silent ones above, which never sent a request.
    ASSERT_EQ(servita.LeggiRisposte(1, std::chrono::seconds(15)).size(), 1u);
    p->Processo().Segnale(SIGTERM);
    EXPECT_EQ(p->Processo().Attendi(std::chrono::seconds(5)), 0);
    EXPECT_NE(LeggiFile(errori).find("arrestato"), std::string::npos) << LeggiFile(errori);
    EXPECT_TRUE(servita.AttendiChiusura(std::chrono::seconds(1)));
}

// A host does not outlive the test process that started it, however that process ends (a
// crash, the test runner's SIGKILL at a timeout).
TEST_F(HostBinario, UnPandexdAvviatoFinisceConIlProcessoCheLoHaAvviato) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);  // the orphaned host comes to this process
    // Carries the host's pid from the forked process to this one, which could not otherwise know
    // its grandchild.
    int canale[2];
    ASSERT_EQ(::pipe(canale), 0);
    const pid_t prova = ::fork();
    ASSERT_GE(prova, 0);
    if (prova == 0) {
        // The test process that dies: starts the host, says its pid, waits to be killed.
        ::close(canale[0]);
        try {
            auto host = Avvia();
            const pid_t pid = host->Pid();
            // After a complete write the process sleeps in pause() with its host alive, until the
            // SIGKILL below. A failed start or write falls through to _exit, which skips the test
            // runner's own cleanup in this copy of the process.
            if (::write(canale[1], &pid, sizeof pid) == static_cast<ssize_t>(sizeof pid)) ::pause();
        } catch (...) {
        }
        ::_exit(1);
    }
    ::close(canale[1]);
    pid_t host = 0;
    // This process has closed its own write end, so a child that dies without writing gives end of
    // file here instead of a read that blocks for good.
    const bool letto = ::read(canale[0], &host, sizeof host) == static_cast<ssize_t>(sizeof host);
    ::close(canale[0]);
    ::kill(prova, SIGKILL);
    ::waitpid(prova, nullptr, 0);
    // Checked only after the child has been killed and collected, so a failure here does not leave
    // it behind.
    ASSERT_TRUE(letto) << LeggiFile(errori);

    int stato = 0;
    pid_t finito = 0;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // waitpid with WNOHANG gives 0 while the host runs and its pid once it has ended. It can be
    // waited for here only because the subreaper setting made this process its new parent.
    while ((finito = ::waitpid(host, &stato, WNOHANG)) == 0 && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A host that outlived the limit is removed here, but finito stays 0, so the assertion below
    // still fails.
    if (finito == 0) {
        ::kill(host, SIGKILL);
        ::waitpid(host, nullptr, 0);
    }
    ASSERT_EQ(finito, host) << "pandexd è sopravvissuto al processo che lo aveva avviato";
    // The host has to die by SIGKILL as well: an ordinary exit or another signal does not pass.
    EXPECT_TRUE(WIFSIGNALED(stato) && WTERMSIG(stato) == SIGKILL) << stato;
}

TEST_F(HostBinario, RifiutaUnIndirizzoNonLocaleSenzaToken) {
    // The store is ready and port 0 lets the system choose a free one, which leaves the open
    // address without a token as the reason to refuse. The output has to name the token.
    ProcessoFiglio p(Comando({"--dati", dati.string(), "--indirizzo", "0.0.0.0", "--porta", "0"}), errori);
    EXPECT_EQ(p.Attendi(std::chrono::seconds(10)), 1);
    EXPECT_NE(LeggiFile(errori).find("token"), std::string::npos) << LeggiFile(errori);
}

// Three runs on one folder: the first creates the store (0), the second finds it and refuses (1),
// the third may replace it because of --sovrascrivi (0).
TEST_F(HostBinario, DemoCreaUnArchivioNuovoESoloSeRichiesto) {
    auto cartellaDemo = cartella / "demo";
    EXPECT_EQ(
        ProcessoFiglio(Comando({"demo", "--dati", cartellaDemo.string()}), errori).Attendi(std::chrono::seconds(20)),
        0);
    {
        // Kept in a block of its own so that this handle is closed before the next two runs work
        // on the same folder.
        pandexd::Magazzino m(cartellaDemo);
        EXPECT_GE(ContaRighe(m, "conti"), 190);
        EXPECT_LE(ContaRighe(m, "conti"), 220);
        EXPECT_EQ(ContaRighe(m, "mastri"), 17);
        std::int64_t esclusi = m.Leggi([](pandexd::Connessione& db) {
            auto q = db.Prepara("SELECT count(*) FROM conti WHERE utilizzabile = 0");
            q.Passo();
            return q.Intero(0);
        });
        EXPECT_GE(esclusi, 3);
        EXPECT_LE(esclusi, 20);
    }
    EXPECT_EQ(
        ProcessoFiglio(Comando({"demo", "--dati", cartellaDemo.string()}), errori).Attendi(std::chrono::seconds(20)),
        1);
    EXPECT_EQ(ProcessoFiglio(Comando({"demo", "--dati", cartellaDemo.string(), "--sovrascrivi"}), errori)
                  .Attendi(std::chrono::seconds(20)),
              0);
}

// What a client was told about one registration: year and number find it again in the store, the
// other two fields are compared with what was saved.
struct Risposto {
    std::string esercizio;
    std::int64_t numero;
    std::string descrizione;
    std::string intero;
};

// Three rounds on the same store, each with eight clients and a SIGKILL once 200 answers are in,
// so later rounds also start from a store whose host was killed.
TEST_F(HostBinario, UccisoConSigkillNonPerdeNullaDiCioCheHaRisposto) {
    std::vector<Risposto> risposti;
    std::mutex mutex;
    for (int giro = 0; giro < 3; ++giro) {
        auto p = Avvia();
        const int porta = p->Porta();
        ASSERT_GT(porta, 0) << LeggiFile(errori);
        std::string indirizzo = "127.0.0.1:" + std::to_string(porta);
        std::atomic<int> fatte{0};
        std::vector<std::thread> client;
        for (int t = 0; t < 8; ++t) {
            client.emplace_back([&, t] {
                pandex::Configurazione conf;
                conf.timeoutRisposta = 10;
                pandex::Comunicazione c(conf);
                // No counter ends this loop: a client leaves when its request throws or the answer
                // is not OK, which the kill brings about.
                for (int i = 0;; ++i) {
                    CampiRegistrazione campi;
                    // Odd i goes to 2027 and even i to 2026, so two numberings advance side by
                    // side.
                    campi.data = (i % 2) ? "20270610" : "20260610";
                    campi.scadenza = campi.data;
                    campi.descrizione =
                        "G" + std::to_string(giro) + "-C" + std::to_string(t) + "-R" + std::to_string(i);
                    // The amount follows from i, so a mix-up between movements shows: i = 6 sends
                    // "7", expected back as 7 * 100 + 50 = 750.
                    campi.intero = std::to_string(i + 1);
                    Risposta r;
                    try {
                        c.InviaRichiesta(indirizzo, "VB0002", campi.Array(), r);
                    } catch (const std::exception&) {
                        return;  // the host is gone
                    }
                    if (r["TIPOMESSAGGIO"] != "OK") return;
                    std::lock_guard g(mutex);
                    // Recorded only once an OK has arrived. A request cut off by the kill is left
                    // out, since it may or may not have been stored.
                    risposti.push_back({r["ESERCIZIO"], std::stoll(r["NUMERO"]), campi.descrizione, campi.intero});
                    ++fatte;
                }
            });
        }
        // Bounded: a host that stops answering fails the test instead of hanging it.
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (fatte < 200 && std::chrono::steady_clock::now() < limite) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Has to come before the joins: the clients stop when the host stops answering, so joining
        // first could wait forever.
        p->Processo().Segnale(SIGKILL);
        for (auto& th : client) th.join();
        EXPECT_EQ(p->Processo().Attendi(std::chrono::seconds(5)), -1);  // killed, not exited
    }
    // Three rounds of at least 200. A round that ran into its time limit with fewer answers can
    // show up here.
    ASSERT_GE(risposti.size(), 600u);

    // Started again, it finds everything it answered.
    auto p = Avvia();
    ASSERT_GT(p->Porta(), 0) << LeggiFile(errori);
    pandexd::Magazzino m(dati);
    for (const Risposto& r : risposti) {
        auto salvato = LeggiMovimento(m, "G1", r.esercizio, r.numero);
        ASSERT_TRUE(salvato) << r.descrizione;
        EXPECT_EQ(salvato->descrizione, r.descrizione);
        EXPECT_EQ(salvato->importo, std::stoll(r.intero) * 100 + 50);
    }
    // Nothing half-written: the file is sound, each movement came with its scratch entry in
    // the same transaction, and the counters agree with the numbers stored (no gaps).
    m.Leggi([&](pandexd::Connessione& db) {
        auto q = db.Prepara("PRAGMA integrity_check");
        ASSERT_TRUE(q.Passo());
        EXPECT_EQ(q.Testo(0), "ok");
        auto coppie = db.Prepara(
            "SELECT count(*) FROM movimenti_extra m WHERE m.descrizione LIKE 'G%-C%-R%'"
            " AND NOT EXISTS (SELECT 1 FROM modifiche_in_sospeso s WHERE s.id_movimento = m.id"
            "                 AND s.operazione = 'REGISTRAZIONE')");
        coppie.Passo();
        EXPECT_EQ(coppie.Intero(0), 0);
        // One row per fiscal year: the counter's last number, then the highest, the count and the
        // lowest of the numbers stored.
        auto buchi = db.Prepara(
            "SELECT n.esercizio, n.ultimo_numero, max(m.numero), count(m.numero), min(m.numero) FROM numeratori n"
            " JOIN movimenti_extra m ON m.azienda = n.azienda AND m.serie = n.serie AND m.esercizio = n.esercizio"
            " GROUP BY n.esercizio, n.ultimo_numero");
        int gruppi = 0;
        while (buchi.Passo()) {
            ++gruppi;
            EXPECT_EQ(buchi.Intero(1), buchi.Intero(2)) << buchi.Testo(0);
            // Without gaps the span equals the count: 5 to 9 gives 9 - 5 + 1 = 5 rows, and losing
            // 7 would leave 4. Using the minimum avoids assuming that a series starts at 1.
            EXPECT_EQ(buchi.Intero(2) - buchi.Intero(4) + 1, buchi.Intero(3)) << buchi.Testo(0);
        }
        // One group for each of the two years. It also keeps the loop from passing merely because
        // the join returned nothing.
        EXPECT_EQ(gruppi, 2);
    });
}

}  // namespace
}  // namespace zefa::test::host
