// The real client against a scripted loopback host: what goes on the wire, what counts as a
// reply, and that every failure raises an error without the reply object being touched.
#include <gtest/gtest.h>

#include <httplib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <pandex/Comunicazione.h>
#include <thread>

#include "pandex/Aiuti.h"
#include "support/HostScriptato.h"

namespace {

using namespace zefa::test;  // with the names of the host access library the tests use

// The short limits, 2 s to connect and 1 s for the reply, keep tests that wait for a timeout down
// to about a second. The elapsed-time bounds further down are chosen around these values, so
// raising them here can break those tests. No token file is set, so requests made with it carry no
// Authorization header.
Configurazione Veloce() {
    Configurazione c;
    c.timeoutConnessione = 2;
    c.timeoutRisposta = 1;
    return c;
}

TEST(PandexInviaRichiesta, CorpoJsonEIntestazioniSulFilo) {
    HostScriptato host;
    host.Rispondi("EXTRAMASTRI", "<RISPOSTA><MESSAGGIO>OK</MESSAGGIO></RISPOSTA>");
    Comunicazione comunicazione(Veloce());
    RispostaRegistrata parser;
    // Values that a careless encoder would damage: an empty string in the middle and another at
    // the end, a two-byte and a three-byte UTF-8 character, and quotes, a backslash, a newline and
    // a tab that JSON must escape.
    const std::vector<std::string> parametri = {"504", "EXTRAMASTRI", "", "\xc3\xa0\xe2\x82\xac \"virgolette\" \\ \n\t",
                                                ""};
    comunicazione.InviaRichiesta(host.Indirizzo(), "VB0002", parametri, parser);

    ASSERT_EQ(parser.chiamate, 1);
    EXPECT_EQ(parser.radice, "RISPOSTA");
    EXPECT_EQ(parser.valore, "OK");
    const auto richieste = host.Registrate();
    // An ASSERT, because the reference taken next would read past the end of an empty vector.
    ASSERT_EQ(richieste.size(), 1u);
    const RichiestaRegistrata& r = richieste[0];
    EXPECT_EQ(r.tipo, "programma");
    EXPECT_EQ(r.metodo, "POST");
    // The program name travels in the path; the body holds the parameters alone.
    EXPECT_EQ(r.percorso, "/pandex/v1/programmi/VB0002");
    EXPECT_EQ(r.programma, "VB0002");
    EXPECT_EQ(r.parametri, parametri);  // whole, in order, empty elements included
    EXPECT_EQ(r.intestazioni.at("User-Agent"), "pandex/1");
    EXPECT_TRUE(Contiene(r.intestazioni.at("Content-Type"), "application/json"));
    // Counted rather than read with at(), which would throw on the missing header that this line
    // expects.
    EXPECT_EQ(r.intestazioni.count("Authorization"), 0u);

    // The body is exactly {"parametri": [...]} with every element a JSON string.
    auto json = nlohmann::json::parse(r.corpo);
    ASSERT_TRUE(json.is_object());
    // The size is checked before the first json["parametri"]: on a non-const object, operator[]
    // adds a missing key with a null value, which would change the count. A missing member then
    // fails the next line, since null is not an array.
    EXPECT_EQ(json.size(), 1u);
    ASSERT_TRUE(json["parametri"].is_array());
    ASSERT_EQ(json["parametri"].size(), parametri.size());
    // "504" looks like a number but must stay a JSON string, so that the host receives the text
    // exactly as the caller gave it.
    for (const auto& elemento : json["parametri"]) EXPECT_TRUE(elemento.is_string());
    EXPECT_EQ(json["parametri"][2], "");
}

// Extra members travel beside "parametri" as strings; one that would replace the parameters,
// or text that is not UTF-8, is refused before anything is sent.
TEST(PandexInviaRichiesta, MembriAggiuntiviAccantoAiParametri) {
    HostScriptato host;
    Comunicazione comunicazione(Veloce());
    RispostaRegistrata parser;
    pandex::OpzioniRichiesta opzioni;
    opzioni.membri["posizione"] = "0123456789abcdef0123456789abcdef:42";
    comunicazione.InviaRichiesta(host.Indirizzo(), "DB2CON", {"504", "EXTRA", ""}, opzioni, parser);
    ASSERT_EQ(host.Registrate().size(), 1u);
    // Both sides are parsed before the comparison, so the order of the members and the spacing of
    // the text do not matter.
    EXPECT_EQ(
        nlohmann::json::parse(host.Registrate()[0].corpo),
        nlohmann::json::parse(R"({"parametri":["504","EXTRA",""],"posizione":"0123456789abcdef0123456789abcdef:42"})"));
    EXPECT_EQ(parser.chiamate, 1);

    // Three refusals: the reserved name, then a lone 0xE8 byte first in the value and then in the
    // name. In UTF-8, 0xE8 opens a three-byte sequence, so a string that ends there is not valid.
    for (const auto& [nome, valore] : std::vector<std::pair<std::string, std::string>>{
             {"parametri", "x"}, {"posizione", "caff\xe8"}, {"caff\xe8", "x"}}) {
        pandex::OpzioniRichiesta errate;
        errate.membri[nome] = valore;
        auto e = Errore([&] { comunicazione.InviaRichiesta(host.Indirizzo(), "DB2CON", {"504", ""}, errate, parser); });
        EXPECT_EQ(e.Numero(), errori::ArgomentoNonValido) << nome;
    }
    // Both counts are still those of the good call above: the three refused calls neither reached
    // the host nor called the parser.
    EXPECT_EQ(host.Registrate().size(), 1u);
    EXPECT_EQ(parser.chiamate, 1);
}

// No parameters and one empty parameter are different requests: the first must send an empty
// array, not leave the member out, and the second must send an array of one empty string.
TEST(PandexInviaRichiesta, ArrayVuotoEUnSoloElementoVuoto) {
    HostScriptato host;
    Comunicazione comunicazione(Veloce());
    RispostaRegistrata parser;
    comunicazione.InviaRichiesta(host.Indirizzo(), "DB2CON", {}, parser);
    comunicazione.InviaRichiesta(host.Indirizzo(), "DB2CON", {""}, parser);
    const auto richieste = host.Registrate();
    ASSERT_EQ(richieste.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(richieste[0].corpo), nlohmann::json::parse(R"({"parametri":[]})"));
    EXPECT_EQ(richieste[1].parametri, std::vector<std::string>{""});
    EXPECT_EQ(parser.chiamate, 2);
    EXPECT_EQ(parser.radice, "RISPOSTA");  // the host's default reply
}

// Three program calls and one command, four requests in all, share one connection: kept alive
// between calls, it serves both kinds of request.
TEST(PandexInviaRichiesta, DueRichiesteUnaSolaConnessione) {
    HostScriptato host;
    Comunicazione comunicazione(Veloce());
    RispostaRegistrata parser;
    for (int i = 0; i < 3; ++i) comunicazione.InviaRichiesta(host.Indirizzo(), "VB0002", {"1", "A", ""}, parser);
    comunicazione.EseguiComando(host.Indirizzo(), "rm -f /tmp/EXTRAMOD");
    const auto richieste = host.Registrate();
    ASSERT_EQ(richieste.size(), 4u);
    EXPECT_EQ(host.ConnessioniAccettate(), 1);
    // The client's own port changes with each new TCP connection, so equal remote ports confirm
    // from the host's side what the accept count says.
    for (const auto& r : richieste) EXPECT_EQ(r.portaRemota, richieste[0].portaRemota);
}

// A kept connection can be dead by the time it is used again. The client has to notice it and open
// another without the caller seeing an error.
TEST(PandexInviaRichiesta, ConnessioneChiusaDallHostNelFrattempoVieneRiaperta) {
    HostScriptato host;  // closes idle connections after 1 s
    Comunicazione comunicazione(Veloce());
    RispostaRegistrata parser;
    comunicazione.InviaRichiesta(host.Indirizzo(), "VB0002", {"1", "A", ""}, parser);
    // 600 ms beyond the host's idle limit, so that its end is closed before the second call
    // starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    comunicazione.InviaRichiesta(host.Indirizzo(), "VB0002", {"1", "A", ""}, parser);
    EXPECT_EQ(parser.chiamate, 2);
    // Exactly two: recovering from the closed connection must not deliver the second request
    // twice.
    EXPECT_EQ(host.Registrate().size(), 2u);
    EXPECT_EQ(host.ConnessioniAccettate(), 2);
}

// Checks the scripted host that the other tests rely on: the reply is picked by the second
// parameter, compared exactly. The lower-case "extramastri" matches neither entry and gets the
// default reply, whose root is RISPOSTA.
TEST(PandexInviaRichiesta, RispostaCanonicaPerTipoMessaggioEsatto) {
    HostScriptato host;
    host.Rispondi("EXTRAMASTRI", "<A>mastri</A>");
    host.Rispondi("EXTRACODICI", "<B>codici</B>");
    Comunicazione comunicazione(Veloce());
    RispostaRegistrata parser;
    comunicazione.InviaRichiesta(host.Indirizzo(), "VB0002", {"1", "EXTRACODICI", ""}, parser);
    EXPECT_EQ(parser.valore, "codici");
    comunicazione.InviaRichiesta(host.Indirizzo(), "VB0002", {"1", "extramastri", ""}, parser);
    EXPECT_EQ(parser.radice, "RISPOSTA");
}

TEST(PandexInviaRichiesta, NomeProgNonValidoNonVieneInviato) {
    HostScriptato host;
    Comunicazione comunicazione(Veloce());
    RispostaRegistrata parser;
    // The name becomes part of the URL path, so characters such as '/', '?' and '%' could change
    // which resource is asked for. "ABCDEFGHIJKLMNOPQ" has 17 characters, one more than allowed.
    // The literal with the accented letter is split in two because a hex escape takes in all the
    // hex digits after it: written together, the B would join \x80.
    for (const std::string nome : {"", "vb0002", "VB-0002", "VB 0002", "ABCDEFGHIJKLMNOPQ", "VB0002/../X", "VB0002?x=1",
                                   "\xc3\x80"
                                   "B",
                                   "VB0002%2F"}) {
        auto e = Errore([&] { comunicazione.InviaRichiesta(host.Indirizzo(), nome, {"1", ""}, parser); });
        EXPECT_EQ(e.Numero(), errori::ArgomentoNonValido) << nome;
    }
    comunicazione.InviaRichiesta(host.Indirizzo(), "ABCDEFGHIJ012345", {"1", ""}, parser);  // 16 is allowed
    // One request in all, the 16-character name: the refused names never reached the host.
    EXPECT_EQ(host.Registrate().size(), 1u);
    EXPECT_EQ(parser.chiamate, 1);
}

TEST(PandexInviaRichiesta, ParametroNonUtf8ERifiutatoSenzaInviare) {
    HostScriptato host;
    Comunicazione comunicazione(Veloce());
    RispostaRegistrata parser;
    auto e = Errore([&] { comunicazione.InviaRichiesta(host.Indirizzo(), "VB0002", {"1", "caff\xe8", ""}, parser); });
    EXPECT_EQ(e.Numero(), errori::ArgomentoNonValido);
    // The message gives the position of the bad element counted from zero: "1" is element 0 and
    // the invalid text is element 1.
    EXPECT_TRUE(Contiene(e.what(), "parametro 1"));
    EXPECT_TRUE(host.Registrate().empty());
    EXPECT_EQ(parser.chiamate, 0);
}

// The address may carry its own port or leave it to the configuration. The scripted host's port is
// therefore also set as the configured one, so that the two forms without a port reach the same
// server.
TEST(PandexInviaRichiesta, FormeDiHostIP) {
    HostScriptato host;
    RispostaRegistrata parser;
    Configurazione conPorta = Veloce();
    conPorta.porta = host.Porta();
    Comunicazione comunicazione(conPorta);
    for (const std::string& indirizzo : {host.Indirizzo(), std::string("127.0.0.1"),
                                         "localhost:" + std::to_string(host.Porta()), std::string("localhost")}) {
        comunicazione.InviaRichiesta(indirizzo, "VB0002", {"1", ""}, parser);
    }
    EXPECT_EQ(parser.chiamate, 4);
    EXPECT_EQ(host.Registrate().size(), 4u);
}

// In an IPv6 address the colons also separate the groups, so brackets are needed to add a port.
// All three forms must reach the same server.
TEST(PandexInviaRichiesta, Ipv6TraParentesiQuadre) {
    httplib::Server server;
    // Bounds how long a server thread waits on an idle connection, and so how long the join at the
    // end can take.
    server.set_keep_alive_timeout(1);
    server.Post("/pandex/v1/programmi/VB0002", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<V6>ok</V6>", "application/xml; charset=utf-8");
    });
    const int porta = server.bind_to_any_port("::1");
    // The skip returns from the test here, before the thread exists: a std::thread destroyed while
    // still joinable would end the process.
    if (porta <= 0) GTEST_SKIP() << "::1 non disponibile";
    std::thread filo([&] { server.listen_after_bind(); });
    RispostaRegistrata parser;
    {
        // The inner scope destroys the client before the server is stopped.
        Configurazione c = Veloce();
        c.porta = porta;
        Comunicazione comunicazione(c);
        comunicazione.InviaRichiesta("[::1]:" + std::to_string(porta), "VB0002", {"1", ""}, parser);
        comunicazione.InviaRichiesta("[::1]", "VB0002", {"1", ""}, parser);
        // Without brackets the whole text is the address: the final ":1" must not be taken for
        // port 1, and the configured port applies.
        comunicazione.InviaRichiesta("::1", "VB0002", {"1", ""}, parser);
    }
    server.stop();
    filo.join();
    EXPECT_EQ(parser.chiamate, 3);
    EXPECT_EQ(parser.valore, "ok");
}

