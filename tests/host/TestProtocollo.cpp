// The transport as the protocol fixes it: program names, body shapes, authentication,
// commands, file confinement, TLS, the health endpoint and the log line.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "SupportoHost.h"

namespace zefa::test::host {
namespace {

// Checks the HTTP surface of the host with raw httplib requests, where exact headers and bodies
// matter, and with the pandex client, where its handling of the answer matters. Most tests start a
// HostProva, some changing its configuration through a callback, while those on unacceptable
// settings build a pandexd::Servitore directly and expect ErroreConfigurazione. Posta opens a new
// connection for each call; its result is empty when no HTTP answer came, so it has to be tested
// before its status is read. Refusals are often paired with a look at the store, the disk or a
// further request, to show that nothing was done and the host still works.
httplib::Result Posta(HostProva& h, const std::string& percorso, const std::string& corpo,
                      const std::string& tipo = "application/json", const httplib::Headers& intestazioni = {}) {
    httplib::Client c("127.0.0.1", h.Porta());
    return c.Post(percorso.c_str(), intestazioni, corpo, tipo.c_str());
}

// A body the host accepts, so that in tests varying something else the status depends on that
// alone.
const std::string RichiestaMastri = R"({"parametri": ["504", "EXTRAMASTRI", "", ""]})";

// Separates a well-formed name that no program has (404) from a name of the wrong form (400).
// Sixteen characters still give 404, seventeen give 400; lower case, a hyphen, a space sent as
// %20, an empty name and an extra path segment are also 400.
TEST(HostProtocollo, NomeProgrammaValidoSconosciutoOMalformato) {
    HostProva h;
    struct Caso {
        std::string nome;
        int stato;
    };
    for (const Caso& c : std::vector<Caso>{{"VB0002", 200},
                                           {"VB0003", 404},
                                           {"A234567890123456", 404},  // 16 characters: a valid name
                                           {"A2345678901234567", 400},
                                           {"vb0002", 400},
                                           {"VB-0002", 400},
                                           {"VB0002%20", 400},
                                           {"", 400},
                                           {"VB0002/X", 400}}) {
        auto r = Posta(h, "/pandex/v1/programmi/" + c.nome, RichiestaMastri);
        ASSERT_TRUE(r) << c.nome;
        EXPECT_EQ(r->status, c.stato) << c.nome;
        if (c.stato == 200) {
            EXPECT_EQ(r->get_header_value("Content-Type"), "application/xml; charset=utf-8");
        } else {
            // rfind with position 0 can only match at the start, so this is a prefix test that
            // leaves room for a charset after the type.
            EXPECT_EQ(r->get_header_value("Content-Type").rfind("text/plain", 0), 0u) << c.nome;
            EXPECT_FALSE(r->body.empty());
        }
    }
}

TEST(HostProtocollo, CorpoCheNonEDellaFormaGiustaE400) {
    HostProva h;
    // One hundred thousand open brackets: nesting this deep has to end in a 400, not in an
    // exhausted stack.
    std::string profondo(100000, '[');
    std::string sessantacinque = R"({"parametri": [)";
    // The comma goes before every element but the first, which gives 65 well-formed empty strings:
    // only their number is wrong.
    for (int i = 0; i < 65; ++i) sessantacinque += std::string(i ? "," : "") + "\"\"";
    sessantacinque += "]}";
    // Some of these are not JSON at all, others parse well and break the agreed shape: a number or
    // null among the strings, an unknown key beside the right one, "parametri" given twice, an
    // empty list. A check that only asks whether the body parses would let the second kind
    // through.
    const std::vector<std::string> corpi = {
        "",
        "non json",
        R"(["504", "EXTRAMASTRI", "", ""])",
        R"({"parametri": "504"})",
        R"({"parametri": ["504", "EXTRAMASTRI", 1, ""]})",
        R"({"parametri": ["504", "EXTRAMASTRI", null, ""]})",
        R"({"parametri": ["504", "EXTRAMASTRI", ["x"], ""]})",
        R"({"parametri": ["504", "EXTRAMASTRI", {}, ""]})",
        R"({"altro": ["504", "EXTRAMASTRI", "", ""]})",
        R"({"parametri": ["504", "EXTRAMASTRI", "", ""], "x": 1})",
        R"({"parametri": ["504", "EXTRAMASTRI", "", ""], "parametri": []})",
        R"({"parametri": ["504", "EXTRAMASTRI", "", ""]} x)",
        R"({"parametri": ["504", "EXTRAMASTRI", "", ""])",
        "{\"parametri\": [\"504\", \"EXTRAMASTRI\", \"\xC3\x28\", \"\"]}",      // not UTF-8
        "{\"parametri\": [\"504\", \"EXTRAMASTRI\", \"\xED\xA0\x80\", \"\"]}",  // a surrogate
        R"({"parametri": ["504", "EXTRAMASTRI", "\ud800", ""]})",
        profondo,
        sessantacinque,
        R"({"parametri": []})",
    };
    for (const std::string& corpo : corpi) {
        auto r = Posta(h, "/pandex/v1/programmi/VB0002", corpo);
        ASSERT_TRUE(r) << corpo.substr(0, 60);
        EXPECT_EQ(r->status, 400) << corpo.substr(0, 60);
        EXPECT_EQ(r->get_header_value("Content-Type").rfind("text/plain", 0), 0u);
    }
    // Still serving.
    EXPECT_EQ(Posta(h, "/pandex/v1/programmi/VB0002", RichiestaMastri)->status, 200);
}

TEST(HostProtocollo, CorpoOltreIlLimiteVieneRifiutatoSenzaLeggerlo) {
    HostProva h([](pandexd::Configurazione& c) { c.dimensioneMassimaRichiesta = 64 * 1024; });
    // About 100 KiB against a limit of 64 KiB, and otherwise a well-formed request of four
    // strings, so size is the only ground for refusal. The status must be 413, distinct from the
    // 400 of a malformed body.
    std::string corpo = R"({"parametri": ["504", "EXTRAMASTRI", ")" + std::string(100 * 1024, 'x') + R"(", ""]})";
    auto r = Posta(h, "/pandex/v1/programmi/VB0002", corpo);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413);
}

TEST(HostProtocollo, StatoEPercorsiSconosciuti) {
    HostProva h;
    httplib::Client c("127.0.0.1", h.Porta());
    auto r = c.Get("/pandex/v1/stato");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
    // Compares the whole object, so a field added to the health answer fails here too.
    EXPECT_EQ(nlohmann::json::parse(r->body), nlohmann::json({{"protocollo", 1}}));
    EXPECT_EQ(c.Get("/pandex/v2/stato")->status, 404);
    // The same path answers a POST: the method is part of the route, and a GET on it counts as
    // unknown.
    EXPECT_EQ(c.Get("/pandex/v1/programmi/VB0002")->status, 404);
}

// ---------------------------------------------------------------- authentication

class HostConToken : public ::testing::Test {
protected:
    // Declared before h, hence destroyed after it: the folder with the token file outlives the
    // host that was given its path.
    CartellaTemporanea cartella;
    std::string token = "t0k3n-Segreto_" + std::to_string(std::random_device{}());
    std::filesystem::path fileToken = cartella / "token";
    // A pointer because the host can be started only once SetUp has written the token file.
    std::unique_ptr<HostProva> h;

