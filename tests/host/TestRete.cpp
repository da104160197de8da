// The host's transport against peers that do not play by the rules, through raw sockets on
// loopback: oversized heads, slow and idle connections, a limit per address, half-closed
// clients, pipelining, ambiguous framing, HTTP versions, the memory that request bodies may
// hold in all; and the files and modes of the store and the
// export area, and the warning for a host reachable without TLS.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "SupportoHost.h"

namespace zefa::test::host {
namespace {

using namespace std::chrono_literals;

constexpr auto Limite = 15s;  // bound of every wait; a passing run takes a fraction of it

// Builds one complete request as raw bytes. `campi` goes in as it stands, so it must hold whole
// field lines, each ending in CR LF. Just POST gets a Content-Type and a Content-Length, the
// length taken from `corpo`; with any other method a non-empty `corpo` would follow without a
// declared length and be read as the start of the next request.
std::string Richiesta(const std::string& metodo, const std::string& percorso, const std::string& corpo = "",
                      const std::string& campi = "") {
    std::string r = metodo + " " + percorso + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + campi;
    if (metodo == "POST")
        r += "Content-Type: application/json\r\nContent-Length: " + std::to_string(corpo.size()) + "\r\n";
    return r + "\r\n" + corpo;
}

// Body of a registration that differs from the others in its description. The tests use the
// description as a marker too: they search the log for it to show that no value of a request ends
// up there.
std::string CorpoRegistrazione(const std::string& descrizione) {
    CampiRegistrazione c;
    c.descrizione = descrizione;
    return nlohmann::json({{"parametri", c.Array()}}).dump();
}

// A request that reads and registers nothing: the tests recognise its answer by the word TABELLA
// and expect the count of movements to stay as it was.
const std::string RichiestaMastri = R"({"parametri": ["504", "EXTRAMASTRI", "", ""]})";

// Counts the rows in the store itself, not through the host's answers. A test takes the count
// before and after, and the difference tells how many registrations really ran, whatever status
// the peers were given.
std::int64_t Movimenti(HostProva& h) { return ContaRighe(h.Archivio(), "movimenti_extra"); }

// ---------------------------------------------------------------- request head

class HostConTokenRete : public ::testing::Test {
protected:
    // Declared before `h`, because members are destroyed in reverse order: the host goes first,
    // and the folder with its token file after it.
    CartellaTemporanea cartella;
    std::string token = "t0k3n-" + std::to_string(std::random_device{}());
    std::unique_ptr<HostProva> h;

    // The temporary stream is closed at the end of its statement, so the token is on disk before
    // the mode is narrowed and the host is built. The lambda holds `file` by reference, which is
    // valid just while SetUp runs.
    void SetUp() override {
        auto file = cartella / "token";
        // The line end is not part of the token: the tests send the token without it and expect
        // 200.
        std::ofstream(file) << token << "\n";
        ::chmod(file.c_str(), 0600);
        h = std::make_unique<HostProva>([&](pandexd::Configurazione& c) { c.fileToken = file; });
    }
};

// None of the three heads carries the token, so a 401 here would mean that the token was looked at
// before the size of the head.
TEST_F(HostConTokenRete, IntestazioneOltreIlLimiteE431PrimaDelToken) {
    std::string molteRighe = "GET /pandex/v1/stato HTTP/1.1\r\nHost: x\r\n";
    // 200 lines of 13 to 15 bytes are less than 3 kB in all, far below the 20000 bytes of the
    // other two cases. What must be refused here is the number of lines, not their size.
    for (int i = 0; i < 200; ++i) molteRighe += "X-Riga-" + std::to_string(i) + ": v\r\n";
    const std::vector<std::pair<std::string, std::string>> casi = {
        {"troppe righe", molteRighe + "\r\n"},
        {"troppi byte", "GET /pandex/v1/stato HTTP/1.1\r\nHost: x\r\nX-Lungo: " + std::string(20000, 'a') + "\r\n\r\n"},
        {"riga di richiesta lunghissima", "GET /pandex/v1/stato?" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n"},
    };
    for (const auto& [nome, testa] : casi) {
        Presa p(h->Porta());
        p.Invia(testa);
        auto r = p.LeggiRisposte(1, Limite);
        ASSERT_EQ(r.size(), 1u) << nome;
        EXPECT_EQ(r[0].stato, 431) << nome;
        EXPECT_TRUE(p.AttendiChiusura(Limite)) << nome;
    }
    // Within the limits, the token is what counts.
    Presa p(h->Porta());
    // The control for the cases above: a short head with the right token gets 200, so the 431 came
    // from the size and not from a host that refuses everyone.
    p.Invia(Richiesta("GET", "/pandex/v1/stato", "", "Authorization: Bearer " + token + "\r\n"));
    auto r = p.LeggiRisposte(1, Limite);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].stato, 200);
}

TEST_F(HostConTokenRete, UnFlussoDiIntestazioniSenzaFineVieneTroncatoSubito) {
    // Field lines without end and without a token: the host must stop reading them after
    // its limit instead of storing them.
    Presa p(h->Porta());
    std::string blocco;
    // 4096 lines of 16 bytes make a block of 64 KiB, so the loop below can send at most 1024
    // blocks.
    for (int i = 0; i < 4096; ++i) blocco += "X-Riga: valore\r\n";
    std::size_t inviati = 0;
    ASSERT_TRUE(p.Invia("GET /pandex/v1/stato HTTP/1.1\r\nHost: x\r\n"));
    while (inviati < 64u * 1024 * 1024 && p.Invia(blocco)) inviati += blocco.size();
    // What is counted is what the local socket accepted, not what the host read, and the kernel's
    // buffers can take a good deal after the host has stopped. Hence a wide bound, half of the 64
    // MiB the loop would send to a host that never stopped reading.
    EXPECT_LT(inviati, 32u * 1024 * 1024);
    EXPECT_TRUE(p.AttendiChiusura(Limite));
    // Still serving.
    Presa q(h->Porta());
    q.Invia(Richiesta("GET", "/pandex/v1/stato", "", "Authorization: Bearer " + token + "\r\n"));
    auto r = q.LeggiRisposte(1, Limite);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].stato, 200);
}

// The refused POST and a good GET go out in one write on one connection. To answer the GET the
// host has to step over exactly the body's declared length; if it left those bytes there, the JSON
// would be taken for the next request line and the second answer would not be 200.
TEST_F(HostConTokenRete, SenzaTokenIlCorpoNonVieneTenutoELaConnessioneResta) {
    const std::int64_t prima = Movimenti(*h);
    Presa p(h->Porta());
    p.Invia(Richiesta("POST", "/pandex/v1/programmi/VB0002", CorpoRegistrazione("SENZA-TOKEN")) +
            Richiesta("GET", "/pandex/v1/stato", "", "Authorization: Bearer " + token + "\r\n"));
    auto r = p.LeggiRisposte(2, Limite);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].stato, 401);
    EXPECT_EQ(r[0].campi["www-authenticate"], "Bearer");
    EXPECT_EQ(r[1].stato, 200);
    EXPECT_EQ(Movimenti(*h), prima);
}

