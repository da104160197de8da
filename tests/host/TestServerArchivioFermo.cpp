// The database server stopped and started again under load, on a private server: while it is
// away requests fail at once with a clear reason (503), afterwards they succeed again, and the
// same pandexd process goes on without a restart, having lost nothing it answered.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>
#include <thread>

#include "HostSuPostgres.h"

namespace zefa::test::host {
namespace {

using namespace std::chrono_literals;

// One request over plain HTTP: the status and the body, as the wire carried them.
std::pair<int, std::string> Posta(int porta, const std::vector<std::string>& parametri) {
    httplib::Client c("127.0.0.1", porta);
    c.set_read_timeout(60, 0);
    nlohmann::json corpo{{"parametri", parametri}};
    auto r = c.Post("/pandex/v1/programmi/VB0002", corpo.dump(), "application/json");
    if (!r) return {0, httplib::to_string(r.error())};
    return {r->status, r->body};
}

const std::vector<std::string> Ricerca{"504", "EXTRARICERCACONTO", "10", "", "INIZIALE", "", ""};

TEST(HostServerArchivio, FermatoERiavviatoSottoCaricoSenzaRiavviarePandexd) {
    ServerPostgresPrivato privato;
    CartellaTemporanea cartella("zefa-archivio-fermo");
    DatabasePostgres db(privato.Server(), "pandexd_fermo");
    std::string errore;
    ASSERT_TRUE(CreaDemo(db, cartella.Percorso(), &errore)) << errore;
    auto host = AvviaHostSu(db, cartella.Percorso(), {"--thread", "16"});

    const int anno = AnnoCorrente();
    std::atomic<bool> fine{false};
    std::atomic<int> riuscite{0}, fallite{0};
    std::mutex mutex;
    std::vector<Registrata> risposte;
    std::vector<std::string> motivi;
    std::vector<std::thread> client;
    for (int t = 0; t < 8; ++t) {
        client.emplace_back([&, t] {
            pandex::Configurazione conf;
            conf.timeoutRisposta = 60;
            pandex::Comunicazione c(conf);
            for (int i = 0; !fine; ++i) {
                CampiRegistrazione campi;
                campi.data = std::to_string(anno) + "0610";
                campi.scadenza = campi.data;
                campi.descrizione = "F" + std::to_string(t) + "-R" + std::to_string(i);
                Risposta r;
                try {
                    // Reads too, so that the read connections meet the server's absence.
                    if (i % 3 == 2) {
                        c.InviaRichiesta(host->Indirizzo(), "VB0002", Ricerca, r);
                        if (r["TIPOMESSAGGIO"] == "OK") ++riuscite;
                        continue;
                    }
                    c.InviaRichiesta(host->Indirizzo(), "VB0002", campi.Array(), r);
                    if (r["TIPOMESSAGGIO"] != "OK") throw std::runtime_error(r["MESSAGGIO"]);
                    std::lock_guard g(mutex);
                    risposte.push_back({r["ESERCIZIO"], std::stoll(r["NUMERO"]), campi.descrizione});
                    ++riuscite;
                } catch (const std::exception& e) {
                    std::lock_guard g(mutex);
                    ++fallite;
                    if (motivi.size() < 5) motivi.emplace_back(e.what());
                    // Waiting for the server: the client's own pause, not the test's.
                    std::this_thread::sleep_for(5ms);
                }
            }
        });
    }
    auto fermaTutto = [&] {
        fine = true;
        for (auto& th : client) th.join();
    };

    const bool sottoCarico = AttendiFinche([&] { return riuscite >= 200; });
    EXPECT_EQ(fallite, 0);
    privato.Ferma();
    // While it is away: refused with the reason, both writes and reads, and quickly.
    const int falliteAllArresto = fallite;
    const bool rifiutate = AttendiFinche([&] { return fallite >= falliteAllArresto + 50; });
    for (const auto& parametri : {CampiRegistrazione{}.Array(), Ricerca}) {
        auto [stato, corpo] = Posta(host->Porta(), parametri);
        EXPECT_EQ(stato, 503) << corpo;
        EXPECT_NE(corpo.find("Archivio non raggiungibile"), std::string::npos) << corpo;
    }
    privato.Avvia();
    const int riusciteAlRitorno = riuscite;
    const bool diNuovo = AttendiFinche([&] { return riuscite >= riusciteAlRitorno + 300; });
    fermaTutto();
    ASSERT_TRUE(sottoCarico) << CodaDelFile(cartella / "pandexd.log");
    ASSERT_TRUE(rifiutate) << CodaDelFile(cartella / "pandexd.log");
    ASSERT_TRUE(diNuovo) << (motivi.empty() ? "" : motivi.back()) << "\n" << CodaDelFile(cartella / "pandexd.log");
    EXPECT_FALSE(host->Processo().Terminato());

    // Once back, every request succeeds: a broken connection of the pool costs no later
    // request (each kind is given a few tries first to meet its broken connections).
    for (const auto& parametri : {CampiRegistrazione{}.Array(), Ricerca}) {
        int tentativi = 0;
        while (Posta(host->Porta(), parametri).first != 200 && tentativi < 40) ++tentativi;
        for (int i = 0; i < 40; ++i) {
            auto [stato, corpo] = Posta(host->Porta(), parametri);
            ASSERT_EQ(stato, 200) << corpo;
        }
    }

    // The client saw the reason in the refusals it got.
    {
        std::lock_guard g(mutex);
        ASSERT_FALSE(motivi.empty());
        bool conMotivo = false;
        for (const std::string& m : motivi) conMotivo |= m.find("Archivio non raggiungibile") != std::string::npos;
        EXPECT_TRUE(conMotivo) << motivi.front();
    }
    auto pg = db.Connetti();
    VerificaRegistrate(*pg, risposte);
    EXPECT_EQ(host->Ferma(), 0);
}

}  // namespace
}  // namespace zefa::test::host
