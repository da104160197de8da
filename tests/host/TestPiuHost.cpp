// Two pandexd processes on one PostgreSQL store: 32 clients register over both at once, one
// host is killed with SIGKILL in the middle and started again. Nothing answered is lost, the
// numbers stay unique and without gaps across the processes, and the other host kept serving.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "HostSuPostgres.h"

namespace zefa::test::host {
namespace {

using namespace std::chrono_literals;

// One host's address as its clients see it: a new one after each restart.
class IndirizzoHost {
public:
    void Imposta(std::string indirizzo) {
        {
            std::lock_guard g(mutex_);
            indirizzo_ = std::move(indirizzo);
            ++generazione_;
        }
        cambiato_.notify_all();
    }
    std::pair<std::string, int> Attuale() const {
        std::lock_guard g(mutex_);
        return {indirizzo_, generazione_};
    }
    // Waits for an address newer than `generazione` (or for `fine`), within a bound.
    void AttendiDopo(int generazione, const std::atomic<bool>& fine) const {
        std::unique_lock g(mutex_);
        cambiato_.wait_for(g, 120s, [&] { return generazione_ > generazione || fine; });
    }
    void Sveglia() { cambiato_.notify_all(); }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cambiato_;
    std::string indirizzo_;
    int generazione_ = 0;
};

TEST(HostPiuProcessi, DueHostTrentaduClientEUnoUccisoConSigkill) {
    ZEFA_SERVER_POSTGRES_O_SALTA(server);
    CartellaTemporanea cartella("zefa-piu-host");
    DatabasePostgres db(*server, "pandexd_piu_host");
    std::string errore;
    ASSERT_TRUE(CreaDemo(db, cartella.Percorso(), &errore)) << errore;
    const std::vector<std::string> opzioni{"--thread", "32"};
    auto hostA = AvviaHostSu(db, cartella / "a", opzioni);
    auto hostB = AvviaHostSu(db, cartella / "b", opzioni);
    IndirizzoHost indirizzoA;
    indirizzoA.Imposta(hostA->Indirizzo());
    const std::string indirizzoB = hostB->Indirizzo();

    const int anno = AnnoCorrente();
    constexpr int Client = 32;
    std::atomic<bool> fine{false};
    std::atomic<int> rispostaA{0}, rispostaB{0}, erroriB{0};
    std::mutex mutex;
    std::vector<Registrata> risposte;
    std::string primoErroreB;
    std::vector<std::thread> client;
    for (int t = 0; t < Client; ++t) {
        client.emplace_back([&, t] {
            const bool suA = t % 2 == 0;
            pandex::Configurazione conf;
            conf.timeoutRisposta = 30;
            pandex::Comunicazione c(conf);
            for (int i = 0; !fine; ++i) {
                auto [indirizzo, generazione] = suA ? indirizzoA.Attuale() : std::make_pair(indirizzoB, 0);
                CampiRegistrazione campi;
                // Both fiscal years at once: each has its own numbering.
                campi.data = std::to_string(i % 2 ? anno + 1 : anno) + "0610";
                campi.scadenza = campi.data;
                campi.descrizione = "C" + std::to_string(t) + "-R" + std::to_string(i);
                Risposta r;
                std::string problema;
                try {
                    c.InviaRichiesta(indirizzo, "VB0002", campi.Array(), r);
                    if (r["TIPOMESSAGGIO"] != "OK") problema = r["MESSAGGIO"];
                } catch (const std::exception& e) {
                    problema = e.what();
                }
                if (problema.empty()) {
                    std::lock_guard g(mutex);
                    risposte.push_back({r["ESERCIZIO"], std::stoll(r["NUMERO"]), campi.descrizione});
                    ++(suA ? rispostaA : rispostaB);
                } else if (suA) {
                    // Host A is gone: wait for it to come back rather than spin.
                    indirizzoA.AttendiDopo(generazione, fine);
                } else {
                    std::lock_guard g(mutex);
                    if (erroriB++ == 0) primoErroreB = problema;
                }
            }
        });
    }
    auto fermaTutto = [&] {
        fine = true;
        indirizzoA.Sveglia();
        for (auto& th : client) th.join();
    };

    // Both hosts under load, then A killed while its clients are mid-request.
    bool pronti = AttendiFinche([&] { return rispostaA >= 300 && rispostaB >= 300; });
    if (pronti) {
        hostA->Uccidi();
        EXPECT_EQ(hostA->Processo().Attendi(5s), -1);  // killed, not exited
    }
    // B goes on serving while A is down...
    const int bAllaMorte = rispostaB;
    const bool bServe = pronti && AttendiFinche([&] { return rispostaB >= bAllaMorte + 300; });
    // ...and A, started again on the same store, serves its clients once more.
    int aAlRiavvio = 0;
    bool aServe = false;
    if (bServe) {
        hostA = AvviaHostSu(db, cartella / "a", opzioni);
        aAlRiavvio = rispostaA;
        indirizzoA.Imposta(hostA->Indirizzo());
        aServe = AttendiFinche([&] { return rispostaA >= aAlRiavvio + 300; });
    }
    fermaTutto();
    ASSERT_TRUE(pronti) << "A " << rispostaA << ", B " << rispostaB << "\n" << CodaDelFile(cartella / "a/pandexd.log");
    ASSERT_TRUE(bServe) << "B ha smesso di servire: " << primoErroreB;
    ASSERT_TRUE(aServe) << CodaDelFile(cartella / "a/pandexd.log");
    EXPECT_EQ(erroriB, 0) << primoErroreB;

    auto pg = db.Connetti();
    VerificaRegistrate(*pg, risposte);
    // Nothing half-written: each movement came with its scratch entry in one transaction.
    EXPECT_EQ(pg->Valore("SELECT count(*) FROM movimenti_extra m WHERE m.descrizione LIKE 'C%-R%'"
                         " AND NOT EXISTS (SELECT 1 FROM modifiche_in_sospeso s WHERE s.id_movimento = m.id"
                         " AND s.operazione = 'REGISTRAZIONE')"),
              "0");
    EXPECT_EQ(hostB->Ferma(), 0);
}

}  // namespace
}  // namespace zefa::test::host