// ---------------------------------------------------------------- slow and idle peers

TEST(HostRete, CentinaiaDiConnessioniLenteEInattiveNonFermanoGliAltri) {
    // With 300 open connections and 4 threads, a host that gave each connection a thread of its
    // own would have none left for the clients below. The limit per address is raised to 1000 so
    // that it plays no part here.
    HostProva h([](pandexd::Configurazione& c) {
        c.thread = 4;
        c.connessioniPerIndirizzo = 1000;
    });
    std::vector<std::unique_ptr<Presa>> altre;
    for (int i = 0; i < 150; ++i) altre.push_back(std::make_unique<Presa>(h.Porta(), "127.0.0.2"));  // idle
    for (int i = 0; i < 100; ++i) {                                                                  // half a head
        altre.push_back(std::make_unique<Presa>(h.Porta(), "127.0.0.3"));
        ASSERT_TRUE(altre.back()->Invia("POST /pandex/v1/programmi/VB0002 HTTP/1.1\r\nHost: x\r\n"));
    }
    for (int i = 0; i < 50; ++i) {  // a head and half a body
        altre.push_back(std::make_unique<Presa>(h.Porta(), "127.0.0.4"));
        ASSERT_TRUE(altre.back()->Invia(
            "POST /pandex/v1/programmi/VB0002 HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{"));
    }
    // The client's bound of 10 seconds turns a starved host into a failed test instead of one that
    // hangs.
    pandex::Configurazione conf;
    conf.timeoutRisposta = 10;
    pandex::Comunicazione client(conf);
    for (int i = 0; i < 20; ++i) {
        Risposta r;
        client.InviaRichiesta(h.Indirizzo(), "VB0002", {"504", "EXTRAMASTRI", "", ""}, r);
        EXPECT_EQ(r.righe.size(), 18u);
    }
    for (int i = 0; i < 10; ++i) {  // each on a new connection
        httplib::Client c("127.0.0.1", h.Porta());
        c.set_read_timeout(10);
        auto r = c.Get("/pandex/v1/stato");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
    }
}

// Each case sends `inizio` once and then `goccia` again and again. As bytes keep coming, a limit
// on idleness alone would not end these connections; the limit of 1 second on the whole request
// must. The third case never begins a request line, so the time has to run during the blank lines
// before it as well.
TEST(HostRete, LaRichiestaInteraHaUnTempoMassimo) {
    HostProva h([](pandexd::Configurazione& c) { c.timeoutRichiesta = 1s; });
    struct Caso {
        std::string nome, inizio, goccia;
    };
    // No case can end by being complete: at one byte every 50 ms the 100000 bytes of the second
    // body would take 5000 seconds, against a wait of 15.
    const std::vector<Caso> casi = {
        {"intestazione", "GET /pandex/v1/stato HTTP/1.1\r\nHost: x\r\nX-Lento: ", "a"},
        {"corpo", "POST /pandex/v1/programmi/VB0002 HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n", " "},
        {"righe vuote prima della richiesta", "\r\n", "\r\n"},
    };
    for (const Caso& c : casi) {
        Presa p(h.Porta());
        ASSERT_TRUE(p.Invia(c.inizio));
        // One byte every 50 ms: never idle for long, never done. The host closes it.
        const auto fine = std::chrono::steady_clock::now() + Limite;
        bool chiusa = false;
        while (!chiusa && std::chrono::steady_clock::now() < fine) {
            if (!p.Invia(c.goccia)) break;
            // The short wait does two jobs: it sets the pace of the drops and it notices the
            // close.
            chiusa = p.AttendiChiusura(50ms);
        }
        // A send that fails leaves the loop with `chiusa` still false, since a failed send alone
        // is not taken as proof. This last wait looks for the close itself.
        if (!chiusa) chiusa = p.AttendiChiusura(1s);
        EXPECT_TRUE(chiusa) << c.nome;
    }
}

TEST(HostRete, UnaConnessioneInattivaVieneChiusa) {
    HostProva h([](pandexd::Configurazione& c) { c.timeoutInattivita = 1s; });
    Presa p(h.Porta());
    p.Invia(Richiesta("GET", "/pandex/v1/stato"));
    auto r = p.LeggiRisposte(1, Limite);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].stato, 200);
    // The request was answered in full before this wait, so what is closed here is a kept-alive
    // connection with nothing pending, after the 1 second set above.
    EXPECT_TRUE(p.AttendiChiusura(Limite));
}

TEST(HostRete, LimiteDiConnessioniPerIndirizzo) {
    // The four connections below take up the whole allowance of 127.0.0.2. Reading an answer on
    // each before going on makes sure that the host has counted it; merely connected sockets might
    // still be waiting to be accepted when the fifth arrives.
    HostProva h([](pandexd::Configurazione& c) { c.connessioniPerIndirizzo = 4; });
    // Four kept-alive connections from one address, each known to the host (answered once).
    std::vector<std::unique_ptr<Presa>> quattro;
    for (int i = 0; i < 4; ++i) {
        quattro.push_back(std::make_unique<Presa>(h.Porta(), "127.0.0.2"));
        quattro.back()->Invia(Richiesta("GET", "/pandex/v1/stato"));
        auto r = quattro.back()->LeggiRisposte(1, Limite);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].stato, 200);
    }
    {
        Presa quinta(h.Porta(), "127.0.0.2");
        quinta.Invia(Richiesta("GET", "/pandex/v1/stato"));
        auto r = quinta.LeggiRisposte(1, Limite);
        ASSERT_EQ(r.size(), 1u);
        // The one too many gets an HTTP answer before the close, not a bare disconnection, so a
        // client can tell a busy host from a broken one.
        EXPECT_EQ(r[0].stato, 503);
        EXPECT_TRUE(quinta.AttendiChiusura(Limite));
    }
    // Another address is served meanwhile.
    Presa altra(h.Porta(), "127.0.0.1");
    altra.Invia(Richiesta("GET", "/pandex/v1/stato"));
    auto r = altra.LeggiRisposte(1, Limite);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].stato, 200);
    // Once one of the four goes, the address gets its place back.
    quattro.pop_back();
    const auto fine = std::chrono::steady_clock::now() + Limite;
    int stato = 0;
    // The host learns of the closed connection in its own time, so the first attempts may still
    // get 503. Each round uses a new connection and leaves `stato` at 503, or at 0 when no answer
    // came, until the place is free or the time is up.
    while (stato != 200 && std::chrono::steady_clock::now() < fine) {
        Presa di_nuovo(h.Porta(), "127.0.0.2");
        di_nuovo.Invia(Richiesta("GET", "/pandex/v1/stato"));
        auto x = di_nuovo.LeggiRisposte(1, Limite);
        stato = x.empty() ? 0 : x[0].stato;
    }
    EXPECT_EQ(stato, 200);
}