    void SetUp() override {
        // The unnamed stream closes at the end of this statement, so the token is on disk before
        // the host reads it. The newline is not part of the token: clients send it without one.
        std::ofstream(fileToken) << token << "\n";
        ::chmod(fileToken.c_str(), 0600);
        // The file must already be 0600 at this point, since a host refuses a token file that
        // others can read.
        h = std::make_unique<HostProva>([&](pandexd::Configurazione& c) { c.fileToken = fileToken; });
    }
};

TEST_F(HostConToken, SenzaTokenGiustoE401ENienteVieneFatto) {
    // Near misses of the one accepted form, "Bearer " plus the exact token: one character more,
    // one less, the scheme in lower case, no scheme, another scheme. A comparison by prefix or
    // without regard to case would let some of them in.
    const std::vector<httplib::Headers> sbagliate = {
        {},
        {{"Authorization", "Bearer sbagliato"}},
        {{"Authorization", "Bearer " + token + "x"}},
        {{"Authorization", "Bearer " + token.substr(0, token.size() - 1)}},
        {{"Authorization", "bearer " + token}},
        {{"Authorization", token}},
        {{"Authorization", "Basic " + token}},
        // Two fields, one of them good, in either order: which one counts is not guessed.
        {{"Authorization", "Bearer " + token}, {"Authorization", "Bearer sbagliato"}},
        {{"Authorization", "Bearer sbagliato"}, {"Authorization", "Bearer " + token}},
    };
    CampiRegistrazione reg;
    nlohmann::json corpo = {{"parametri", reg.Array()}};
    // Taken before the attempts: each sends a registration that would add a row if it were carried
    // out.
    std::int64_t movimenti = ContaRighe(h->Archivio(), "movimenti_extra");
    EXPECT_THROW(Chiedi(h->Indirizzo(), reg.Array()), pandex::ErrorePandex);  // the client without a token
    for (const auto& intestazioni : sbagliate) {
        httplib::Client c("127.0.0.1", h->Porta());
        auto r = c.Post("/pandex/v1/programmi/VB0002", intestazioni, corpo.dump(), "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 401);
        // A line the host carries out for a caller with the token, so 401 here comes from
        // authentication and not from the command list.
        EXPECT_EQ(c.Post("/pandex/v1/comandi", intestazioni, "rm -f /tmp/EXTRAMOD", "text/plain")->status, 401);
        EXPECT_EQ(c.Get("/pandex/v1/stato", intestazioni)->status, 401);
        // This path lies outside the export area and would give 403 to an authenticated caller. A
        // 401 shows that the token is checked first and nothing is said about the path.
        EXPECT_EQ(c.Get("/pandex/v1/file?percorso=/etc/passwd", intestazioni)->status, 401);
    }
    EXPECT_EQ(ContaRighe(h->Archivio(), "movimenti_extra"), movimenti);
}

TEST_F(HostConToken, IlClientConIlTokenPassaEIlRegistroNonLoMostra) {
    pandex::Configurazione conf;
    conf.fileToken = fileToken.string();
    pandex::Comunicazione client(conf);
    CampiRegistrazione reg;
    // A recognisable value, so that finding it in the log would prove that request contents are
    // written there.
    reg.descrizione = "VALORE-RISERVATO-123";
    Risposta r;
    client.InviaRichiesta(h->Indirizzo(), "VB0002", reg.Array(), r);
    EXPECT_EQ(r["TIPOMESSAGGIO"], "OK");
    client.EseguiComando(h->Indirizzo(), "rm -f /tmp/EXTRAMOD");

    Risposta senza;
    EXPECT_THROW(ClientPredefinito().InviaRichiesta(h->Indirizzo(), "VB0002", reg.Array(), senza),
                 pandex::ErrorePandex);
    // A refused call must leave the reply object marked as not received, so a caller cannot take
    // it for an empty answer.
    EXPECT_FALSE(senza.ricevuta);

    // Three calls reached the host: the registration, the command and the refused request, hence
    // at least three lines.
    auto righe = h->RegistroDiAlmeno(3);  // the refusal's line comes after its answer
    ASSERT_GE(righe.size(), 3u);
    bool vista = false;
    for (const std::string& riga : righe) {
        EXPECT_EQ(riga.find(token), std::string::npos) << riga;
        EXPECT_EQ(riga.find("VALORE-RISERVATO"), std::string::npos) << riga;
        // The company code as a value of its own (durations and ports may contain the digits).
        EXPECT_EQ(riga.find(" 504 "), std::string::npos) << riga;
        EXPECT_EQ(riga.find("\"504\""), std::string::npos) << riga;
        EXPECT_EQ(riga.find("EXTRAMOD"), std::string::npos) << riga;
        // The checks above only say what must be absent and would pass on unrelated lines. This
        // one makes sure that the registration's own line was among those examined.
        if (riga.find("VB0002 EXTRAREGISTRAZIONE 200 OK") != std::string::npos) {
            vista = true;
            EXPECT_NE(riga.find(" ms"), std::string::npos) << riga;
        }
    }
    EXPECT_TRUE(vista);
}

TEST(HostAutenticazione, IndirizzoNonLocaleSenzaTokenNonParte) {
    CartellaTemporanea cartella;
    // Both wildcard addresses, a private network address and a host name: without a token each is
    // refused by the constructor, before anything listens.
    for (const char* indirizzo : {"0.0.0.0", "::", "192.168.1.10", "example.org"}) {
        pandexd::Configurazione c;
        c.indirizzo = indirizzo;
        c.cartellaDati = cartella / "dati";
        try {
            pandexd::Servitore s(c);
            ADD_FAILURE() << "partito su " << indirizzo;
        } catch (const pandexd::ErroreConfigurazione& e) {
            // The message has to mention the token, so a configuration error of another kind does
            // not pass for this refusal.
            EXPECT_NE(std::string(e.what()).find("token"), std::string::npos) << e.what();
        }
    }
}

TEST(HostAutenticazione, FileTokenLeggibileDaAltriOVuotoNonParte) {
    CartellaTemporanea cartella;
    struct Caso {
        std::string contenuto;
        mode_t permessi;
    };
    // Two cases fail on permissions (readable by others, readable by the group) and two on content
    // (nothing but a newline, a space inside), the latter with 0600 so that the mode cannot be the
    // cause.
    for (const Caso& k :
         {Caso{"segreto\n", 0644}, Caso{"segreto\n", 0640}, Caso{"\n", 0600}, Caso{"con spazio interno\n", 0600}}) {
        auto file = cartella / "token";
        // Starts each case from a new file, so neither mode nor content carries over.
        std::filesystem::remove(file);
        std::ofstream(file) << k.contenuto;
        ::chmod(file.c_str(), k.permessi);
        pandexd::Configurazione c;
        c.porta = 0;
        c.cartellaDati = cartella / "dati";
        c.fileToken = file;
        // The mode is printed in decimal on failure: 0644 appears as 420.
        EXPECT_THROW(pandexd::Servitore s(c), pandexd::ErroreConfigurazione) << k.contenuto << " " << k.permessi;
    }
    pandexd::Configurazione c;
    c.cartellaDati = cartella / "dati";
    // A path with no file behind it must also stop the start, rather than leave a host running
    // without authentication.
    c.fileToken = cartella / "manca";
    EXPECT_THROW(pandexd::Servitore s(c), pandexd::ErroreConfigurazione);
}

// ---------------------------------------------------------------- commands

TEST(HostComandi, SoloLeRigheElencateESoloLeAzioniDellHost) {
    HostProva h;
    CartellaTemporanea sonda;
    // A registration leaves a scratch entry behind. Without one, the later check that the command
    // emptied the table would prove nothing.
    Chiedi(h.Indirizzo(), CampiRegistrazione{}.Array());
    ASSERT_GT(ContaRighe(h.Archivio(), "modifiche_in_sospeso"), 0);
    // Several refused lines would create this file if a shell ever ran them.
    std::string marcatore = (sonda / "creato").string();
    // The text has to match a listed line exactly: an added space or newline, other capitals or a
    // second command after it are all refused.
    const std::vector<std::string> rifiutate = {
        "rm -f /tmp/EXTRAMOD ",
        " rm -f /tmp/EXTRAMOD",
        "rm -f /tmp/EXTRAMOD\n",
        "rm  -f /tmp/EXTRAMOD",
        "RM -F /TMP/EXTRAMOD",
        "rm -f /tmp/EXTRAMOD; touch " + marcatore,
        "rm -f /tmp/EXTRAMOD && touch " + marcatore,
        "touch " + marcatore,
        "$(touch " + marcatore + ")",
        std::string("rm -f /tmp/EXTRAMOD\0x", 21),
        "",
        "ls",
    };
    for (const std::string& riga : rifiutate) {
        auto r = Posta(h, "/pandex/v1/comandi", riga, "text/plain; charset=utf-8");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 403) << riga;
    }
    EXPECT_FALSE(std::filesystem::exists(marcatore));
    // Lines that nearly match must not have triggered the action either.
    EXPECT_GT(ContaRighe(h.Archivio(), "modifiche_in_sospeso"), 0);

    auto r = Posta(h, "/pandex/v1/comandi", "rm -f /tmp/EXTRAMOD", "text/plain; charset=utf-8");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 204);
    // The accepted line stands for an action on the store: it empties the scratch table.
    EXPECT_EQ(ContaRighe(h.Archivio(), "modifiche_in_sospeso"), 0);
    // The movements themselves stay.
    EXPECT_GT(ContaRighe(h.Archivio(), "movimenti_extra"), 0);
}