// There is no host at all in this test: the address is judged by its form, before any attempt to
// connect, and so the error is one of argument and not of connection.
TEST(PandexInviaRichiesta, HostIPNonValidoEUnErroreDiArgomento) {
    Comunicazione comunicazione(Veloce());
    RispostaRegistrata parser;
    // Ports that are empty, zero, one past the maximum of 65535, negative or followed by other
    // characters; brackets left open, empty or followed by stray text; a path, a scheme, a user or
    // a space, none of which belongs in a host address. The last one holds a line break that,
    // copied into the request, would start a header line of its own.
    for (const std::string indirizzo :
         {"", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:8x", "127.0.0.1:-1", "[::1", "[::1]x",
          "[::1]:", "[zz::1]:80", "[]:80", "host/percorso", "con spazio", "http://127.0.0.1", "utente@host",
          "host:80:90x", ":80", "a\r\nX-Iniettata: 1"}) {
        auto e = Errore([&] { comunicazione.InviaRichiesta(indirizzo, "VB0002", {"1", ""}, parser); });
        EXPECT_EQ(e.Numero(), errori::ArgomentoNonValido) << indirizzo;
    }
    EXPECT_EQ(parser.chiamate, 0);
}

TEST(PandexInviaRichiesta, HostNonRaggiungibileEPoiLaConnessioneSiRiapre) {
    // Nobody listens on this port, so the connection is refused at once instead of running into
    // the connect timeout. The two cases have different error numbers.
    const int porta = zefa::test::PortaChiusa();
    Comunicazione comunicazione(Veloce());
    RispostaRegistrata parser;
    const std::string indirizzo = "127.0.0.1:" + std::to_string(porta);
    auto e = Errore([&] { comunicazione.InviaRichiesta(indirizzo, "VB0002", {"1", ""}, parser); });
    EXPECT_EQ(e.Numero(), errori::ConnessioneFallita);
    // The message repeats the address as the caller wrote it, port included, and is compared
    // whole: a change of wording breaks this test.
    EXPECT_EQ(std::string(e.what()), "Host non raggiungibile: " + indirizzo);
    EXPECT_EQ(parser.chiamate, 0);
}

TEST(PandexInviaRichiesta, ConnessioneCheNonSiCompletaFinisceAlTimeoutDiConnessione) {
    // A listener that never accepts, its queue filled by one connection: further connection
    // attempts get no answer at all.
    int ascolto = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so bind picks a free one; getsockname then reads it back into the same
    // structure, for the filling connection and for the client's address.
    sockaddr_in indirizzo{};
    indirizzo.sin_family = AF_INET;
    indirizzo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(ascolto, reinterpret_cast<sockaddr*>(&indirizzo), sizeof indirizzo), 0);
    // With a backlog of 0, Linux still queues one completed connection. The socket opened next
    // takes that place: its connect succeeds although nobody calls accept.
    ASSERT_EQ(::listen(ascolto, 0), 0);
    socklen_t lunghezza = sizeof indirizzo;
    ::getsockname(ascolto, reinterpret_cast<sockaddr*>(&indirizzo), &lunghezza);
    int riempi = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(riempi, reinterpret_cast<sockaddr*>(&indirizzo), sizeof indirizzo), 0);

    Configurazione c = Veloce();
    // The two timeouts are set far apart, 1 s and 30 s, so that the elapsed time shows which one
    // ended the call.
    c.timeoutConnessione = 1;
    c.timeoutRisposta = 30;
    Comunicazione comunicazione(c);
    RispostaRegistrata parser;
    const std::string dove = "127.0.0.1:" + std::to_string(ntohs(indirizzo.sin_port));
    const auto inizio = std::chrono::steady_clock::now();
    auto e = Errore([&] { comunicazione.InviaRichiesta(dove, "VB0002", {"1", ""}, parser); });
    const auto durata = std::chrono::steady_clock::now() - inizio;
    ::close(riempi);
    ::close(ascolto);
    // Silence during the connection is a timeout, unlike a refused port, which gives
    // ConnessioneFallita.
    EXPECT_EQ(e.Numero(), errori::TempoScaduto) << e.what();
    EXPECT_EQ(std::string(e.what()), "Tempo scaduto nella connessione all'host: " + dove);
    // Motivo() carries a different text from what(): it names the unreachable host and the reason.
    // Both are compared whole.
    EXPECT_EQ(e.Motivo(), "Host " + dove + " non raggiungibile: nessuna risposta alla connessione");
    EXPECT_LT(durata, std::chrono::seconds(10));  // the connect timeout, not the reply's
    EXPECT_EQ(parser.chiamate, 0);
}