// ---------------------------------------------------------------- half-close, pipelining

TEST(HostRete, UnClientCheChiudeLaScritturaRiceveLaRisposta) {
    HostProva h;
    const std::int64_t prima = Movimenti(h);
    Presa p(h.Porta());
    ASSERT_TRUE(p.Invia(Richiesta("POST", "/pandex/v1/programmi/VB0002", CorpoRegistrazione("MEZZA-CHIUSURA"))));
    // From here the host reads end of stream right after a complete request. It must not take that
    // for a client that has gone: the answer can still be delivered, and the registration must run
    // exactly once. When it has answered, it closes, as no other request can come.
    p.ChiudiScrittura();
    auto r = p.LeggiRisposte(1, Limite);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].stato, 200);
    EXPECT_NE(r[0].corpo.find("<TIPOMESSAGGIO>OK</TIPOMESSAGGIO>"), std::string::npos) << r[0].corpo;
    EXPECT_TRUE(p.AttendiChiusura(Limite));
    EXPECT_EQ(Movimenti(h), prima + 1);

    Presa q(h.Porta());
    q.Invia(Richiesta("GET", "/pandex/v1/stato"));
    // The same for a request without a body, where the end of stream comes straight after the
    // head.
    q.ChiudiScrittura();
    auto s = q.LeggiRisposte(1, Limite);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].stato, 200);
}

// Six requests in one write: a GET, a read by POST, a registration framed by Content-Length, one
// framed by chunks, an unknown path and a last GET that asks for the close. Each must be cut
// exactly where it ends, or the ones behind it are misread.
TEST(HostRete, RichiesteInPipelineTutteRisposteInOrdine) {
    HostProva h;
    const std::int64_t prima = Movimenti(h);
    const std::string a = CorpoRegistrazione("PIPELINE-A");
    const std::string b = CorpoRegistrazione("PIPELINE-B");
    char dimensione[16];
    // A chunk's size is written in hexadecimal without a prefix, which is what %zx gives: a body
    // of 300 bytes becomes 12c.
    std::snprintf(dimensione, sizeof dimensione, "%zx", b.size());
    const std::string tutte =
        Richiesta("GET", "/pandex/v1/stato") + Richiesta("POST", "/pandex/v1/programmi/VB0002", RichiestaMastri) +
        Richiesta("POST", "/pandex/v1/programmi/VB0002", a) +
        "POST /pandex/v1/programmi/VB0002 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + dimensione +
        "\r\n" + b + "\r\n0\r\n\r\n" + Richiesta("GET", "/pandex/v1/inesistente") +
        Richiesta("GET", "/pandex/v1/stato", "", "Connection: close\r\n");
    Presa p(h.Porta());
    ASSERT_TRUE(p.Invia(tutte));
    auto r = p.LeggiRisposte(6, Limite);
    ASSERT_EQ(r.size(), 6u) << p.Letti();
    EXPECT_EQ(r[0].stato, 200);
    EXPECT_EQ(r[0].corpo, R"({"protocollo": 1})");
    EXPECT_EQ(r[1].stato, 200);
    EXPECT_NE(r[1].corpo.find("TABELLA"), std::string::npos);
    EXPECT_EQ(r[2].stato, 200);
    EXPECT_EQ(r[3].stato, 200);
    EXPECT_NE(r[2].corpo.find("<NUMERO>"), std::string::npos);
    // In order: B's number follows A's.
    auto numero = [](const std::string& x) {
        // The tag is 8 characters long, and stoi stops at the first character that is not a digit,
        // so the closing tag does no harm. Without the tag the result is -1, and two answers both
        // lacking it still fail the comparison below, as -1 is not -1 + 1.
        auto i = x.find("<NUMERO>");
        return i == std::string::npos ? -1 : std::stoi(x.substr(i + 8));
    };
    EXPECT_EQ(numero(r[3].corpo), numero(r[2].corpo) + 1);
    // An unknown path is an ordinary answer, not a framing error, so the connection must go on to
    // the sixth request.
    EXPECT_EQ(r[4].stato, 404);
    EXPECT_EQ(r[5].stato, 200);
    EXPECT_EQ(r[5].campi["connection"], "close");
    EXPECT_TRUE(p.AttendiChiusura(Limite));
    // Two more rows, from A and B: the read, the 404 and the two GETs add none.
    EXPECT_EQ(Movimenti(h), prima + 2);
}

TEST(HostRete, AttesaDelContinueEPoiIlCorpo) {
    HostProva h;
    Presa p(h.Porta());
    ASSERT_TRUE(
        p.Invia("POST /pandex/v1/programmi/VB0002 HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                "Content-Length: " +
                std::to_string(RichiestaMastri.size()) + "\r\n\r\n"));
    // The interim 100 is counted as an answer of its own, so the final one is read separately
    // after the body. The body is held back until then, which shows that the host does not wait
    // for it before saying 100.
    auto continua = p.LeggiRisposte(1, Limite);
    ASSERT_EQ(continua.size(), 1u);
    EXPECT_EQ(continua[0].stato, 100);
    ASSERT_TRUE(p.Invia(RichiestaMastri));
    auto r = p.LeggiRisposte(1, Limite);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].stato, 200);
}

// ---------------------------------------------------------------- framing