TEST(HostComandi, AttraversoIlClientVero) {
    HostProva h;
    EXPECT_NO_THROW(ClientPredefinito().EseguiComando(h.Indirizzo(), "rm -f /tmp/EXTRAMOD"));
    try {
        ClientPredefinito().EseguiComando(h.Indirizzo(), "rm -rf /");
        ADD_FAILURE() << "comando accettato";
    } catch (const pandex::ErrorePandex& e) {
        // The client turns the refusal into an exception whose text carries the HTTP status.
        EXPECT_NE(std::string(e.what()).find("403"), std::string::npos) << e.what();
    }
}

TEST(HostComandi, LaConfigurazioneSostituisceLElenco) {
    // Pairs a command text with the name of an action. The list given here takes the place of the
    // built-in one, so the usual line gets 403 below while the new text reaches the action.
    HostProva h([](pandexd::Configurazione& c) { c.comandi = {{"pulisci modifiche", "azzera-modifiche"}}; });
    EXPECT_EQ(Posta(h, "/pandex/v1/comandi", "rm -f /tmp/EXTRAMOD", "text/plain")->status, 403);
    EXPECT_EQ(Posta(h, "/pandex/v1/comandi", "pulisci modifiche", "text/plain")->status, 204);
}

// ---------------------------------------------------------------- files

