// Many clients registering at once: no number given twice, none skipped, every answered
// registration in the store with its own values. And the short programs, answered on the
// network thread: which requests are, the same replies, and never held up by busy workers.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "SupportoHost.h"

namespace zefa::test::host {
namespace {

// One accepted registration as a client saw it: the key the host assigned, with the description
// that client had sent. The main thread later looks the key up in the store and compares the
// description.
struct Registrata {
    std::string serie, esercizio;
    std::int64_t numero;
    std::string descrizione;
};

// Each client thread writes only its own slot of `risposte`, whose outer vector is sized
// beforehand and never grows, so no lock is needed. The main thread reads the slots only after
// joining every client.
TEST(HostConcorrenza, SediciClientPerDuecentoRegistrazioni) {
    constexpr int NumeroClient = 16;
    constexpr int PerClient = 200;
    // As many workers as clients, so that all sixteen can have a registration in progress at the
    // same moment.
    HostProva h([](pandexd::Configurazione& c) { c.thread = NumeroClient; });
    std::vector<std::vector<Registrata>> risposte(NumeroClient);
    std::atomic<int> errori{0};
    std::vector<std::thread> client;
    for (int t = 0; t < NumeroClient; ++t) {
        client.emplace_back([&, t] {
            pandex::Comunicazione c{pandex::Configurazione{}};
            for (int i = 0; i < PerClient; ++i) {
                CampiRegistrazione campi;
                // Two fiscal years at once: each has its own numbering.
                campi.data = (i % 2) ? "20270610" : "20260610";
                // The default due date, 30 April 2026, would fall before both registration dates.
                campi.scadenza = campi.data;
                // Unique to each registration: client 3's request 17 sends "C3-R17". If two
                // concurrent requests swapped their values, the comparison with the store would
                // show it.
                campi.descrizione = "C" + std::to_string(t) + "-R" + std::to_string(i);
                // Never zero and never repeated, since i stays below 1000: client 2's request 5
                // sends 2006.
                campi.intero = std::to_string(t * 1000 + i + 1);
                Risposta r;
                try {
                    c.InviaRichiesta(h.Indirizzo(), "VB0002", campi.Array(), r);
                } catch (const std::exception&) {
                    // An exception leaving a thread's function would end the whole test program,
                    // so it is counted here and judged after the joins.
                    ++errori;
                    continue;
                }
                if (r["TIPOMESSAGGIO"] != "OK") {
                    ++errori;
                    // A refused request is not recorded, so its reply's number is never parsed and
                    // never looked up in the store.
                    continue;
                }
                risposte[t].push_back({r["SERIE"], r["ESERCIZIO"], std::stoll(r["NUMERO"]), campi.descrizione});
            }
        });
    }
    for (auto& th : client) th.join();
    // The totals below assume that every request succeeded, so a single error ends the test here.
    ASSERT_EQ(errori, 0);

    // Numbers grouped by series and year. The set refuses a repeated number, which exposes
    // duplicates, and keeps the rest sorted, so its first and last elements are the lowest and
    // highest given.
    std::map<std::pair<std::string, std::string>, std::set<std::int64_t>> numeri;
    std::size_t totale = 0;
    for (const auto& elenco : risposte) {
        for (const Registrata& r : elenco) {
            auto& insieme = numeri[std::make_pair(r.serie, r.esercizio)];
            EXPECT_TRUE(insieme.insert(r.numero).second)
                << "numero dato due volte: " << r.serie << " " << r.esercizio << " " << r.numero;
            // Read straight from the host's store in this process, not through a client, so it
            // checks what was saved and not what a reply says.
            auto m = LeggiMovimento(h.Archivio(), r.serie, r.esercizio, r.numero);
            ASSERT_TRUE(m) << r.numero;
            EXPECT_EQ(m->descrizione, r.descrizione);
            ++totale;
        }
    }
    EXPECT_EQ(totale, static_cast<std::size_t>(NumeroClient * PerClient));
    // Per series and year: contiguous, right after the demo's movements.
    ASSERT_EQ(numeri.size(), 2u);
    const auto& n026 = numeri.at(std::make_pair(std::string("G1"), std::string("026")));
    const auto& n027 = numeri.at(std::make_pair(std::string("G1"), std::string("027")));
    // Odd and even requests alternate between the years, so each year gets half: 16 × 200 / 2 =
    // 1600.
    EXPECT_EQ(n026.size(), static_cast<std::size_t>(NumeroClient * PerClient / 2));
    EXPECT_EQ(*n026.begin(), 40005);
    // The demo data ends at 40004 in 026, so the range must be 40005 to 41604. With 1600 distinct
    // numbers between those two ends there is no room for a gap. Year 027 holds one demo movement,
    // hence 40002 to 41601.
    EXPECT_EQ(*n026.rbegin(), 40005 + static_cast<std::int64_t>(n026.size()) - 1);
    EXPECT_EQ(*n027.begin(), 40002);
    EXPECT_EQ(*n027.rbegin(), 40002 + static_cast<std::int64_t>(n027.size()) - 1);
    // The five demo movements plus 3200 registrations make 3205 rows.
    EXPECT_EQ(ContaRighe(h.Archivio(), "movimenti_extra"), 5 + NumeroClient * PerClient);
}

// One reader repeats the same account search while four writers register and modify movements. The
// search must return its 40 rows every time, whatever the writers have in progress.
TEST(HostConcorrenza, LettureEScrittureInsiemeVedonoSempreUnoStatoIntero) {
    HostProva h([](pandexd::Configurazione& c) { c.thread = 8; });
    std::atomic<bool> fine{false};
    std::atomic<int> problemi{0};
    std::thread lettore([&] {
        pandex::Comunicazione c{pandex::Configurazione{}};
        while (!fine) {
            Risposta r;
            c.InviaRichiesta(h.Indirizzo(), "VB0002", {"504", "EXTRARICERCACONTO", "10", "", "INIZIALE", "", ""}, r);
            if (r.righe.size() != 40u) ++problemi;
        }
    });
    std::vector<std::thread> scrittori;
    for (int t = 0; t < 4; ++t) {
        scrittori.emplace_back([&] {
            pandex::Comunicazione c{pandex::Configurazione{}};
            for (int i = 0; i < 50; ++i) {
                Risposta r;
                c.InviaRichiesta(h.Indirizzo(), "VB0002", CampiRegistrazione{}.Array(), r);
                if (r["TIPOMESSAGGIO"] != "OK") ++problemi;
                Risposta m;
                CampiModifica mod;
                // Aims the change at the movement just registered. Its default date, 15 March
                // 2026, puts it in year 026, which together with series G1 is what CampiModifica
                // already names.
                mod.numero = r["NUMERO"];
                mod.data = (i % 2) ? "20270105" : "20260105";  // every other one changes registration
                c.InviaRichiesta(h.Indirizzo(), "VB0002", mod.Array(), m);
                if (m["TIPOMESSAGGIO"] != "OK") ++problemi;
            }
        });
    }
    for (auto& s : scrittori) s.join();
    // Set only once the writers have finished, so the reader overlaps all their work, and before
    // joining the reader, whose loop would otherwise never end.
    fine = true;
    lettore.join();
    EXPECT_EQ(problemi, 0);
    // Four writers of 50 registrations add 200 rows. The modifications add none, even those that
    // move a movement to the other year.
    EXPECT_EQ(ContaRighe(h.Archivio(), "movimenti_extra"), 5 + 200);
}

// ---------------------------------------------------------------- short programs

using namespace std::chrono_literals;

// Builds the raw bytes of a request. The length counts the body's bytes, and no header asks to
// close the connection, so several requests can be joined and sent on one connection.
std::string Post(const std::string& percorso, const std::string& corpo) {
    return "POST " + percorso + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(corpo.size()) + "\r\n\r\n" + corpo;
}

// The body carries only the parameters; the program is named in the path, so this also serves
// requests to programs other than VB0002.
std::string CorpoVB0002(const std::vector<std::string>& parametri) {
    return nlohmann::json({{"parametri", parametri}}).dump();
}

// A request for calling the host's handlers directly, without a connection, which is why the
// target has to be parsed here. The check is an EXPECT because a fatal gtest assertion cannot be
// used in a function that returns a value.
pandexd::RichiestaHttp Richiesta(std::string metodo, std::string destinazione, std::string corpo = "") {
    pandexd::RichiestaHttp r;
    r.metodo = std::move(metodo);
    r.destinazione = std::move(destinazione);
    r.corpo = std::move(corpo);
    EXPECT_TRUE(r.LeggiDestinazione());
    return r;
}

// GestisciSubito returns a reply when the request can be answered at once, and nothing when it
// must go to a worker. Malformed and unknown requests belong to the first group: their refusal is
// immediate too.
TEST(HostConcorrenza, SoloLeChiamateBreviSonoRisposteSulFiloDiRete) {
    HostProva h;
    struct Caso {
        std::string nome, metodo, destinazione, corpo;
        bool subito;
    };
    const std::string vb = "/pandex/v1/programmi/VB0002";
    const std::vector<Caso> casi = {
        {"stato", "GET", "/pandex/v1/stato", "", true},
        {"controllo del conto", "POST", vb, CorpoVB0002({"504", "EXTRACONTROLLACODICE", "1000003", "", ""}), true},
        {"conto inesistente", "POST", vb, CorpoVB0002({"504", "EXTRACONTROLLACODICE", "9900001", "", ""}), true},
        {"mastri", "POST", vb, CorpoVB0002({"504", "EXTRAMASTRI", "", ""}), true},
        {"mastri banca", "POST", vb, CorpoVB0002({"504", "EXTRAMASTRI", "BANCA", ""}), true},
        {"lettura di un movimento", "POST", vb, CorpoVB0002({"504", "EXTRALEGGIMODIFICA", "G1", "40001", "026", ""}),
         true},
        {"tipo sconosciuto", "POST", vb, CorpoVB0002({"504", "EXTRANIENTE", ""}), true},
        {"lunghezza sbagliata", "POST", vb, CorpoVB0002({"504", "EXTRAMASTRI", ""}), true},
        {"corpo non valido", "POST", vb, "{\"parametri\": 3}", true},
        {"programma sconosciuto", "POST", "/pandex/v1/programmi/NIENTE", CorpoVB0002({"504", ""}), true},
        {"rotta sconosciuta", "GET", "/pandex/v1/altro", "", true},
        {"ricerca", "POST", vb, CorpoVB0002({"504", "EXTRARICERCACONTO", "10", "", "INIZIALE", "", ""}), false},
        {"completamento", "POST", vb, CorpoVB0002({"504", "EXTRACOMPLETACONTO", "ROS", "", "", ""}), false},
        {"registrazione", "POST", vb, CorpoVB0002(CampiRegistrazione{}.Array()), false},
        {"modifica", "POST", vb, CorpoVB0002(CampiModifica{}.Array()), false},
        {"esportazione", "POST", "/pandex/v1/programmi/DB2CON",
         CorpoVB0002({"504", "EXTRA", "", "", "", "", "EXTRAMOD", ""}), false},
        {"comando", "POST", "/pandex/v1/comandi", "AGGIORNA", false},
        {"file", "GET", "/pandex/v1/file?percorso=x", "", false},
    };
    const std::int64_t movimenti = ContaRighe(h.Archivio(), "movimenti_extra");
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        pandexd::RichiestaHttp r = Richiesta(c.metodo, c.destinazione, c.corpo);
        std::optional<pandexd::RispostaHttp> subito = h.Servitore().GestisciSubito(r);
        ASSERT_EQ(subito.has_value(), c.subito);
        // Besides having nothing to compare, these cases must not reach Gestisci below, which
        // would really run the registration and the modification and change the row count.
        if (!subito) continue;
        // The same reply as on a worker, to the log line's words.
        pandexd::RichiestaHttp copia = Richiesta(c.metodo, c.destinazione, c.corpo);
        const pandexd::RispostaHttp atteso = h.Servitore().Gestisci(copia);
        EXPECT_EQ(subito->stato, atteso.stato);
        EXPECT_EQ(subito->tipo, atteso.tipo);
        EXPECT_EQ(subito->corpo, atteso.corpo);
        EXPECT_EQ(subito->programma, atteso.programma);
        EXPECT_EQ(subito->tipoMessaggio, atteso.tipoMessaggio);
        EXPECT_EQ(subito->esito, atteso.esito);
    }
    // Nothing that writes ran on the way.
    EXPECT_EQ(ContaRighe(h.Archivio(), "movimenti_extra"), movimenti);
}

// Every worker inside a read of the store that does not end until the test lets it: the short
// programs are still answered, neither waiting for a worker nor for a read connection.
TEST(HostConcorrenza, IProgrammiBreviRispondonoConOgniLavoratoreFermoInUnaLettura) {
    constexpr int Lavoratori = 2;
    constexpr auto Limite = 15s;
    HostProva h([](pandexd::Configurazione& c) { c.thread = Lavoratori; });
    std::mutex m;
    std::condition_variable cambiato;
    int dentro = 0;
    bool rilascia = false;
    h.Servitore().Programmi().Registra("FERMO", [&](const pandexd::Parametri&, pandexd::ContestoProgramma& c) {
        // The wait happens inside Leggi's callback, so each held request keeps its read of the
        // store open as well as its worker.
        return c.magazzino.Leggi([&](pandexd::Connessione&) {
            std::unique_lock g(m);
            ++dentro;
            cambiato.notify_all();
            // Waiting releases the mutex, which lets the second worker enter and count itself, and
            // lets the test thread look at the count.
            cambiato.wait(g, [&] { return rilascia; });
            return pandexd::RispostaProgramma::Xml("<RISPOSTA/>", "OK");
        });
    });
    // Declared after the host, so gone before it: the workers are let go whatever happens.
    struct Rilascio {
        std::mutex& m;
        std::condition_variable& c;
        bool& rilascia;
        ~Rilascio() {
            std::lock_guard g(m);
            rilascia = true;
            c.notify_all();
        }
    } rilascio{m, cambiato, rilascia};

    std::vector<std::unique_ptr<Presa>> ferme;
    for (int i = 0; i < Lavoratori; ++i) {
        ferme.push_back(std::make_unique<Presa>(h.Porta()));
        ASSERT_TRUE(ferme.back()->Invia(Post("/pandex/v1/programmi/FERMO", CorpoVB0002({"504", ""}))));
    }
    {
        std::unique_lock g(m);
        // The short requests may go out only when both workers are held; earlier, a free worker
        // could answer them and the test would prove nothing. The time limit turns a missing
        // worker into a failure instead of a hang.
        ASSERT_TRUE(cambiato.wait_for(g, Limite, [&] { return dentro == Lavoratori; }));
    }

    Presa p(h.Porta());
    const std::string vb = "/pandex/v1/programmi/VB0002";
    // Four requests in one send on one connection. HTTP/1.1 replies come back in request order, so
    // the indexes below match the order here.
    ASSERT_TRUE(p.Invia(Post(vb, CorpoVB0002({"504", "EXTRACONTROLLACODICE", "1000003", "", ""})) +
                        Post(vb, CorpoVB0002({"504", "EXTRAMASTRI", "BANCA", ""})) +
                        Post(vb, CorpoVB0002({"504", "EXTRALEGGIMODIFICA", "G1", "40001", "026", ""})) +
                        "GET /pandex/v1/stato HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    const auto risposte = p.LeggiRisposte(4, Limite);
    ASSERT_EQ(risposte.size(), 4u);
    for (const auto& r : risposte) EXPECT_EQ(r.stato, 200);
    EXPECT_NE(risposte[0].corpo.find("<TIPOMESSAGGIO>OK</TIPOMESSAGGIO>"), std::string::npos);
    EXPECT_NE(risposte[1].corpo.find("<TABELLAMASTRI>"), std::string::npos);
    EXPECT_NE(risposte[2].corpo.find("<SERIE>G1</SERIE>"), std::string::npos);
    EXPECT_NE(risposte[3].corpo.find("protocollo"), std::string::npos);
    {
        std::lock_guard g(m);
        EXPECT_EQ(dentro, Lavoratori);  // still held: the answers did not come from a freed worker
        // Released before reading the held replies, which cannot arrive until then. The block ends
        // straight after, because the workers need the mutex to leave their wait.
        rilascia = true;
        cambiato.notify_all();
    }
    for (auto& f : ferme) {
        // The held requests must also finish normally once released, each with its one reply on
        // its own connection.
        const auto r = f->LeggiRisposte(1, Limite);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].stato, 200);
    }
}

}  // namespace
}  // namespace zefa::test::host