TEST(HostRete, InquadraturaAmbiguaE400ELaConnessioneSiChiude) {
    HostProva h;
    const std::int64_t prima = Movimenti(h);
    const std::string corpo = CorpoRegistrazione("AMBIGUA");
    const std::string n = std::to_string(corpo.size());
    const std::string inizio = "POST /pandex/v1/programmi/VB0002 HTTP/1.1\r\nHost: x\r\n";
    // A second request hidden in a chunked body: whichever framing wins, nothing may run.
    const std::string nascosta = "0\r\n\r\n" + Richiesta("POST", "/pandex/v1/programmi/VB0002", corpo);
    // Two literals need their odd form. The value with the NUL is built with its length, 10 bytes,
    // because a plain C string would end at the NUL. The one with the control character is split
    // after \x01, because a hexadecimal escape takes in every hexadecimal digit that follows and
    // would swallow the "b".
    const std::vector<std::pair<std::string, std::string>> casi = {
        {"CL e TE", inizio + "Content-Length: " + n + "\r\nTransfer-Encoding: chunked\r\n\r\n" + nascosta},
        {"TE e CL", inizio + "Transfer-Encoding: chunked\r\nContent-Length: " + n + "\r\n\r\n" + nascosta},
        {"due CL diversi", inizio + "Content-Length: " + n + "\r\nContent-Length: 5\r\n\r\n" + corpo},
        {"CL con lettere", inizio + "Content-Length: " + n + "a\r\n\r\n" + corpo},
        {"CL negativo", inizio + "Content-Length: -1\r\n\r\n" + corpo},
        {"CL con segno", inizio + "Content-Length: +" + n + "\r\n\r\n" + corpo},
        {"CL esadecimale", inizio + "Content-Length: 0x10\r\n\r\n" + corpo},
        {"CL vuoto", inizio + "Content-Length: \r\n\r\n" + corpo},
        {"CL con spazio interno", inizio + "Content-Length: 1 2\r\n\r\n" + corpo},
        {"CL enorme", inizio + "Content-Length: 99999999999999999999999\r\n\r\n" + corpo},
        {"TE non chunked", inizio + "Transfer-Encoding: gzip\r\n\r\n" + corpo},
        {"TE con chunked non ultimo", inizio + "Transfer-Encoding: chunked, gzip\r\n\r\n" + nascosta},
        {"TE ripetuto", inizio + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n" + nascosta},
        {"riga senza due punti", inizio + "X-Senza-Due-Punti\r\nContent-Length: " + n + "\r\n\r\n" + corpo},
        {"NUL in un valore", inizio + std::string("X-A: a\0b\r\n", 10) + "Content-Length: " + n + "\r\n\r\n" + corpo},
        {"riga ripiegata", inizio + "X-A: a\r\n piegata\r\nContent-Length: " + n + "\r\n\r\n" + corpo},
        {"LF isolato", inizio + "X-A: a\nContent-Length: " + n + "\r\n\r\n" + corpo},
        {"spazio prima dei due punti", inizio + "Content-Length : " + n + "\r\n\r\n" + corpo},
        {"carattere di controllo", inizio +
                                       "X-A: a\x01"
                                       "b\r\nContent-Length: " +
                                       n + "\r\n\r\n" + corpo},
        {"pezzo non valido", inizio + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" + corpo + "\r\n0\r\n\r\n"},
    };
    for (const auto& [nome, richiesta] : casi) {
        Presa p(h.Porta());
        p.Invia(richiesta);
        auto r = p.LeggiRisposte(1, Limite);
        ASSERT_EQ(r.size(), 1u) << nome << ": " << p.Letti();
        EXPECT_EQ(r[0].stato, 400) << nome;
        EXPECT_EQ(r[0].campi["connection"], "close") << nome;
        EXPECT_TRUE(p.AttendiChiusura(Limite)) << nome;
        std::size_t da = 0;
        // After the close, all that was read is parsed again from the start. One answer in all
        // means that nothing hidden behind the refused head was treated as a second request.
        EXPECT_EQ(AnalizzaRisposte(p.Letti(), &da).size(), 1u) << nome;
    }
    EXPECT_EQ(Movimenti(h), prima);
    // One log line for each refusal, without any value of the request.
    int rifiutate = 0;
    for (const std::string& riga : h.RegistroDiAlmeno(casi.size())) {
        EXPECT_EQ(riga.find("AMBIGUA"), std::string::npos) << riga;
        if (riga.rfind("POST ", 0) == 0 && riga.find(" 400 RIFIUTATA ") != std::string::npos) ++rifiutate;
    }
    // An exact count, 20 refusals for 20 cases: a refusal logged twice fails the test just as a
    // missing one does.
    EXPECT_EQ(rifiutate, static_cast<int>(casi.size()));
    // The same Content-Length twice is one length.
    Presa p(h.Porta());
    p.Invia("POST /pandex/v1/programmi/VB0002 HTTP/1.1\r\nHost: x\r\nContent-Length: " +
            std::to_string(RichiestaMastri.size()) + "\r\nContent-Length: " + std::to_string(RichiestaMastri.size()) +
            "\r\n\r\n" + RichiestaMastri);
    auto r = p.LeggiRisposte(1, Limite);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].stato, 200);
}

// A chunked body read as written: sizes with leading zeros, extensions and trailer fields
// are taken; a size, an extension or a trailer of another form, or data without its CR LF,
// is 400 and the connection closes; a chunk larger than a body may be is 413.
TEST(HostRete, CorpoAPezziLettoComeScrittoOppureRifiutato) {
    HostProva h;
    const std::string inizio =
        "POST /pandex/v1/programmi/VB0002 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    char esadecimale[16];
    std::snprintf(esadecimale, sizeof esadecimale, "%zx", RichiestaMastri.size());
    const std::string n = esadecimale;
    // Starts with the CR LF that ends the size line and finishes with the one that closes the
    // chunk. A case can therefore put an extension or a stray character between the size and
    // `dati`, and it falls on the size line. The document is 45 bytes, so `n` is 2d.
    const std::string dati = "\r\n" + RichiestaMastri + "\r\n";
    std::string unByteAllaVolta;
    // As many chunks as the document has bytes, each with its own size line, so the host has to
    // join the data across all of them.
    for (char c : RichiestaMastri) unByteAllaVolta += "1\r\n" + std::string(1, c) + "\r\n";
    struct Caso {
        std::string nome, corpo;
        int stato;
    };
    // Two sizes are chosen for their value. 10000000000000000 in hexadecimal is 2^64, one more
    // than 64 bits hold: a sum that wrapped round would give 0 and pass for the last chunk, so it
    // must be 400. 1000000 is 16 MiB, a well-formed number that is simply too large, hence 413.
    const std::vector<Caso> casi = {
        {"semplice", n + dati + "0\r\n\r\n", 200},
        {"zeri davanti", "000" + n + dati + "000\r\n\r\n", 200},
        {"estensioni", n + ";a=b ; c = \"x \\\" y\";d" + dati + "0;fine=1\r\n\r\n", 200},
        {"campi in coda", n + dati + "0\r\nX-Coda: 1\r\nX-Altro:\t due\r\n\r\n", 200},
        {"un byte per pezzo", unByteAllaVolta + "0\r\n\r\n", 200},
        {"dati senza CR LF", n + "\r\n" + RichiestaMastri + "XX0\r\n\r\n", 400},
        {"misura oltre 64 bit", "10000000000000000" + dati + "0\r\n\r\n", 400},
        {"misura con spazio dopo", n + " " + dati + "0\r\n\r\n", 400},
        {"estensione senza nome", n + ";=1" + dati + "0\r\n\r\n", 400},
        {"estensione con virgolette aperte", n + ";a=\"x" + dati + "0\r\n\r\n", 400},
        {"CR senza LF nella misura", n + "\rX" + dati + "0\r\n\r\n", 400},
        {"Content-Length in coda", n + dati + "0\r\nContent-Length: 5\r\n\r\n", 400},
        {"riga in coda senza due punti", n + dati + "0\r\nX-Coda\r\n\r\n", 400},
        {"riga in coda ripiegata senza campo", n + dati + "0\r\n piegata\r\n\r\n", 400},
        {"pezzo oltre il massimo", "1000000" + dati + "0\r\n\r\n", 413},
    };
    for (const Caso& c : casi) {
        Presa p(h.Porta());
        ASSERT_TRUE(p.Invia(inizio + c.corpo)) << c.nome;
        auto r = p.LeggiRisposte(1, Limite);
        ASSERT_EQ(r.size(), 1u) << c.nome << ": " << p.Letti();
        EXPECT_EQ(r[0].stato, c.stato) << c.nome << ": " << r[0].corpo;
        if (c.stato == 200) {
            // The status alone would not show that the chunks were joined correctly; the table in
            // the answer shows that the document came out readable. An accepted request leaves the
            // connection open, so the checks of a refusal are skipped.
            EXPECT_NE(r[0].corpo.find("TABELLA"), std::string::npos) << c.nome;
            continue;
        }
        EXPECT_EQ(r[0].campi["connection"], "close") << c.nome;
        EXPECT_TRUE(p.AttendiChiusura(Limite)) << c.nome;
    }
}