class HostFile : public ::testing::Test {
protected:
    HostProva h;
    CartellaTemporanea fuori;
    // Needs h to be running already, so it must stay declared after it.
    std::filesystem::path area = h.Esportazioni();
    std::string contenuto;

    void SetUp() override {
        std::filesystem::create_directories(area / "20261222-0001");
        // A fixed seed gives the same bytes in each run, so a failure can be repeated.
        std::mt19937 g(7);
        // 3 MiB plus 17 bytes, 3145745 in all: large enough to be sent in pieces, and the odd tail
        // shows whether the last, partial piece arrives.
        contenuto.resize(3 * 1024 * 1024 + 17);
        for (char& ch : contenuto) ch = static_cast<char>(g());
        std::ofstream(area / "20261222-0001" / "MovimentiContabili.xml", std::ios::binary) << contenuto;
        // Opening the stream and letting it go is enough to create a file of zero bytes.
        std::ofstream(area / "20261222-0001" / "vuoto.xml");
        std::ofstream(fuori / "segreto.txt") << "non deve uscire";
        // Three links for the confinement tests: this one leads to a file outside, the next to a
        // folder outside, and the last stays within the area. The first two must be refused and
        // the last served.
        std::filesystem::create_symlink(fuori / "segreto.txt", area / "20261222-0001" / "collegamento.xml");
        std::filesystem::create_directory_symlink(fuori.Percorso(), area / "cartella-esterna");
        std::filesystem::create_symlink(area / "20261222-0001" / "MovimentiContabili.xml", area / "interno.xml");
    }