// One bad reply: the call fails with the given error and the parser is never called.
struct CasoCattivo {
    const char* nome;
    RispostaScriptata risposta;
    // The number expected from ErrorePandex::Numero(), one of the constants in errori.
    int numero;
    const char* testo;  // part of the message
};

// Sets the body alone and leaves status, type and declared length at the defaults of
// RispostaScriptata, which the client must accept as a good XML reply.
RispostaScriptata Xml(std::string corpo) {
    RispostaScriptata r;
    r.corpo = std::move(corpo);
    return r;
}

// For the cases where the status or the content type is what is being tested.
RispostaScriptata Con(int stato, std::string corpo, std::string tipo) {
    RispostaScriptata r;
    r.stato = stato;
    r.corpo = std::move(corpo);
    r.tipo = std::move(tipo);
    return r;
}

// Nests the given number of <A> elements around a single "x". Each level adds 7 bytes, so
// Profondo(10) is 71 bytes long and Profondo(100000) is 700001. It is built with loops, so the
// depth costs no stack here.
std::string Profondo(int livelli) {
    std::string xml;
    for (int i = 0; i < livelli; ++i) xml += "<A>";
    xml += "x";
    for (int i = 0; i < livelli; ++i) xml += "</A>";
    return xml;
}

TEST(PandexInviaRichiesta, RisposteCattiveSonoErroriEIlParserNonVieneChiamato) {
    // The body is 46 bytes but 1000 are declared. That is exactly the cap set in the loop, so the
    // size check lets it through and the error is the transfer that breaks off.
    RispostaScriptata troncata = Xml("<RISPOSTA><MESSAGGIO>OK</MESSAGGIO></RISPOSTA>");
    troncata.lunghezzaDichiarata = 1000;
    // 5000 characters and 7 of tags make 5007 bytes, well over the cap of 1000, with a truthful
    // declared length.
    RispostaScriptata troppoGrande = Xml("<R>" + std::string(5000, 'x') + "</R>");
    // Refused on the declared length alone: read on, the short body would be a truncated transfer.
    RispostaScriptata unByteOltre = troncata;
    unByteOltre.lunghezzaDichiarata = 1001;
    // Cutting 4 of the 71 bytes removes exactly the last </A>, which leaves the outermost element
    // open.
    RispostaScriptata troncataXml = Xml(Profondo(10));
    troncataXml.corpo.resize(troncataXml.corpo.size() - 4);

    // Some rows need care. \xc0\xaf is a two-byte encoding of '/', which UTF-8 forbids as too
    // long, and \xed\xa0\x80 encodes the surrogate U+D800. The NUL row passes its length, 10,
    // because a string built from the bare literal would stop at the NUL; after "<R>a" the NUL
    // sits at position 4, counted from zero. The 201 and 302 rows carry well-formed XML, so that
    // the status alone is the reason for the refusal.
    const CasoCattivo casi[] = {
        {"XML malformato", Xml("<A><B></A>"), errori::RispostaNonValida, "Risposta dell'host non valida"},
        {"XML troncato", troncataXml, errori::RispostaNonValida, "Risposta dell'host non valida"},
        {"corpo vuoto", Xml(""), errori::RispostaNonValida, "Risposta dell'host non valida"},
        {"solo testo", Xml("OK"), errori::RispostaNonValida, "Risposta dell'host non valida"},
        {"due radici", Xml("<A/><B/>"), errori::RispostaNonValida, "radice"},
        {"testo dopo la radice", Xml("<A/>coda"), errori::RispostaNonValida, "Risposta dell'host non valida"},
        {"non UTF-8", Xml("<R>caff\xe8</R>"), errori::RispostaNonValida, "UTF-8"},
        {"UTF-8 troppo lungo", Xml("<R>\xc0\xaf</R>"), errori::RispostaNonValida, "UTF-8"},
        {"surrogato", Xml("<R>\xed\xa0\x80</R>"), errori::RispostaNonValida, "UTF-8"},
        {"NUL nel testo", Xml(std::string("<R>a\0b</R>", 10)), errori::RispostaNonValida, "posizione 4"},
        {"trasferimento troncato", troncata, errori::ConnessioneFallita, "interrotta"},
        {"oltre la dimensione massima", troppoGrande, errori::RispostaNonValida, "massimo di 1000 byte"},
        {"dichiarata un byte oltre la dimensione massima", unByteOltre, errori::RispostaNonValida,
         "massimo di 1000 byte"},
        {"HTTP 500", Con(500, "errore interno", "text/plain"), errori::RispostaHttp, "HTTP 500"},
        {"HTTP 404", Con(404, "programma sconosciuto", "text/plain"), errori::RispostaHttp, "non trovato"},
        {"HTTP 400", Con(400, "richiesta non valida", "text/plain"), errori::RispostaHttp, "HTTP 400"},
        {"HTTP 401", Con(401, "", "text/plain"), errori::RispostaHttp, "token"},
        {"HTTP 204", Con(204, "", "text/plain"), errori::RispostaHttp, "HTTP 204"},
        {"HTTP 302", Con(302, "<R/>", "application/xml"), errori::RispostaHttp, "HTTP 302"},
        {"HTTP 201 con XML", Con(201, "<R/>", "application/xml"), errori::RispostaHttp, "HTTP 201"},
        {"HTML", Con(200, "<html><body>ciao</body></html>", "text/html"), errori::RispostaNonValida, "text/html"},
        {"JSON", Con(200, R"({"MESSAGGIO":"OK"})", "application/json"), errori::RispostaNonValida, "application/json"},
        {"codifica latina", Con(200, "<R>a</R>", "application/xml; charset=iso-8859-1"), errori::RispostaNonValida,
         "iso-8859-1"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        // A new host and a new client for each row, so that no connection or scripted reply
        // carries over from the row before.
        HostScriptato host;
        // The lambda keeps its own copy of the reply, as the host calls it later, when the request
        // arrives.
        host.RispondiCon([r = caso.risposta](const RichiestaRegistrata&) { return r; });
        Configurazione c = Veloce();
        c.dimensioneMassima = 1000;
        Comunicazione comunicazione(c);
        RispostaRegistrata parser;
        auto e = Errore([&] { comunicazione.InviaRichiesta(host.Indirizzo(), "VB0002", {"1", "A", ""}, parser); });
        // The number tells callers which kind of failure it was, the text fragment which check
        // found it: several rows share RispostaNonValida and differ only in the message.
        EXPECT_EQ(e.Numero(), caso.numero) << e.what();
        EXPECT_TRUE(Contiene(e.what(), caso.testo)) << e.what();
        EXPECT_EQ(parser.chiamate, 0);

        // The next call on the same object works normally.
        host.RispondiCon({});
        comunicazione.InviaRichiesta(host.Indirizzo(), "VB0002", {"1", "A", ""}, parser);
        // Still one call in all: the failed attempt before it did not count.
        EXPECT_EQ(parser.chiamate, 1);
    }
}

// The counterpart of the bad replies: variations that a strict check could refuse by mistake, and
// values exactly on a limit.
TEST(PandexInviaRichiesta, RisposteBuoneAlLimite) {
    struct Caso {
        const char* nome;
        RispostaScriptata risposta;
        const char* radice;
        std::string valore;
    };
    RispostaScriptata senzaTipo = Xml("<S>t</S>");
    senzaTipo.tipo = "";
    // Type and charset are compared without regard to case, and the charset may be quoted or
    // absent. The row at the maximum has 993 characters and 7 of tags, 1000 bytes in all, so the
    // limit itself is still accepted. The row of a hundred thousand levels would exhaust the stack
    // of any code that used one call per level, in reading the reply or in freeing it.
    const Caso casi[] = {
        {"text/xml", Con(200, "<T>v</T>", "text/xml"), "T", "v"},
        {"senza charset", Con(200, "<T>v</T>", "application/xml"), "T", "v"},
        {"charset maiuscolo", Con(200, "<T>v</T>", "Application/XML; Charset=\"UTF-8\""), "T", "v"},
        {"dichiarazione, commenti e DOCTYPE",
         Xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c -->\n"
             "<!DOCTYPE R>\n<R>v</R>\n<!-- fine -->\n"),
         "R", "v"},
        {"BOM", Xml("\xEF\xBB\xBF<R>v</R>"), "R", "v"},
        {"esattamente la dimensione massima", Xml("<R>" + std::string(1000 - 7, 'x') + "</R>"), "R",
         std::string(1000 - 7, 'x')},
        // Entities declared in the reply are never expanded.
        {"entità non espanse", Xml("<!DOCTYPE R [<!ENTITY e \"ESPANSA\">]><R>&e;</R>"), "R", "&e;"},
        {"centomila livelli", Xml(Profondo(100000)), "A", "x"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        HostScriptato host;
        host.RispondiCon([r = caso.risposta](const RichiestaRegistrata&) { return r; });
        Configurazione c = Veloce();
        // The cap stays at 1000 for the short replies, which keeps the row at the exact maximum
        // meaningful, and grows only for the deep one, to its 700001 bytes.
        c.dimensioneMassima = std::max<std::uint64_t>(1000, caso.risposta.corpo.size());
        Comunicazione comunicazione(c);
        RispostaRegistrata parser;
        comunicazione.InviaRichiesta(host.Indirizzo(), "VB0002", {"1", "A", ""}, parser);
        EXPECT_EQ(parser.chiamate, 1);
        EXPECT_EQ(parser.radice, caso.radice);
        EXPECT_EQ(parser.valore, caso.valore);
    }
}

// A request may hold its reply below the configured largest, never above it; a reply past
// that cap is refused as any other, on its announced length or as it arrives, unparsed.
TEST(PandexInviaRichiesta, IlMassimoDellaRichiestaAbbassaQuelloConfigurato) {
    struct Caso {
        const char* nome;
        std::uint64_t massimo;  // of the request; the configuration's is 1000
        RispostaScriptata risposta;
        const char* errore;  // nullptr: read
    };
    const auto lunga = [](std::size_t byte) { return Xml("<R>" + std::string(byte - 7, 'x') + "</R>"); };
    RispostaScriptata annunciata = Xml("<R>xx");
    annunciata.lunghezzaDichiarata = 1LL << 30;
    const Caso casi[] = {
        {"esattamente il massimo della richiesta", 100, lunga(100), nullptr},
        {"un byte oltre", 100, lunga(101), "massimo di 100 byte"},
        {"annunciata oltre", 100, annunciata, "massimo di 100 byte"},
        {"più alto del configurato", 5000, lunga(1001), "massimo di 1000 byte"},
        {"zero: quello configurato", 0, lunga(1000), nullptr},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        HostScriptato host;
        host.RispondiCon([r = caso.risposta](const RichiestaRegistrata&) { return r; });
        Configurazione c = Veloce();
        c.dimensioneMassima = 1000;
        Comunicazione comunicazione(c);
        RispostaRegistrata parser;
        pandex::OpzioniRichiesta opzioni;
        opzioni.dimensioneMassima = caso.massimo;
        const auto invia = [&] {
            comunicazione.InviaRichiesta(host.Indirizzo(), "DB2CON", {"1", ""}, opzioni, parser);
        };
        if (caso.errore == nullptr) {
            invia();
            EXPECT_EQ(parser.chiamate, 1);
            continue;
        }
        auto e = Errore(invia);
        EXPECT_EQ(e.Numero(), errori::RispostaNonValida) << e.what();
        EXPECT_TRUE(Contiene(e.what(), caso.errore)) << e.what();
        EXPECT_EQ(parser.chiamate, 0);
    }
}

// The parser must be shown each child in document order, not just the elements. By default pugixml
// drops comments and processing instructions, so this fails if the client loads the reply with the
// default options.
TEST(PandexInviaRichiesta, IlParserRiceveFigliDiOgniTipo) {
    struct Figli : pandex::XMLParser {
        void Parse(const pandex::Nodo& nodo) override {
            // Grezzo() gives the underlying pugixml node, whose type is recorded as it comes.
            for (const auto& figlio : nodo.Figli()) tipi.push_back(figlio.Grezzo().type());
        }
        std::vector<pugi::xml_node_type> tipi;
    } parser;
    HostScriptato host;
    // Five children, one of each kind: text, comment, element, CDATA section and processing
    // instruction.
    host.Rispondi("A", "<R>t<!--c--><E>v</E><![CDATA[d]]><?pi x?></R>");
    Comunicazione comunicazione(Veloce());
    comunicazione.InviaRichiesta(host.Indirizzo(), "VB0002", {"1", "A", ""}, parser);
    EXPECT_EQ(parser.tipi, (std::vector<pugi::xml_node_type>{pugi::node_pcdata, pugi::node_comment, pugi::node_element,
                                                             pugi::node_cdata, pugi::node_pi}));
}

// An exception thrown by the caller's own parser has to come out of InviaRichiesta with its type
// intact, so that the caller can tell its own failure from one of the transfer.
TEST(PandexInviaRichiesta, ParserCheLanciaPropagaLErrore) {
    struct Cattivo : pandex::XMLParser {
        void Parse(const pandex::Nodo&) override { throw std::logic_error("dal parser"); }
    } parser;
    HostScriptato host;
    Comunicazione comunicazione(Veloce());
    EXPECT_THROW(comunicazione.InviaRichiesta(host.Indirizzo(), "VB0002", {"1", ""}, parser), std::logic_error);
}

TEST(PandexInviaRichiesta, HostCheNonRispondeMaiFinisceAlTempoConfigurato) {
    HostScriptato host;
    RispostaScriptata mai;
    // The host takes the request and then stays silent: connecting works, and the reply timeout is
    // what must end the call.
    mai.maiRispondere = true;
    host.RispondiCon([mai](const RichiestaRegistrata&) { return mai; });
    Comunicazione comunicazione(Veloce());
    RispostaRegistrata parser;
    const auto inizio = std::chrono::steady_clock::now();
    auto e = Errore([&] { comunicazione.InviaRichiesta(host.Indirizzo(), "VB0002", {"1", ""}, parser); });
    const auto durata = std::chrono::steady_clock::now() - inizio;
    EXPECT_EQ(e.Numero(), errori::TempoScaduto);
    EXPECT_TRUE(Contiene(e.what(), "Tempo scaduto in attesa della risposta dell'host")) << e.what();
    // The lower bound shows that the client really waited for its 1 s, with 100 ms of tolerance,
    // and did not fail at once for another reason.
    EXPECT_GE(durata, std::chrono::milliseconds(900));
    EXPECT_LT(durata, std::chrono::seconds(10));  // ended, not hung
    EXPECT_EQ(parser.chiamate, 0);

    // Reconnects cleanly afterwards.
    host.RispondiCon({});
    comunicazione.InviaRichiesta(host.Indirizzo(), "VB0002", {"1", ""}, parser);
    EXPECT_EQ(parser.chiamate, 1);
}

// Each byte arrives well within a second of the one before, so a timeout that restarted at each
// read would never fire. The 1 s must cover the whole reply: 207 bytes at 100 ms each would take
// over 20 s.
TEST(PandexInviaRichiesta, HostCheGocciolaIlCorpoFinisceAlTempoConfigurato) {
    HostScriptato host;
    RispostaScriptata goccia = Xml("<R>" + std::string(200, 'x') + "</R>");
    goccia.pausaTraByteMs = 100;  // 20 s for the whole body
    host.RispondiCon([goccia](const RichiestaRegistrata&) { return goccia; });
    Comunicazione comunicazione(Veloce());
    RispostaRegistrata parser;
    const auto inizio = std::chrono::steady_clock::now();
    auto e = Errore([&] { comunicazione.InviaRichiesta(host.Indirizzo(), "VB0002", {"1", ""}, parser); });
    EXPECT_EQ(e.Numero(), errori::TempoScaduto) << e.what();
    EXPECT_LT(std::chrono::steady_clock::now() - inizio, std::chrono::seconds(10));
    EXPECT_EQ(parser.chiamate, 0);
}

// The same for a reply that is slow from its very first line. The blank line that closes the
// headers never comes, so the client has no complete header to work on.
TEST(PandexInviaRichiesta, HostCheGocciolaLeIntestazioniFinisceAlTempoConfigurato) {
    ServerGrezzo server([](int fd) {
        ServerGrezzo::LeggiIntestazioni(fd);
        // 17 bytes of status line, 9 of header name and 40 of value: 66 bytes, about 6.6 s at one
        // every 100 ms.
        const std::string intestazioni = "HTTP/1.1 200 OK\r\nX-Lenta: " + std::string(40, 'a');
        for (char c : intestazioni) {
            // Once the client has given up, the send fails and the script ends. Without this the
            // server's destructor, which joins the thread, would wait for the rest of the bytes.
            if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    Comunicazione comunicazione(Veloce());
    RispostaRegistrata parser;
    const auto inizio = std::chrono::steady_clock::now();
    auto e = Errore([&] { comunicazione.InviaRichiesta(server.Indirizzo(), "VB0002", {"1", ""}, parser); });
    EXPECT_EQ(e.Numero(), errori::TempoScaduto) << e.what();
    // Less than the 6.6 s the script needs, so the call must have been ended by the client's
    // timeout and not by the host closing the connection.
    EXPECT_LT(std::chrono::steady_clock::now() - inizio, std::chrono::seconds(4));
    EXPECT_EQ(parser.chiamate, 0);
}

// With no Content-Length the body ends when the connection closes, so the size cannot be refused
// in advance: the client has to count the bytes as they arrive and stop past the cap.
TEST(PandexInviaRichiesta, RispostaSenzaLunghezzaOltreIlMassimoVieneInterrotta) {
    // Whole documents: taken past the cap, they would reach the parser.
    const std::string unByteOltre = "<R>" + std::string(10001 - 7, 'x') + "</R>";
    // The first body is 10001 bytes, one past the cap of 10000. The second, 1 MiB and 7 bytes,
    // goes far past it.
    const std::string unMiB = "<R>" + std::string(std::size_t{1} << 20, 'x') + "</R>";
    for (const std::string* corpo : {&unByteOltre, &unMiB}) {
        SCOPED_TRACE(corpo->size());
        // The script captures a pointer to the text, which is declared outside the loop and so
        // outlives the server's thread.
        ServerGrezzo server([corpo](int fd) {
            ServerGrezzo::LeggiIntestazioni(fd);
            ServerGrezzo::Scrivi(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nConnection: close\r\n\r\n");
            ServerGrezzo::Scrivi(fd, *corpo);
        });
        Configurazione c = Veloce();
        c.dimensioneMassima = 10000;
        Comunicazione comunicazione(c);
        RispostaRegistrata parser;
        auto e = Errore([&] { comunicazione.InviaRichiesta(server.Indirizzo(), "VB0002", {"1", ""}, parser); });
        EXPECT_EQ(e.Numero(), errori::RispostaNonValida) << e.what();
        EXPECT_TRUE(Contiene(e.what(), "massimo"));
        EXPECT_EQ(parser.chiamate, 0);
    }
}

// The script reads the request and returns, and ServerGrezzo then closes the socket: the client
// sees the end of the connection before any status line. That is a failed connection, not an
// invalid reply. A second attempt would meet the same script.
TEST(PandexInviaRichiesta, HostCheChiudeSenzaRispondere) {
    ServerGrezzo server([](int fd) { ServerGrezzo::LeggiIntestazioni(fd); });
    Comunicazione comunicazione(Veloce());
    RispostaRegistrata parser;
    auto e = Errore([&] { comunicazione.InviaRichiesta(server.Indirizzo(), "VB0002", {"1", ""}, parser); });
    EXPECT_EQ(e.Numero(), errori::ConnessioneFallita) << e.what();
    EXPECT_EQ(parser.chiamate, 0);
}

TEST(PandexInviaRichiesta, HostCheAzzeraLaConnessioneMentreSiScriveNonUccideIlProcesso) {
    // The host resets the connection in the middle of a large request: the client's next write
    // raises SIGPIPE, whose default action would end the whole host application.
    ServerGrezzo server([](int fd) {
        // Reads little more than the headers and leaves the rest of the body in the socket, so
        // that the client fills the buffers and is still writing when the reset comes.
        ServerGrezzo::LeggiIntestazioni(fd);
        // Time for the client to get well into the body, yet short of its 1 s reply timeout, which
        // would otherwise give a different error.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Lingering switched on with a time of zero makes the close that ServerGrezzo performs
        // after the script send a reset instead of an orderly end.
        linger azzera{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &azzera, sizeof azzera);
    });
    Comunicazione comunicazione(Veloce());
    RispostaRegistrata parser;
    // 16 MiB in all, more than the socket buffers are expected to take, so the request cannot be
    // handed over whole before the reset.
    const std::vector<std::string> grandi(2, std::string(8 * 1024 * 1024, 'p'));
    auto e = Errore([&] { comunicazione.InviaRichiesta(server.Indirizzo(), "VB0002", grandi, parser); });
    // Reaching this line is part of the test: an unhandled SIGPIPE would have ended the test
    // process during the call.
    EXPECT_EQ(e.Numero(), errori::ConnessioneFallita) << e.what();
    EXPECT_EQ(parser.chiamate, 0);
}

// --- Token -------------------------------------------------------------------------------

TEST(PandexToken, InviatoComeBearerQuandoConfigurato) {
    CartellaTemporanea cartella;
    // The file ends with a newline, as an editor would leave it, but the header checked below has
    // none: white space around the token is not part of it. Mode 0600 is needed, as wider
    // permissions are refused.
    zefa::test::ScriviFile(cartella / "token", "segreto-123\n", 0600);
    HostScriptato host;
    host.RichiediToken("segreto-123");
    Configurazione c = Veloce();
    c.fileToken = cartella / "token";
    Comunicazione comunicazione(c);
    RispostaRegistrata parser;
    // A program call, a command and a file copy take different paths through the client; the loop
    // below checks that each of them sent the header.
    comunicazione.InviaRichiesta(host.Indirizzo(), "VB0002", {"1", ""}, parser);
    comunicazione.EseguiComando(host.Indirizzo(), "rm -f /tmp/EXTRAMOD");
    host.ServiFile("/f", "dati");
    comunicazione.RiceviFile(host.Indirizzo(), "/f", cartella / "f");
    EXPECT_EQ(parser.chiamate, 1);
    for (const auto& r : host.Registrate())
        EXPECT_EQ(r.intestazioni.at("Authorization"), "Bearer segreto-123") << r.tipo;
}

// The file is in order but the host expects another token, so the request does go out and the
// refusal comes from the host. The message must name the status without repeating the token, since
// error texts tend to end up in logs.
TEST(PandexToken, TokenErratoE401SenzaMostrareIlToken) {
    CartellaTemporanea cartella;
    zefa::test::ScriviFile(cartella / "token", "sbagliato", 0600);
    HostScriptato host;
    host.RichiediToken("giusto");
    Configurazione c = Veloce();
    c.fileToken = cartella / "token";
    Comunicazione comunicazione(c);
    RispostaRegistrata parser;
    auto e = Errore([&] { comunicazione.InviaRichiesta(host.Indirizzo(), "VB0002", {"1", ""}, parser); });
    EXPECT_EQ(e.Numero(), errori::RispostaHttp);
    EXPECT_TRUE(Contiene(e.what(), "401"));
    EXPECT_FALSE(Contiene(e.what(), "sbagliato"));
    EXPECT_EQ(parser.chiamate, 0);
}

TEST(PandexToken, FileDelTokenCattivoNonFaPartireNulla) {
    struct Caso {
        const char* nome;
        std::string contenuto;
        // Zero means that the file is not created at all.
        mode_t modo;
        const char* testo;
    };
    // Any right beyond the owner's is refused: reading by the group, reading by all, and writing
    // by others without reading (0602). White space is dropped at the ends only, so a file of
    // blanks counts as empty while a newline or a space in the middle is an error.
    const Caso casi[] = {
        {"leggibile dal gruppo", "segreto", 0640, "solo dal proprietario"},
        {"leggibile da tutti", "segreto", 0644, "solo dal proprietario"},
        {"scrivibile da altri", "segreto", 0602, "solo dal proprietario"},
        {"vuoto", "  \n", 0600, "vuoto"},
        {"con a capo in mezzo", "segr\neto", 0600, "caratteri non ammessi"},
        {"con spazi in mezzo", "segr eto", 0600, "caratteri non ammessi"},
        {"mancante", "", 0, "impossibile aprirlo"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        CartellaTemporanea cartella;
        if (caso.modo != 0) zefa::test::ScriviFile(cartella / "token", caso.contenuto, caso.modo);
        HostScriptato host;
        Configurazione c = Veloce();
        c.fileToken = cartella / "token";
        Comunicazione comunicazione(c);
        RispostaRegistrata parser;
        auto e = Errore([&] { comunicazione.InviaRichiesta(host.Indirizzo(), "VB0002", {"1", ""}, parser); });
        // Here the name is the error number in errori, not the configuration type used a few lines
        // above.
        EXPECT_EQ(e.Numero(), errori::Configurazione);
        EXPECT_TRUE(Contiene(e.what(), caso.testo)) << e.what();
        // The message gives the path of the file, so that whoever reads it knows which one to
        // correct.
        EXPECT_TRUE(Contiene(e.what(), cartella / "token")) << e.what();
        // "segr" is how the unusable tokens begin, so finding it would mean that the message shows
        // part of the content. The missing file has no content to look for.
        if (!caso.contenuto.empty()) {
            EXPECT_FALSE(Contiene(e.what(), "segr")) << e.what();
        }
        // A token that cannot be read stops the call before anything is sent: the request must not
        // go out without it.
        EXPECT_TRUE(host.Registrate().empty());
        EXPECT_EQ(parser.chiamate, 0);
    }
}

// A failed read must not be remembered: once the permissions are corrected, the same object works
// without being built again.
TEST(PandexToken, FileCorrettoDopoUnErroreVieneRiletto) {
    CartellaTemporanea cartella;
    zefa::test::ScriviFile(cartella / "token", "tok", 0644);
    HostScriptato host;
    Configurazione c = Veloce();
    c.fileToken = cartella / "token";
    Comunicazione comunicazione(c);
    RispostaRegistrata parser;
    EXPECT_THROW(comunicazione.InviaRichiesta(host.Indirizzo(), "VB0002", {"1", ""}, parser), ErrorePandex);
    ::chmod((cartella / "token").c_str(), 0600);
    comunicazione.InviaRichiesta(host.Indirizzo(), "VB0002", {"1", ""}, parser);
    // The first request the host recorded is the second call, because the failed one sent nothing.
    EXPECT_EQ(host.Registrate().at(0).intestazioni.at("Authorization"), "Bearer tok");
}

// --- Commands ----------------------------------------------------------------------------

TEST(PandexEseguiComando, Riuscito204ERifiutato403) {
    HostScriptato host;
    Comunicazione comunicazione(Veloce());
    comunicazione.EseguiComando(host.Indirizzo(), "rm -f /tmp/EXTRAMOD");
    // From here on the host answers commands with 403; the connection and the request itself are
    // still in order.
    host.RifiutaComandi(true);
    auto e = Errore([&] { comunicazione.EseguiComando(host.Indirizzo(), "rm -f /tmp/EXTRAMOD"); });
    EXPECT_EQ(e.Numero(), errori::RispostaHttp);
    EXPECT_TRUE(Contiene(e.what(), "403")) << e.what();
    // The word is cut before its ending, so that a change of gender or number in the message does
    // not break the test.
    EXPECT_TRUE(Contiene(e.what(), "non consentit")) << e.what();

    const auto richieste = host.Registrate();
    // Two: the refused command did reach the host, and the refusal was the host's decision.
    ASSERT_EQ(richieste.size(), 2u);
    EXPECT_EQ(richieste[0].tipo, "comando");
    EXPECT_EQ(richieste[0].percorso, "/pandex/v1/comandi");
    // The command is the whole body, as plain text; there is no JSON around it as there is for the
    // parameters of a program.
    EXPECT_EQ(richieste[0].corpo, "rm -f /tmp/EXTRAMOD");
    EXPECT_EQ(richieste[0].intestazioni.at("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(richieste[0].intestazioni.at("User-Agent"), "pandex/1");
}

TEST(PandexEseguiComando, HostIrraggiungibileEUnErrore) {
    Comunicazione comunicazione(Veloce());
    auto e =
        Errore([&] { comunicazione.EseguiComando("127.0.0.1:" + std::to_string(zefa::test::PortaChiusa()), "x"); });
    EXPECT_EQ(e.Numero(), errori::ConnessioneFallita);
}

// --- Files -------------------------------------------------------------------------------

TEST(PandexRiceviFile, CopiaIlFileInteroESenzaTemporanei) {
    CartellaTemporanea cartella;
    HostScriptato host;
    std::string contenuto;
    for (int i = 0; i < 300000; ++i) contenuto += static_cast<char>(i * 7 % 256);  // binary, NULs included
    const std::string percorsoHost = "/export/con spazi & simboli/%25 \xc3\xa0?#+.txt";
    host.ServiFile(percorsoHost, contenuto);
    Comunicazione comunicazione(Veloce());
    // Whatever the umask lets through, a copy is its user's alone: a host's files are private.
    const mode_t maschera = ::umask(022);
    EXPECT_EQ(comunicazione.RiceviFile(host.Indirizzo(), percorsoHost, cartella / "copia.dat"), "");
    ::umask(maschera);
    EXPECT_EQ(zefa::test::LeggiFile(cartella / "copia.dat"), contenuto);
    EXPECT_EQ(cartella.Contenuto(), std::vector<std::string>{"copia.dat"});
    EXPECT_EQ(std::filesystem::status(cartella / "copia.dat").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto richieste = host.Registrate();
    ASSERT_EQ(richieste.size(), 1u);
    EXPECT_EQ(richieste[0].tipo, "file");
    EXPECT_EQ(richieste[0].metodo, "GET");
    EXPECT_EQ(richieste[0].corpo, percorsoHost);  // percent-encoding survived the round trip

    // A second copy replaces the first.
    host.ServiFile(percorsoHost, "nuovo");
    comunicazione.RiceviFile(host.Indirizzo(), percorsoHost, cartella / "copia.dat");
    EXPECT_EQ(zefa::test::LeggiFile(cartella / "copia.dat"), "nuovo");
}

// Zero bytes is a valid length for a file, although an empty body is refused as an XML reply: the
// local file must exist, with nothing in it.
TEST(PandexRiceviFile, FileVuoto) {
    CartellaTemporanea cartella;
    HostScriptato host;
    host.ServiFile("/vuoto", "");
    Comunicazione comunicazione(Veloce());
    comunicazione.RiceviFile(host.Indirizzo(), "/vuoto", cartella / "vuoto");
    EXPECT_TRUE(std::filesystem::exists(cartella / "vuoto"));
    EXPECT_EQ(std::filesystem::file_size(cartella / "vuoto"), 0u);
}

TEST(PandexRiceviFile, OgniFallimentoNonLasciaFileLocale) {
    struct Caso {
        const char* nome;
        // Scripts the host for this case, called once before the copy.
        std::function<void(HostScriptato&)> prepara;
        int numero;
    };
    // 5000 bytes sent out of 8000 declared. Both are under the cap of 10000 set in the loop, so
    // the error is the broken transfer and not the size.
    RispostaScriptata troncato;
    troncato.tipo = "application/octet-stream";
    troncato.corpo = std::string(5000, 'd');
    troncato.lunghezzaDichiarata = 8000;
    RispostaScriptata vietato = Con(403, "fuori dall'area esportata", "text/plain");
    RispostaScriptata mai;
    mai.maiRispondere = true;
    RispostaScriptata grande;
    grande.tipo = "application/octet-stream";
    grande.corpo = std::string(20000, 'g');
    // Refused on the declared length alone: read on, the short body would be a truncated transfer.
    RispostaScriptata unByteOltre = troncato;
    // One more than the cap, with the same short body.
    unByteOltre.lunghezzaDichiarata = 10001;
    // The "404" row prepares nothing: the host has no file under that path and refuses by itself.
    // The timeout row relies on the 1 s reply limit of Veloce().
    const Caso casi[] = {
        {"404", [](HostScriptato&) {}, errori::RispostaHttp},
        {"403",
         [vietato](HostScriptato& h) { h.RispondiFileCon([vietato](const RichiestaRegistrata&) { return vietato; }); },
         errori::RispostaHttp},
        {"troncato",
         [troncato](HostScriptato& h) {
             h.RispondiFileCon([troncato](const RichiestaRegistrata&) { return troncato; });
         },
         errori::ConnessioneFallita},
        {"mai risposto",
         [mai](HostScriptato& h) { h.RispondiFileCon([mai](const RichiestaRegistrata&) { return mai; }); },
         errori::TempoScaduto},
        {"oltre il massimo",
         [grande](HostScriptato& h) { h.RispondiFileCon([grande](const RichiestaRegistrata&) { return grande; }); },
         errori::RispostaNonValida},
        {"dichiarato un byte oltre il massimo",
         [unByteOltre](HostScriptato& h) {
             h.RispondiFileCon([unByteOltre](const RichiestaRegistrata&) { return unByteOltre; });
         },
         errori::RispostaNonValida},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        CartellaTemporanea cartella;
        // An older copy must not survive a failed transfer: it would be taken for the new one.
        zefa::test::ScriviFile(cartella / "copia.dat", "vecchio", 0644);
        HostScriptato host;
        caso.prepara(host);
        Configurazione c = Veloce();
        // Files have a cap of their own, separate from dimensioneMassima, which limits the XML
        // replies.
        c.dimensioneMassimaFile = 10000;
        Comunicazione comunicazione(c);
        auto e = Errore([&] { comunicazione.RiceviFile(host.Indirizzo(), "/export/f.dat", cartella / "copia.dat"); });
        EXPECT_EQ(e.Numero(), caso.numero) << e.what();
        // An empty folder proves two things at once: the old copy is gone and no partial or
        // temporary file has taken its place.
        EXPECT_TRUE(cartella.Contenuto().empty()) << cartella.Contenuto().size();
    }
}

TEST(PandexRiceviFile, UnFilePiuGrandeDelMassimoDelleRisposteArrivaIntero) {
    // Files stream to disk: the cap of replies held in memory does not apply to them.
    CartellaTemporanea cartella;
    HostScriptato host;
    const std::string contenuto(200000, 'x');
    host.ServiFile("/export/grande.xml", contenuto);
    Configurazione c = Veloce();
    // 200 times less than the file that is about to arrive.
    c.dimensioneMassima = 1000;
    Comunicazione comunicazione(c);
    EXPECT_EQ(comunicazione.RiceviFile(host.Indirizzo(), "/export/grande.xml", cartella / "grande.xml"), "");
    std::ifstream letto(cartella / "grande.xml", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(letto), {}), contenuto);
}

// Without a declared length, a closed connection looks the same whether the file is complete or
// cut short. The 8 bytes sent here must therefore be refused and not saved as a whole file.
TEST(PandexRiceviFile, SenzaContentLengthNonSiPuoVerificareENonSiScrive) {
    ServerGrezzo server([](int fd) {
        ServerGrezzo::LeggiIntestazioni(fd);
        ServerGrezzo::Scrivi(
            fd, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\nparziale");
    });
    CartellaTemporanea cartella;
    Comunicazione comunicazione(Veloce());
    auto e = Errore([&] { comunicazione.RiceviFile(server.Indirizzo(), "/f", cartella / "f"); });
    EXPECT_EQ(e.Numero(), errori::RispostaNonValida) << e.what();
    EXPECT_TRUE(cartella.Contenuto().empty());
}

// The host has the file and serves it, so the error must point to the local side: first a
// destination in a folder that does not exist, then one that is itself a folder.
TEST(PandexRiceviFile, PercorsoLocaleNonScrivibileEUnErroreDelFileLocale) {
    CartellaTemporanea cartella;
    HostScriptato host;
    host.ServiFile("/f", "dati");
    Comunicazione comunicazione(Veloce());
    auto e = Errore([&] { comunicazione.RiceviFile(host.Indirizzo(), "/f", cartella / "manca/f"); });
    EXPECT_EQ(e.Numero(), errori::FileLocale);
    std::filesystem::create_directory(cartella / "cartella");
    e = Errore([&] { comunicazione.RiceviFile(host.Indirizzo(), "/f", cartella / "cartella"); });
    EXPECT_EQ(e.Numero(), errori::FileLocale);
    // The failed copy must leave the folder in place: clearing the destination applies to an old
    // file, not to a directory.
    EXPECT_TRUE(std::filesystem::is_directory(cartella / "cartella"));
}

// A local file that cannot grow (here: past the process's file size limit) fails the copy as
// a local file error and leaves nothing behind, whether the write that fails is one of those
// made while the file arrives or the last one, after the transfer.
TEST(PandexRiceviFile, UnaScritturaCheFallisceNonLasciaFile) {
    struct Caso {
        const char* nome;
        // The soft limit on file size, in bytes, that holds during the copy.
        rlim_t limite;
        // Size of the file the host serves; it is larger than the limit in both cases.
        std::size_t byte;
    };
    // First a limit of 1 MiB against a file of 5 MiB and 3 bytes, which is passed while data is
    // still arriving. Then 5 bytes against 10: so little can sit in a buffer until the end, so
    // that the error shows up at the last write.
    const Caso casi[] = {
        {"durante il trasferimento", 1 << 20, 5 * (1 << 20) + 3},
        {"l'ultima scrittura", 5, 10},
    };
    CartellaTemporanea cartella;
    HostScriptato host;
    Comunicazione comunicazione(Veloce());
    rlimit prima{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &prima), 0);
    const auto segnalePrima = std::signal(SIGXFSZ, SIG_IGN);  // the write returns EFBIG instead
    for (const auto& caso : casi) {
        host.ServiFile("/f", std::string(caso.byte, 'x'));
        // Only the soft limit is lowered. The hard one stays as it was, because an ordinary
        // process that lowers it cannot raise it again, and the restore after the copy would fail.
        rlimit limite = prima;
        limite.rlim_cur = caso.limite;
        // The limit applies to the whole process, test output included, so it is in force for the
        // copy alone and is lifted before the checks write anything.
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limite), 0);
        auto e = Errore([&] { comunicazione.RiceviFile(host.Indirizzo(), "/f", cartella / "f"); });
        ::setrlimit(RLIMIT_FSIZE, &prima);
        EXPECT_EQ(e.Numero(), errori::FileLocale) << caso.nome << ": " << e.what();
        EXPECT_NE(std::string(e.what()).find("Impossibile scrivere il file"), std::string::npos) << e.what();
        EXPECT_TRUE(cartella.Contenuto().empty()) << caso.nome;
    }
    std::signal(SIGXFSZ, segnalePrima);
    // Within the limit again, the same copy arrives whole.
    EXPECT_EQ(comunicazione.RiceviFile(host.Indirizzo(), "/f", cartella / "f"), "");
    // 10 bytes, because the host still serves the content of the last case.
    EXPECT_EQ(std::filesystem::file_size(cartella / "f"), 10u);
}

// What the caller asks of one copy: a lower cap, every byte seen on the way, an interruption
// that ends the transfer at once, and a floor on the rate of a file that trickles.
TEST(PandexRiceviFile, OpzioniDellaCopiaEInterruzione) {
    CartellaTemporanea cartella;
    HostScriptato host;
    host.ServiFile("/f", std::string(3000, 'f'));
    RispostaScriptata gocciola;
    gocciola.tipo = "application/octet-stream";
    gocciola.corpo = std::string(100, 'g');
    // 100 bytes at one every 50 ms: 20 bytes per second, 5 s for the whole file.
    gocciola.pausaTraByteMs = 50;
    Configurazione c;
    // The reply timeout is set far beyond the 5 s of the slow file, so that the minimum rate, 1000
    // bytes per second over 1 s, is what ends it.
    c.timeoutRisposta = 60;
    c.velocitaMinima = 1000;
    c.tempoVelocitaMinima = 1;
    Comunicazione comunicazione(c);

    pandex::OpzioniFile opzioni;
    std::string visti;
    // The callback gets the data in pieces as they arrive; joined together they must equal the
    // file.
    opzioni.dati = [&](const char* dati, std::size_t n) { visti.append(dati, n); };
    EXPECT_EQ(comunicazione.RiceviFile(host.Indirizzo(), "/f", cartella / "f", opzioni), "");
    EXPECT_EQ(visti, std::string(3000, 'f'));

    // One byte less than the file. The limit given for this one copy must apply even where the
    // configuration would let the file through, and the message quotes it.
    opzioni.dimensioneMassima = 2999;
    auto e = Errore([&] { comunicazione.RiceviFile(host.Indirizzo(), "/f", cartella / "g", opzioni); });
    EXPECT_EQ(e.Numero(), errori::RispostaNonValida) << e.what();
    EXPECT_NE(std::string(e.what()).find("2999"), std::string::npos) << e.what();

    host.RispondiFileCon([gocciola](const RichiestaRegistrata&) { return gocciola; });
    // Empty options: the minimum rate comes from the configuration and applies without being asked
    // for in the call.
    e = Errore([&] { comunicazione.RiceviFile(host.Indirizzo(), "/lento", cartella / "lento", {}); });
    EXPECT_EQ(e.Numero(), errori::TempoScaduto) << e.what();
    EXPECT_NE(e.Motivo().find("sotto 1000 byte/s per 1 s"), std::string::npos) << e.Motivo();

    // Interrupted as soon as the first bytes have come: well before the slow file would end.
    bool basta = false;
    // The function belongs to the client object, not to one copy, and is asked while the transfer
    // runs. It refers to a local variable, which must live as long as transfers can still call it.
    comunicazione.ImpostaInterruzione([&] { return basta; });
    // Drops the cap of 2999 and the earlier callback, which would otherwise still be in force.
    opzioni = {};
    opzioni.dati = [&](const char*, std::size_t) { basta = true; };
    e = Errore([&] { comunicazione.RiceviFile(host.Indirizzo(), "/lento", cartella / "lento", opzioni); });
    // The number also shows which limit acted: the flag goes up with the first bytes, before the
    // rate has been too low for a full second, which would have given TempoScaduto.
    EXPECT_EQ(e.Numero(), errori::Interrotta) << e.what();
    // Neither the slow copies, one too slow and one interrupted, nor the one refused for its size
    // may leave a file behind.
    EXPECT_FALSE(std::filesystem::exists(cartella / "lento"));
    EXPECT_FALSE(std::filesystem::exists(cartella / "g"));
}

}  // namespace