TEST(HostRete, VersioneHttpNonParlataE505MalformataE400) {
    HostProva h;
    const std::int64_t prima = Movimenti(h);
    const std::string corpo = CorpoRegistrazione("VERSIONE");
    struct Caso {
        std::string versione;
        int stato;
    };
    // The line between 505 and 400 is the form: "HTTP/", in capitals, one digit, a point, one
    // digit. HTTP/9.9 has that form and is 505; HTTP/10.0 and HTTP/1.10 have a digit too many and
    // are 400.
    const std::vector<Caso> casi = {{"HTTP/1.0", 200},
                                    {"HTTP/1.1", 200},
                                    // Well-formed, not spoken here.
                                    {"HTTP/1.2", 505},
                                    {"HTTP/2.0", 505},
                                    {"HTTP/3.0", 505},
                                    {"HTTP/0.9", 505},
                                    {"HTTP/9.9", 505},
                                    // Not an HTTP version at all.
                                    {"HTTP/1", 400},
                                    {"HTTP/2", 400},
                                    {"HTTP/x.y", 400},
                                    {"HTTP/1.x", 400},
                                    {"HTTP/10.0", 400},
                                    {"HTTP/1.10", 400},
                                    {"HTTP/1.1.1", 400},
                                    {"http/1.1", 400},
                                    {"HTTPS/1.1", 400},
                                    {"HTTP/.1", 400},
                                    {"HTTP/1.", 400},
                                    {"HTTP 1.1", 400},
                                    {"", 400}};
    for (const Caso& c : casi) {
        // Each version is tried with and without a body. The POST is a real registration, so a
        // version that was refused but still executed would show in the count of movements at the
        // end.
        for (const bool conCorpo : {false, true}) {
            const std::string nome = c.versione + (conCorpo ? " POST" : " GET");
            const std::string testa =
                conCorpo ? "POST /pandex/v1/programmi/VB0002 " + c.versione +
                               "\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
                               std::to_string(corpo.size()) + "\r\n\r\n" + corpo
                         : "GET /pandex/v1/stato " + c.versione + "\r\nHost: x\r\nConnection: close\r\n\r\n";
            Presa p(h.Porta());
            // A second request behind it: after a refusal it must not be answered.
            p.Invia(testa + Richiesta("GET", "/pandex/v1/stato"));
            // Kept alive after a 200, the request behind may be answered in the same read.
            auto r = p.LeggiRisposte(1, Limite);
            ASSERT_FALSE(r.empty()) << nome << ": " << p.Letti();
            EXPECT_EQ(r[0].stato, c.stato) << nome;
            if (c.stato == 200) continue;
            EXPECT_EQ(r[0].campi["content-type"].rfind("text/plain", 0), 0u) << nome;
            EXPECT_FALSE(r[0].corpo.empty()) << nome;
            EXPECT_EQ(r[0].campi["connection"], "close") << nome;
            EXPECT_TRUE(p.AttendiChiusura(Limite)) << nome;
            std::size_t da = 0;
            // The GET sent behind each refused request must have left no answer among the bytes
            // read up to the close.
            EXPECT_EQ(AnalizzaRisposte(p.Letti(), &da).size(), 1u) << nome;
            if (c.stato == 505) {
                // The status line is written as HTTP/1.1 whatever version was asked for, and the
                // text names that version, so the peer learns which one it can use.
                EXPECT_EQ(p.Letti().rfind("HTTP/1.1 505 HTTP Version Not Supported\r\n", 0), 0u) << nome;
                EXPECT_NE(r[0].corpo.find("HTTP/1.1"), std::string::npos) << r[0].corpo;
            }
        }
    }
    // Only the two POSTs of HTTP/1.0 and 1.1 ran.
    EXPECT_EQ(Movimenti(h), prima + 2);
    // The preface of HTTP/2 with prior knowledge is a well-formed request line of 2.0.
    Presa p(h.Porta());
    p.Invia(std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"));
    auto r = p.LeggiRisposte(1, Limite);
    ASSERT_EQ(r.size(), 1u) << p.Letti();
    EXPECT_EQ(r[0].stato, 505);
    EXPECT_TRUE(p.AttendiChiusura(Limite));
    // A refusal's log line, as for the other refusals of the transport.
    bool vista = false;
    // 41 lines at least: 20 versions, each as GET and as POST, and the preface. The searched word
    // is the description in the POST bodies.
    for (const std::string& riga : h.RegistroDiAlmeno(casi.size() * 2 + 1)) {
        EXPECT_EQ(riga.find("VERSIONE"), std::string::npos) << riga;
        if (riga.rfind("PRI ", 0) == 0 && riga.find(" 505 RIFIUTATA ") != std::string::npos) vista = true;
    }
    EXPECT_TRUE(vista);
}

TEST(HostRete, CorpoJsonConByteDopoIlDocumentoE400) {
    HostProva h;
    const std::string documento = R"({"parametri": ["504", "EXTRAMASTRI", "", ""]})";
    // The two endings with a NUL are built with their length, otherwise they would be empty
    // strings and the test would send a valid document. A parser that stopped at the NUL, or at
    // the end of the first document, would accept these bodies.
    for (const std::string& coda : {std::string("\0", 1), std::string("\0{}", 3), std::string(" x"), std::string("{}"),
                                    std::string("]"), std::string("\n\n}")}) {
        Presa p(h.Porta());
        p.Invia(Richiesta("POST", "/pandex/v1/programmi/VB0002", documento + coda));
        auto r = p.LeggiRisposte(1, Limite);
        ASSERT_EQ(r.size(), 1u);
        // On failure the ending is printed as escaped JSON, so that a NUL or a line break can be
        // seen in the message.
        EXPECT_EQ(r[0].stato, 400) << nlohmann::json(coda).dump(-1, ' ', true,
                                                                nlohmann::json::error_handler_t::replace);
    }
    // Blanks after the document are part of JSON text.
    Presa p(h.Porta());
    p.Invia(Richiesta("POST", "/pandex/v1/programmi/VB0002", documento + " \r\n\t"));
    auto r = p.LeggiRisposte(1, Limite);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].stato, 200);
}