    // Passing the path as a parameter lets httplib encode it, so the dots and slashes reach the
    // host as part of the value and not of the URL path.
    httplib::Result Prendi(const std::string& percorso) {
        httplib::Client c("127.0.0.1", h.Porta());
        return c.Get("/pandex/v1/file", httplib::Params{{"percorso", percorso}}, httplib::Headers{});
    }
};

TEST_F(HostFile, ServitoInteroConContentLength) {
    auto r = Prendi((area / "20261222-0001" / "MovimentiContabili.xml").string());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/octet-stream");
    EXPECT_EQ(r->get_header_value("Content-Length"), std::to_string(contenuto.size()));
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
    EXPECT_TRUE(r->body == contenuto);
    auto v = Prendi((area / "20261222-0001" / "vuoto.xml").string());
    EXPECT_EQ(v->status, 200);
    EXPECT_EQ(v->get_header_value("Content-Length"), "0");
    // A link that stays inside the area is served.
    EXPECT_EQ(Prendi((area / "interno.xml").string())->status, 200);
}

TEST_F(HostFile, FuoriDallAreaE403MancanteE404) {
    struct Caso {
        std::string percorso;
        int stato;
    };
    const std::string a = area.string();
    // The status depends on where the path ends up, not on how it is spelled: "/x/../x/file" comes
    // back inside and is served, while links and dots that lead out give 403. A missing file or
    // folder inside gives 404. The area itself, a folder in it and a relative path are 403, even
    // when the relative path names an existing file.
    const std::vector<Caso> casi = {
        {a + "/../pandexd.sqlite", 403},
        {a + "/20261222-0001/../../pandexd.sqlite", 403},
        {a + "/../../../../../etc/passwd", 403},
        {"/etc/passwd", 403},
        {(fuori / "segreto.txt").string(), 403},
        {a + "/20261222-0001/collegamento.xml", 403},
        {a + "/cartella-esterna/segreto.txt", 403},
        {"20261222-0001/MovimentiContabili.xml", 403},
        {a, 403},
        {a + "/20261222-0001", 403},
        {a + "/20261222-0001/manca.xml", 404},
        {a + "/manca/manca.xml", 404},
        {a + "/20261222-0001/./MovimentiContabili.xml", 200},
        {a + "/20261222-0001/../20261222-0001/MovimentiContabili.xml", 200},
    };
    for (const Caso& c : casi) {
        auto r = Prendi(c.percorso);
        ASSERT_TRUE(r) << c.percorso;
        EXPECT_EQ(r->status, c.stato) << c.percorso;
        if (c.stato != 200) {
            // The error text must not carry the content of the file that was refused.
            EXPECT_EQ(r->body.find("non deve uscire"), std::string::npos);
        }
    }
    httplib::Client c("127.0.0.1", h.Porta());
    // Leaving the parameter out altogether is a malformed request, not a forbidden path.
    EXPECT_EQ(c.Get("/pandex/v1/file")->status, 400);
}