// ---------------------------------------------------------------- bodies held in memory

// A registration whose body is exactly `dimensione` bytes (blanks after the document are
// part of JSON text).
std::string CorpoDi(std::size_t dimensione, const std::string& descrizione) {
    std::string c = CorpoRegistrazione(descrizione);
    // Never shortens: if `dimensione` is less than the document needs, the document stays whole
    // and the body is longer than asked, instead of being cut into invalid JSON.
    c.resize(std::max(c.size(), dimensione), ' ');
    return c;
}

// Just the head, with the length the caller declares. The body is sent apart, in part or not at
// all, which lets a test see what the host decides from the declared length alone.
std::string TestaPost(std::size_t lunghezza, const std::string& campi = "") {
    return "POST /pandex/v1/programmi/VB0002 HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
           "Content-Length: " +
           std::to_string(lunghezza) + "\r\n" + campi + "\r\n";
}

// A request held open with its body half sent. The host answers 100 Continue only once it
// has set the body's bytes aside, so when Apri() returns they are counted.
struct CorpoTenuto {
    // Held by pointer so that a test can drop the connection halfway, by resetting it, and open
    // another in the same place.
    std::unique_ptr<Presa> presa;
    std::string corpo;
    // False when the host answered anything but 100 Continue (a 503 when there is no room).
    bool Prova(int porta, std::size_t dimensione, const std::string& nome) {
        // May be called again after a refusal: the new connection is opened first, then the old
        // one is released.
        presa = std::make_unique<Presa>(porta);
        corpo = CorpoDi(dimensione, nome);
        if (!presa->Invia(TestaPost(corpo.size(), "Expect: 100-continue\r\n"))) return false;
        auto continua = presa->LeggiRisposte(1, Limite);
        if (continua.size() != 1 || continua[0].stato != 100) return false;
        // Completa() sends the rest from the same index, so the two parts join up for an odd size
        // too.
        return presa->Invia(std::string_view(corpo).substr(0, corpo.size() / 2));
    }
    // A fatal assertion leaves just the function it is in. Callers wrap these helpers in
    // ASSERT_NO_FATAL_FAILURE, or the test would go on with a body that was never opened.
    void Apri(int porta, std::size_t dimensione, const std::string& nome) {
        ASSERT_TRUE(Prova(porta, dimensione, nome)) << nome << ": " << presa->Letti();
    }
    // Needs a successful Prova() or Apri() before it. The connection is left open after the
    // answer, so the room a body took must come back when it is answered, not when its client goes
    // away.
    void Completa(int stato) {
        ASSERT_TRUE(presa->Invia(std::string_view(corpo).substr(corpo.size() / 2)));
        auto r = presa->LeggiRisposte(1, Limite);
        ASSERT_EQ(r.size(), 1u) << presa->Letti();
        EXPECT_EQ(r[0].stato, stato);
        if (stato == 200) {
            EXPECT_NE(r[0].corpo.find("<TIPOMESSAGGIO>OK</TIPOMESSAGGIO>"), std::string::npos) << r[0].corpo;
        }
    }
};

// The limit per address answers 503 as well, so the status is not enough: the text must speak of
// memory, and a Retry-After must tell the client that the refusal is temporary.
void AttendiRifiutoPerMemoria(Presa& p, const std::string& nome) {
    auto r = p.LeggiRisposte(1, Limite);
    ASSERT_EQ(r.size(), 1u) << nome << ": " << p.Letti();
    EXPECT_EQ(r[0].stato, 503) << nome;
    EXPECT_EQ(r[0].campi["content-type"].rfind("text/plain", 0), 0u) << nome;
    EXPECT_NE(r[0].corpo.find("Memoria"), std::string::npos) << nome << ": " << r[0].corpo;
    EXPECT_FALSE(r[0].campi["retry-after"].empty()) << nome;
    EXPECT_EQ(r[0].campi["connection"], "close") << nome;
    EXPECT_TRUE(p.AttendiChiusura(Limite)) << nome;
}

class HostMemoriaCorpi : public ::testing::Test {
protected:
    static constexpr std::size_t MiB = 1024 * 1024;
    static constexpr int Tenuti = 4;
    // Room for four bodies of 1 MiB and half a MiB more.
    HostProva h{[](pandexd::Configurazione& c) {
        // The two limits differ on purpose: 1 MiB for one request, 4.5 MiB for all the bodies
        // together. With four held, 512 KiB are left, so a fifth of 1 MiB is within the first
        // limit and beyond the second. Two threads for four held bodies mean that a body half
        // received must not keep a thread busy.
        c.dimensioneMassimaRichiesta = MiB;
        c.memoriaCorpiRichieste = Tenuti * MiB + MiB / 2;
        c.thread = 2;
    }};
    // Declared after the host, therefore destroyed before it: the connections close while the host
    // still exists.
    std::vector<CorpoTenuto> tenuti = std::vector<CorpoTenuto>(Tenuti);

    void TieniQuattro() {
        for (int i = 0; i < Tenuti; ++i) tenuti[i].Apri(h.Porta(), MiB, "TENUTO-" + std::to_string(i));
    }
    // Sends one request on a connection of its own, which closes on return. Without an answer it
    // gives 0, which is no HTTP status and so fails any comparison.
    int Stato(const std::string& richiesta) {
        Presa p(h.Porta());
        p.Invia(richiesta);
        auto r = p.LeggiRisposte(1, Limite);
        return r.empty() ? 0 : r[0].stato;
    }
};

TEST_F(HostMemoriaCorpi, UnCorpoCheNonStaNelRestoE503EGliAltriFinisconoNormalmente) {
    ASSERT_NO_FATAL_FAILURE(TieniQuattro());
    // Taken while the four are half sent: they have not run yet, so they count as new rows when
    // they complete.
    const std::int64_t prima = Movimenti(h);
    {
        // Declares 1 MiB with half a MiB left: refused at once, before its body is read.
        Presa p(h.Porta());
        const std::string corpo = CorpoDi(MiB, "QUINTO");
        // 64 KiB of the declared 1 MiB are sent and no more. A host that waited for the rest
        // before deciding would not answer within the bound.
        ASSERT_TRUE(p.Invia(TestaPost(corpo.size()) + corpo.substr(0, 64 * 1024)));
        AttendiRifiutoPerMemoria(p, "Content-Length");
    }
    {
        // Waiting for 100 Continue: the refusal comes instead of it.
        Presa p(h.Porta());
        ASSERT_TRUE(p.Invia(TestaPost(MiB, "Expect: 100-continue\r\n")));
        AttendiRifiutoPerMemoria(p, "Expect");
        EXPECT_EQ(p.Letti().find(" 100 "), std::string::npos) << p.Letti();
    }
    // What still fits is served: no body, a small one.
    EXPECT_EQ(Stato(Richiesta("GET", "/pandex/v1/stato")), 200);
    EXPECT_EQ(Stato(Richiesta("POST", "/pandex/v1/programmi/VB0002", RichiestaMastri)), 200);
    // 256 KiB, within the 512 KiB left.
    EXPECT_EQ(Stato(Richiesta("POST", "/pandex/v1/programmi/VB0002", CorpoDi(MiB / 4, "PICCOLO"))), 200);
    // Larger than one request may be at all: still 413, not 503.
    EXPECT_EQ(Stato(TestaPost(MiB + 1)), 413);
    EXPECT_EQ(Movimenti(h), prima + 1);
    // The four held ones complete as usual.
    for (auto& t : tenuti) ASSERT_NO_FATAL_FAILURE(t.Completa(200));
    EXPECT_EQ(Movimenti(h), prima + 1 + Tenuti);
    // Answered, they no longer count: four more fit again, and a fifth is refused again.
    ASSERT_NO_FATAL_FAILURE(TieniQuattro());
    {
        Presa p(h.Porta());
        ASSERT_TRUE(p.Invia(TestaPost(MiB)));
        AttendiRifiutoPerMemoria(p, "di nuovo");
    }
    for (auto& t : tenuti) ASSERT_NO_FATAL_FAILURE(t.Completa(200));
    EXPECT_EQ(Stato(Richiesta("POST", "/pandex/v1/programmi/VB0002", CorpoDi(MiB, "DOPO"))), 200);
    // Ten rows in all: the small one, two rounds of four, and the last one.
    EXPECT_EQ(Movimenti(h), prima + 2 + 2 * Tenuti);
}

TEST_F(HostMemoriaCorpi, UnCorpoAPezziSiFermaQuandoLaMemoriaFinisce) {
    ASSERT_NO_FATAL_FAILURE(TieniQuattro());
    const auto aPezzi = [](const std::string& corpo) {
        std::string r =
            "POST /pandex/v1/programmi/VB0002 HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
            "Transfer-Encoding: chunked\r\n\r\n";
        // Pieces of 16 KiB, whose size line reads 4000. The body of 1 MiB less 1 KiB becomes 63 of
        // them and a last one of 15360 bytes, 3c00.
        for (std::size_t da = 0; da < corpo.size(); da += 16 * 1024) {
            const std::string pezzo = corpo.substr(da, 16 * 1024);
            char dimensione[16];
            std::snprintf(dimensione, sizeof dimensione, "%zx\r\n", pezzo.size());
            r += dimensione + pezzo + "\r\n";
        }
        return r + "0\r\n\r\n";
    };
    {
        // Within the per-request limit, beyond what is left: refused once it passes it.
        Presa p(h.Porta());
        const std::string tutto = aPezzi(CorpoDi(MiB - 1024, "A-PEZZI"));
        std::size_t inviati = 0;
        // The host may refuse and close while the rest is still being sent, so a failed send ends
        // the loop and is no error. The size is checked first because substr throws when it starts
        // beyond the end; the last slice may be shorter than 64 KiB.
        while (inviati < tutto.size() && p.Invia(std::string_view(tutto).substr(inviati, 64 * 1024))) {
            inviati += 64 * 1024;
        }
        AttendiRifiutoPerMemoria(p, "a pezzi");
    }
    // A small one still fits.
    EXPECT_EQ(Stato(aPezzi(RichiestaMastri)), 200);
    for (auto& t : tenuti) ASSERT_NO_FATAL_FAILURE(t.Completa(200));
    // With the room back, the same body passes.
    EXPECT_EQ(Stato(aPezzi(CorpoDi(MiB - 1024, "A-PEZZI-DOPO"))), 200);
}

TEST_F(HostMemoriaCorpi, UnaConnessioneCheCadeRestituisceLaSuaParte) {
    ASSERT_NO_FATAL_FAILURE(TieniQuattro());
    // Shows that the room is used up before any connection is dropped; otherwise the successes
    // below would prove nothing.
    EXPECT_EQ(Stato(TestaPost(MiB)), 503);
    // Two of the held ones go away with their body half sent.
    tenuti[0].presa.reset();
    tenuti[1].presa.reset();
    // The host sees them gone when it next reads them: within a bound, each place is free
    // again, and no more than those two.
    for (int i : {0, 1}) {
        const auto fine = std::chrono::steady_clock::now() + Limite;
        // A refused attempt returns false and is repeated after 20 ms on a new connection. Success
        // leaves the body held again, so when the loop ends all four places are taken once more.
        while (!tenuti[i].Prova(h.Porta(), MiB, "DI-NUOVO-" + std::to_string(i))) {
            ASSERT_LT(std::chrono::steady_clock::now(), fine) << tenuti[i].presa->Letti();
            std::this_thread::sleep_for(20ms);
        }
    }
    // Had the two dropped connections given back more than their own share, this one would fit.
    EXPECT_EQ(Stato(TestaPost(MiB)), 503);
    for (auto& t : tenuti) ASSERT_NO_FATAL_FAILURE(t.Completa(200));
    EXPECT_EQ(Stato(Richiesta("POST", "/pandex/v1/programmi/VB0002", CorpoDi(MiB, "DOPO"))), 200);
}

// ---------------------------------------------------------------- files and modes