TEST_F(HostFile, AttraversoIlClientVero) {
    CartellaTemporanea locale;
    std::string destinazione = (locale / "copia.xml").string();
    // An empty string is the successful result; the content goes to the destination file.
    EXPECT_EQ(ClientPredefinito().RiceviFile(
                  h.Indirizzo(), (area / "20261222-0001" / "MovimentiContabili.xml").string(), destinazione),
              "");
    std::ifstream in(destinazione, std::ios::binary);
    std::string copia((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(copia == contenuto);
    std::string negato = (locale / "negato.txt").string();
    EXPECT_THROW(
        ClientPredefinito().RiceviFile(h.Indirizzo(), (area / "20261222-0001" / "collegamento.xml").string(), negato),
        pandex::ErrorePandex);
    // A refused transfer must not leave an empty or partial file under the requested name.
    EXPECT_FALSE(std::filesystem::exists(negato));
}

// ---------------------------------------------------------------- TLS

TEST(HostTls, ConCertificatoCreatoPerLaProva) {
    CartellaTemporanea cartella;
    Certificato cert = CreaCertificato(cartella.Percorso());
    HostProva h([&](pandexd::Configurazione& c) {
        c.fileCertificato = cert.certificato;
        c.fileChiave = cert.chiave;
    });
    pandex::Configurazione conf;
    conf.tls = true;
    // The certificate made for the test is also given to the client as its authority, which is
    // what lets verification succeed here.
    conf.fileCa = cert.certificato.string();
    pandex::Comunicazione client(conf);
    Risposta r;
    client.InviaRichiesta(h.Indirizzo(), "VB0002", {"504", "EXTRAMASTRI", "BANCA", ""}, r);
    // Filtered by "BANCA", so the reply also shows that the parameters arrived intact through TLS.
    EXPECT_EQ(r.righe.size(), 2u);

    // Plain HTTP to the TLS port gets no reply, and a client that does not trust the
    // certificate refuses it.
    httplib::Client chiaro("127.0.0.1", h.Porta());
    // Short limits, because a TLS port may simply wait when it is spoken to in plain text.
    chiaro.set_connection_timeout(2);
    chiaro.set_read_timeout(2);
    auto rc = chiaro.Get("/pandex/v1/stato");
    // No answer at all and an answer other than 200 are both accepted: what counts is that the
    // plain request is not served.
    EXPECT_TRUE(!rc || rc->status != 200);
    // TLS without the test's authority: the same host and certificate, so only the missing trust
    // makes this call fail.
    pandex::Configurazione senzaCa;
    senzaCa.tls = true;
    pandex::Comunicazione diffidente(senzaCa);
    Risposta rifiutata;
    EXPECT_THROW(diffidente.InviaRichiesta(h.Indirizzo(), "VB0002", {"504", "EXTRAMASTRI", "", ""}, rifiutata),
                 pandex::ErrorePandex);
    EXPECT_FALSE(rifiutata.ricevuta);
}

// The two mistakes surface at different moments: a certificate with no key configured is refused
// by the constructor, while a key file that does not exist is noticed only by Avvia, when the
// files are needed.
TEST(HostTls, CertificatoSenzaChiaveOIllegibileNonParte) {
    CartellaTemporanea cartella;
    Certificato cert = CreaCertificato(cartella.Percorso());
    pandexd::Configurazione c;
    c.porta = 0;
    c.cartellaDati = cartella / "dati";
    c.fileCertificato = cert.certificato;
    EXPECT_THROW(pandexd::Servitore s(c), pandexd::ErroreConfigurazione);
    c.fileChiave = cartella / "manca.pem";
    pandexd::Servitore s(c);
    EXPECT_THROW(s.Avvia(), pandexd::ErroreConfigurazione);
}

// ---------------------------------------------------------------- port file

TEST(HostPorta, FilePortaScrittoQuandoInAscolto) {
    CartellaTemporanea cartella;
    auto file = cartella / "porta";
    HostProva h([&](pandexd::Configurazione& c) { c.filePorta = file; });
    // Read once, with no waiting: the file has to be complete by the time HostProva is
    // constructed.
    std::ifstream in(file);
    int porta = 0;
    in >> porta;
    EXPECT_EQ(porta, h.Porta());
    EXPECT_GT(porta, 0);
    httplib::Client c("127.0.0.1", porta);
    // The number from the file alone must be enough to reach the host.
    EXPECT_EQ(c.Get("/pandex/v1/stato")->status, 200);
}

}  // namespace
}  // namespace zefa::test::host