TEST(HostFileEModi, ArchivioEFileAccessoriSoloPerIlProprietario) {
    HostProva h;
    // A registration makes the host write to the store, so that SQLite's write-ahead log and its
    // shared-memory file are there to be checked next to the database.
    Chiedi(h.Indirizzo(), CampiRegistrazione{}.Array());
    const auto dati = h.Cartella() / "dati";
    for (const char* nome : {"pandexd.sqlite", "pandexd.sqlite-wal", "pandexd.sqlite-shm"}) {
        struct stat st {};
        ASSERT_EQ(::stat((dati / nome).c_str(), &st), 0) << nome;
        // 0077 covers all the bits of group and others, so a mode such as 0640 fails; the owner's
        // bits are left free.
        EXPECT_EQ(st.st_mode & 0077, 0u) << nome << " " << std::oct << (st.st_mode & 0777);
    }
    struct stat st {};
    ASSERT_EQ(::stat(dati.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
    ASSERT_EQ(::stat(h.Esportazioni().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST(HostFileEModi, AreaDelleEsportazioniCollegataOScrivibileDaAltriNonParte) {
    CartellaTemporanea cartella;
    std::filesystem::create_directory(cartella / "vera");
    ::chmod((cartella / "vera").c_str(), 0700);
    std::filesystem::create_directory_symlink(cartella / "vera", cartella / "collegata");
    std::filesystem::create_directory_symlink("/", cartella / "radice");
    struct Caso {
        std::string nome;
        mode_t permessi;
    };
    // A mode of 0 marks the two names that already exist as links. The other folders get their
    // mode by chmod, since the process's umask could remove bits at creation. 0703 lets others
    // write without reading: it is writing that matters.
    for (const Caso& c :
         {Caso{"collegata", 0}, Caso{"radice", 0}, Caso{"gruppo", 0770}, Caso{"tutti", 0777}, Caso{"altri", 0703}}) {
        if (c.permessi != 0) {
            std::filesystem::create_directory(cartella / c.nome);
            ::chmod((cartella / c.nome).c_str(), c.permessi);
        }
        pandexd::Configurazione conf;
        conf.porta = 0;
        conf.cartellaDati = cartella / "dati";
        conf.cartellaEsportazioni = cartella / c.nome;
        try {
            // The refusal must come from the constructor, before anything is started.
            pandexd::Servitore s(conf);
            ADD_FAILURE() << "partito con l'area " << c.nome;
        } catch (const pandexd::ErroreConfigurazione& e) {
            EXPECT_NE(std::string(e.what()).find(c.nome), std::string::npos) << e.what();
        }
    }
    pandexd::Configurazione conf;
    conf.porta = 0;
    conf.cartellaDati = cartella / "dati";
    conf.cartellaEsportazioni = cartella / "vera";
    // The control: the same settings with the real folder of mode 0700 must be accepted, so the
    // refusals above are due to the area alone.
    EXPECT_NO_THROW(pandexd::Servitore s(conf));
}

TEST(HostFileEModi, FileConPiuCollegamentiFisiciEAreaSostituitaNonServiti) {
    HostProva h;
    CartellaTemporanea fuori;
    const auto area = h.Esportazioni();
    std::ofstream(fuori / "segreto.txt") << "non deve uscire";
    // A hard link is an ordinary file inside the area: neither its path nor a check for symbolic
    // links tells that the same content has a name elsewhere. The number of links does.
    std::filesystem::create_hard_link(fuori / "segreto.txt", area / "collegato.xml");
    std::ofstream(area / "solo.xml") << "contenuto";
    httplib::Client c("127.0.0.1", h.Porta());
    auto prendi = [&](const std::filesystem::path& p) {
        return c.Get("/pandex/v1/file", httplib::Params{{"percorso", p.string()}}, httplib::Headers{});
    };
    auto r = prendi(area / "collegato.xml");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_EQ(r->body.find("non deve uscire"), std::string::npos);
    EXPECT_EQ(prendi(area / "solo.xml")->status, 200);
    std::filesystem::remove(fuori / "segreto.txt");
    // With the outer name removed the file has one link left and is served, same content and same
    // path as before. This ties the 403 to the link count.
    EXPECT_EQ(prendi(area / "collegato.xml")->status, 200);

    // The area swapped for a link to elsewhere while the host runs.
    std::filesystem::rename(area, h.Cartella() / "area-spostata");
    std::filesystem::create_directory_symlink(fuori.Percorso(), area);
    std::ofstream(fuori / "altro.xml") << "non deve uscire";
    // The path asked for still begins with the area's own path, so comparing names would let it
    // through; the host has to notice that the area itself is no longer the folder it started
    // with.
    auto s = prendi(area / "altro.xml");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->status, 403);
    EXPECT_EQ(s->body.find("non deve uscire"), std::string::npos);
}

TEST(HostFileEModi, NomiConCaratteriDaCodificareAttraversoIlClientVero) {
    HostProva h;
    CartellaTemporanea locale;
    const auto cartella = h.Esportazioni() / "20261222-0001";
    std::filesystem::create_directories(cartella);
    // Each name breaks a different shortcut in the query: a bare "+" is read as a space, "&" and
    // "=" split the parameter, and "%25" decoded once too often becomes "%".
    for (const std::string nome :
         {"con spazio.xml", "più+meno.xml", "a&b=c.xml", "cento%25.xml", "punto;virgola?.xml"}) {
        std::ofstream(cartella / nome) << "contenuto di " << nome;
        const auto destinazione = locale / "copia.xml";
        EXPECT_EQ(ClientPredefinito().RiceviFile(h.Indirizzo(), (cartella / nome).string(), destinazione.string()), "")
            << nome;
        std::ifstream in(destinazione);
        std::string copia((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The destination is the same file in each round, and the content includes the name, so a
        // copy left over from the round before cannot pass.
        EXPECT_EQ(copia, "contenuto di " + nome);
    }
}

// ---------------------------------------------------------------- the token in the clear

TEST(HostAvvisoTls, SuUnIndirizzoNonLocaleSenzaTlsUnAvvisoAllAvvio) {
    CartellaTemporanea cartella;
    auto fileToken = cartella / "token";
    std::ofstream(fileToken) << "segreto-di-prova\n";
    ::chmod(fileToken.c_str(), 0600);
    Certificato cert = CreaCertificato(cartella.Percorso());
    struct Caso {
        std::string indirizzo;
        bool tls;
        bool avviso;
    };
    for (const Caso& k : {Caso{"0.0.0.0", false, true}, Caso{"0.0.0.0", true, false}, Caso{"127.0.0.1", false, false},
                          Caso{"127.0.0.2", false, false}}) {
        // The lines and the mutex are declared before the host, because the log function refers to
        // them and they must outlive it.
        std::vector<std::string> righe;
        std::mutex m;
        pandexd::Configurazione c;
        c.indirizzo = k.indirizzo;
        c.porta = 0;
        c.cartellaDati = cartella / "dati";
        c.fileToken = fileToken;
        if (k.tls) {
            c.fileCertificato = cert.certificato;
            c.fileChiave = cert.chiave;
        }
        pandexd::Servitore s(c);
        // Set before Avvia(), or a warning given at start would not be collected.
        s.ImpostaRegistro([&](std::string_view riga) {
            std::lock_guard g(m);
            righe.emplace_back(riga);
        });
        s.Avvia();
        s.Ferma();
        s.Attendi();
        bool visto = false;
        // Read without the mutex, which relies on Attendi() having returned: no line may be logged
        // after it.
        for (const auto& riga : righe) {
            if (riga.find("ATTENZIONE") != std::string::npos) {
                visto = true;
                EXPECT_NE(riga.find("TLS"), std::string::npos) << riga;
                EXPECT_NE(riga.find("in chiaro"), std::string::npos) << riga;
                EXPECT_EQ(riga.find("segreto-di-prova"), std::string::npos) << riga;
            }
        }
        EXPECT_EQ(visto, k.avviso) << k.indirizzo << (k.tls ? " TLS" : "");
    }
}

}  // namespace
}  // namespace zefa::test::host
