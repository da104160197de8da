// What a hostile or broken host can make the client hold or wait for: headers, error texts,
// replies without a length, parsed nodes; and the short reason every failure carries.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <pandex/Comunicazione.h>
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "LimitiRisposta.h"
#include "pandex/Aiuti.h"
#include "support/HostScriptato.h"

namespace {

using namespace zefa::test;  // with the names of the host access library the tests use

using Orologio = std::chrono::steady_clock;

// Sends while the client reads; false once it has gone.
bool Invia(int fd, const std::string& testo) { return ::send(fd, testo.data(), testo.size(), MSG_NOSIGNAL) >= 0; }

// Waits until the client closes the connection (or `massimo`): a host that keeps it open.
void AttendiChiusura(int fd, std::chrono::milliseconds massimo = std::chrono::seconds(10)) {
    // Polling in 50 ms slices lets the loop look at the deadline even when the client stays
    // silent. Bytes that arrive are thrown away; only a recv of zero (orderly close) or below zero
    // (reset or error) ends the wait early.
    const auto fine = Orologio::now() + massimo;
    char buffer[4096];
    while (Orologio::now() < fine) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0 && ::recv(fd, buffer, sizeof buffer, 0) <= 0) return;
    }
}

// Counts every node of the parsed document, attributes included.
class ContaAlbero : public pandex::XMLParser {
public:
    // Starts from the document root rather than from the node it is given, so the declaration, the
    // doctype and comments or instructions outside the root element are counted too. The counter
    // restarts at each call, so one object can serve several replies.
    void Parse(const pandex::Nodo& nodo) override {
        nodi = 0;
        Visita(nodo.Grezzo().root());
    }
    std::uint64_t nodi = 0;

private:
    // Depth-first, one level of recursion for each level of nesting. The document node itself is
    // not counted: "<R/>" gives 1, and the same element with one attribute would give 2.
    void Visita(pugi::xml_node padre) {
        for (pugi::xml_node figlio = padre.first_child(); figlio; figlio = figlio.next_sibling()) {
            ++nodi;
            for (pugi::xml_attribute a = figlio.first_attribute(); a; a = a.next_attribute()) ++nodi;
            Visita(figlio);
        }
    }
};

// Each document goes through the client three times: once to learn its size from the parsed tree,
// once with the cap equal to that size and once with the cap one lower. The client's own count
// thus has to agree with the tree exactly, since an error of one in either direction fails one of
// the last two calls.
TEST(PandexLimiti, INodiSonoContatiComeLiCostruisceIlParser) {
    // The texts vary what a counter could get wrong without building the tree: whitespace alone or
    // beside a comment, empty elements in both spellings, markup inside a doctype, and ">" or "/"
    // inside quoted attribute values.
    const std::string documenti[] = {
        "<R/>",
        "<R>testo</R>",
        "<R> </R>",
        "<R><!--c--> </R>",
        "<R><A></A><B>\t\r\n</B><C> <D/></C></R>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c -->\n"
        "<!DOCTYPE R [<!ENTITY e \"<x>\"> <!ELEMENT R ANY>]>\n<R>&e;</R>\n<?pi dati?>\n",
        "\xEF\xBB\xBF<R a=\"1\" b='x>y=z/' c = \"\">a > b = c<![CDATA[<c>]]><E f='/'/></R>",
        "<RISPOSTA>\n  <TIPOMESSAGGIO>OK</TIPOMESSAGGIO>\n  <TABELLACODICI>\n"
        "    <CONTO><CODICECONTO>1</CODICECONTO><DESCRIZIONECONTO>Cassa</DESCRIZIONECONTO></CONTO>\n"
        "    <CONTO><CODICECONTO>2</CODICECONTO><DESCRIZIONECONTO></DESCRIZIONECONTO></CONTO>\n"
        "  </TABELLACODICI>\n</RISPOSTA>\n",
    };
    for (const auto& documento : documenti) {
        SCOPED_TRACE(documento);
        HostScriptato host;
        host.Rispondi("A", documento);
        Configurazione c;
        c.timeoutRisposta = 30;
        ContaAlbero parser;
        Comunicazione(c).InviaRichiesta(host.Indirizzo(), "VB0002", {"1", "A", ""}, parser);
        const std::uint64_t nodi = parser.nodi;
        // Also guards the subtraction below, because an unsigned zero minus one would wrap to a
        // huge cap. For "<R/>" the count is 1, so the refused call runs with a cap of 0, which has
        // to mean that no node is allowed and not that there is no limit.
        ASSERT_GT(nodi, 0u);

        // Exactly as many as the limit: parsed; one more than the limit: refused, unparsed.
        c.nodiMassimi = nodi;
        // Cleared before each call so that a count left over from the previous one can't pass for
        // a fresh result. After the refused call, a zero shows that Parse was not reached.
        parser.nodi = 0;
        Comunicazione(c).InviaRichiesta(host.Indirizzo(), "VB0002", {"1", "A", ""}, parser);
        EXPECT_EQ(parser.nodi, nodi);
        c.nodiMassimi = nodi - 1;
        parser.nodi = 0;
        auto e = Errore([&] { Comunicazione(c).InviaRichiesta(host.Indirizzo(), "VB0002", {"1", "A", ""}, parser); });
        EXPECT_EQ(e.Numero(), errori::RispostaNonValida) << e.what();
        EXPECT_TRUE(Contiene(e.what(), "più di " + std::to_string(nodi - 1) + " nodi XML")) << e.what();
        EXPECT_EQ(parser.nodi, 0u);
    }
}

// Counts every node of a parsed document, attributes included.
std::uint64_t NodiDi(pugi::xml_node padre) {
    std::uint64_t nodi = 0;
    for (pugi::xml_node figlio = padre.first_child(); figlio; figlio = figlio.next_sibling()) {
        ++nodi;
        for (pugi::xml_attribute a = figlio.first_attribute(); a; a = a.next_attribute()) ++nodi;
        // A leaf adds nothing here, so the sum ends by itself. For "<R a=\"1\"><E/></R>" the
        // result is 1 for R, 1 for its attribute and 1 for E, 3 in all.
        nodi += NodiDi(figlio);
    }
    return nodi;
}

TEST(PandexLimiti, IlConteggioSegueIlParserSuDocumentiGuasti) {
    // Documents broken at random, from a fixed seed: wherever the parser accepts one, the count
    // is its node count; wherever it stops, the count is at most one short of what it built.
    const std::string semi[] = {
        "<R a=\"1\" b='x>y'>t<!--c--><![CDATA[d]]><?p x?><E/> <F> </F></R>",
        "<?xml version=\"1.0\"?><!DOCTYPE R [<!ENTITY e \"<x>\"><![ x <![ y ]]> ]]>]>"
        "<R>&e;<A>x &gt; y</A>\n  <B c='='/>\n</R>",
    };
    const char alfabeto[] = "<>/!?-[]=\"' \nabcDX&;";
    // The sequence of mt19937 for a given seed is fixed by the C++ standard, so each run tries the
    // same documents and a failure can be reproduced.
    std::mt19937 casuale(20261224);
    int accettati = 0;
    // Even rounds start from the first seed text and odd rounds from the second, 10000 each; every
    // round then applies one to six single-character edits.
    for (int prova = 0; prova < 20000; ++prova) {
        std::string testo = semi[prova % 2];
        for (int k = 1 + static_cast<int>(casuale() % 6); k > 0; --k) {
            // The position may equal the length, which is valid only for an insertion at the end.
            // Deletion and replacement skip that value, so an edit may leave the text as it was.
            const std::size_t pos = casuale() % (testo.size() + 1);
            // The size of the array includes the terminating zero; subtracting one keeps that byte
            // out of the documents.
            const char c = alfabeto[casuale() % (sizeof alfabeto - 1)];
            switch (casuale() % 3) {
                case 0: testo.insert(testo.begin() + static_cast<std::ptrdiff_t>(pos), c); break;
                case 1:
                    if (pos < testo.size()) testo.erase(pos, 1);
                    break;
                default:
                    if (pos < testo.size()) testo[pos] = c;
                    break;
            }
        }
        // Parsing in place writes into the buffer and the tree keeps pointers into it. The copy
        // leaves the text intact for the counter and for the failure messages, and being declared
        // before the document it is also destroyed after it.
        std::string copia = testo;
        pugi::xml_document documento;
        const bool accettato =
            documento.load_buffer_inplace(copia.data(), copia.size(), pandex::OpzioniXml, pugi::encoding_utf8);
        // When parsing stops at an error, pugixml leaves the nodes built so far in the document,
        // so there is something to compare in the rejected cases as well.
        const std::uint64_t costruiti = NodiDi(documento);
        const std::uint64_t contati = pandex::ContaNodiXml(testo, 1000);
        // A stray "<x" as the last bytes is no element once the parser has cut the last byte.
        const bool codaStrana = testo.size() >= 2 && testo[testo.size() - 2] == '<';
        if (accettato && !codaStrana) {
            ++accettati;
            EXPECT_EQ(contati, costruiti) << testo;
        } else {
            // One is added on the left instead of being taken from the right, because the tree may
            // be empty and the unsigned subtraction would wrap. Only a count that is too low fails
            // here; a higher one is accepted, as the counter may read on past the point where the
            // parser gave up.
            EXPECT_GE(contati + 1, costruiti) << testo;
        }
    }
    // Without a floor the exact comparison could pass by hardly ever running, for instance if the
    // edits broke nearly every document.
    EXPECT_GT(accettati, 1000);  // the check saw both kinds
}

// Each row makes 7 nodes: CONTO, its three elements and their three texts. With the 6 nodes around
// the table that is 700006 nodes in about 14 MB of text, and the default limits must let all of it
// through.
TEST(PandexLimiti, UnaRicercaDiCentomilaContiPassaConIValoriPredefiniti) {
    std::string xml =
        "<RISPOSTA><TIPOMESSAGGIO>OK</TIPOMESSAGGIO><MESSAGGIO>Trovati 100000 conti</MESSAGGIO><TABELLACODICI>";
    for (int i = 0; i < 100000; ++i)
        xml += "<CONTO><CODICEMASTRO>0101</CODICEMASTRO><CODICECONTO>" + std::to_string(1000000 + i) +
               "</CODICECONTO><DESCRIZIONECONTO>Cliente numero " + std::to_string(i) + "</DESCRIZIONECONTO></CONTO>";
    xml += "</TABELLACODICI></RISPOSTA>";
    HostScriptato host;
    host.Rispondi("EXTRARICERCACONTO", xml);
    struct Righe : pandex::XMLParser {
        void Parse(const pandex::Nodo& nodo) override {
            // Only the direct children of the node passed in are searched, so this relies on Parse
            // receiving the root element. If the table were not found the count would stay 0 and
            // the check below would fail.
            for (const auto& figlio : nodo.Figli())
                if (figlio.NomeNodo() == "TABELLACODICI") righe = figlio.Figli().size();
        }
        std::size_t righe = 0;
    } parser;
    Configurazione c;  // the default caps
    c.timeoutRisposta = 60;
    Comunicazione(c).InviaRichiesta(host.Indirizzo(), "VB0002", {"504", "EXTRARICERCACONTO", ""}, parser);
    EXPECT_EQ(parser.righe, 100000u);
}

// Every case but the last must end in an error caused by the headers themselves. The last one
// stays under the limits and must be accepted, so that a client refusing any long reply would not
// pass.
TEST(PandexLimiti, IntestazioniOltreIlLimiteOAmbigueFannoFallireSubito) {
    struct Caso {
        const char* nome;
        std::function<void(int)> intestazioni;  // what follows the status line
        const char* errore;                     // part of the message; null: accepted
    };
    const Caso casi[] = {
        {"righe senza fine",
         [](int fd) {
             // A line is 110 bytes, so the whole loop would send 22 MB. It normally ends much
             // earlier, when the client closes the connection and the send fails.
             const std::string riga = "X-Riga: " + std::string(100, 'a') + "\r\n";
             for (int i = 0; i < 200000 && Invia(fd, riga); ++i) {
             }
         },
         "intestazioni oltre il limite"},
        {"troppe righe brevi",
         [](int fd) {
             // These 150 lines add up to only 1390 bytes, far less than the accepted case at the
             // end of the table, so it is their number and not their size that must be refused.
             std::string righe;
             for (int i = 0; i < 150; ++i) righe += "X-" + std::to_string(i) + ": a\r\n";
             // The headers are complete and the body matches its length, and the connection is
             // then held open. The error can therefore come neither from a truncated reply nor
             // from the host hanging up.
             if (Invia(fd, righe + "Content-Length: 4\r\n\r\n<R/>")) AttendiChiusura(fd);
         },
         "intestazioni oltre il limite"},
        {"una riga enorme",
         [](int fd) {
             // Up to 8 MiB of a single header with no line ending: a limit that is checked only
             // once a line is complete would not trigger here.
             const std::string pezzo(4096, 'a');
             if (!Invia(fd, "X-Enorme: ")) return;
             for (int i = 0; i < 2048 && Invia(fd, pezzo); ++i) {
             }
         },
         "intestazioni oltre il limite"},
        {"due lunghezze diverse",
         [](int fd) {
             // The body is 4 bytes long, as the first header says. A client that quietly took the
             // first length would succeed, and one that took the second would wait for 36 more
             // bytes; both must be replaced by an immediate refusal.
             if (Invia(fd, "Content-Type: application/xml\r\nContent-Length: 4\r\nContent-Length: 40\r\n\r\n<R/>"))
                 AttendiChiusura(fd);
         },
         "due lunghezze diverse"},
        {"sotto il limite",
         [](int fd) {
             // With the two headers added below this makes 82 lines and roughly 48 KB, large but
             // within both the limit on lines and the limit on size.
             std::string righe;
             for (int i = 0; i < 80; ++i) righe += "X-" + std::to_string(i) + ": " + std::string(600, 'b') + "\r\n";
             if (Invia(fd, righe + "Content-Type: application/xml\r\nContent-Length: 4\r\n\r\n<R/>"))
                 AttendiChiusura(fd);
         },
         nullptr},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        // The request headers are read first and the status line is sent here, so each case writes
        // only what comes after it.
        ServerGrezzo server([&caso](int fd) {
            ServerGrezzo::LeggiIntestazioni(fd);
            if (Invia(fd, "HTTP/1.1 200 OK\r\n")) caso.intestazioni(fd);
        });
        Configurazione c;
        c.timeoutRisposta = 30;  // far away: the limit, not the clock, must end the call
        Comunicazione comunicazione(c);
        RispostaRegistrata parser;
        const auto inizio = Orologio::now();
        if (caso.errore == nullptr) {
            comunicazione.InviaRichiesta(server.Indirizzo(), "VB0002", {"1", ""}, parser);
            EXPECT_EQ(parser.chiamate, 1);
            continue;
        }
        auto e = Errore([&] { comunicazione.InviaRichiesta(server.Indirizzo(), "VB0002", {"1", ""}, parser); });
        EXPECT_EQ(e.Numero(), errori::RispostaNonValida) << e.what();
        EXPECT_TRUE(Contiene(e.what(), caso.errore)) << e.what();
        // Ten seconds is well below the 30 of the reply timeout, which tells a refusal by limit
        // from one by clock.
        EXPECT_LT(Orologio::now() - inizio, std::chrono::seconds(10));
        EXPECT_EQ(parser.chiamate, 0);
    }
}

TEST(PandexLimiti, DiUnaRispostaDErroreSiLeggeSoloCioCheSiMostra) {
    // The host announces a huge text, sends its start and then nothing more: the client needs
    // only what a message shows, so it must not wait for the rest.
    struct Caso {
        const char* nome;
        std::function<void(Comunicazione&, const std::string&)> operazione;
    };
    const std::string inizioTesto = "il programma ha rifiutato la richiesta";
    // Shared by the three cases and checked after each one. It matters for RiceviFile, whose
    // destination lies in it: a failed download must leave neither the file nor a partial one
    // behind.
    CartellaTemporanea cartella;
    const Caso casi[] = {
        {"InviaRichiesta",
         [](Comunicazione& c, const std::string& h) {
             RispostaRegistrata parser;
             c.InviaRichiesta(h, "VB0002", {"1", ""}, parser);
         }},
        {"EseguiComando", [](Comunicazione& c, const std::string& h) { c.EseguiComando(h, "rm -f /tmp/EXTRAMOD"); }},
        {"RiceviFile",
         [&cartella](Comunicazione& c, const std::string& h) { c.RiceviFile(h, "/export/f", cartella / "f"); }},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        ServerGrezzo server([&](int fd) {
            ServerGrezzo::LeggiIntestazioni(fd);
            // Roughly a thousand bytes are sent of the hundred million announced. The text to look
            // for comes first, so it has to survive even if the message shows only the beginning
            // of what was received.
            const std::string testo = inizioTesto + std::string(1000, '.');
            if (!Invia(fd,
                       "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain; charset=utf-8\r\n"
                       "Content-Length: 100000000\r\n\r\n" +
                           testo))
                return;
            // The host stays open for up to 20 seconds, twice the time allowed to the call below,
            // so a client that waited for the rest of the text could not pass.
            AttendiChiusura(fd, std::chrono::seconds(20));
        });
        Configurazione c;
        c.timeoutRisposta = 30;
        Comunicazione comunicazione(c);
        const auto inizio = Orologio::now();
        auto e = Errore([&] { caso.operazione(comunicazione, server.Indirizzo()); });
        EXPECT_LT(Orologio::now() - inizio, std::chrono::seconds(10));
        EXPECT_EQ(e.Numero(), errori::RispostaHttp) << e.what();
        EXPECT_TRUE(Contiene(e.what(), "HTTP 500")) << e.what();
        EXPECT_TRUE(Contiene(e.what(), ": " + inizioTesto)) << e.what();
        EXPECT_TRUE(cartella.Contenuto().empty());
    }
}

TEST(PandexLimiti, RispostaSenzaLunghezzaSuUnaConnessioneCheRestaApertaFallisce) {
    // Without a length the end of the reply is the end of the connection: when that never
    // comes, the reply is not known to be whole.
    ServerGrezzo server([](int fd) {
        ServerGrezzo::LeggiIntestazioni(fd);
        if (Invia(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\n\r\n<R>ok</R>")) AttendiChiusura(fd);
    });
    Configurazione c;
    c.timeoutConnessione = 2;
    // Shorter than the 10 seconds for which the host keeps the connection open, so the client's
    // timeout comes before the end of the connection.
    c.timeoutRisposta = 1;
    Comunicazione comunicazione(c);
    RispostaRegistrata parser;
    auto e = Errore([&] { comunicazione.InviaRichiesta(server.Indirizzo(), "VB0002", {"1", ""}, parser); });
    EXPECT_EQ(e.Numero(), errori::TempoScaduto) << e.what();
    EXPECT_EQ(parser.chiamate, 0);
}

TEST(PandexMotivo, OgniFallimentoDiceIlPercheInUnaRigaSenzaSegreti) {
    const std::string segreto = "segreto-7f3a91";
    // A case prepares the host and the configuration, returns the address to call, and then builds
    // the expected reason from that same address, since the ports are known only at run time.
    struct Caso {
        const char* nome;
        std::function<std::string(HostScriptato&, Configurazione&, const CartellaTemporanea&)> prepara;  // HostIP
        int numero;
        std::function<std::string(const std::string&)> motivo;  // from the address
    };
    const Caso casi[] = {
        {"connessione rifiutata",
         [](HostScriptato&, Configurazione&, const CartellaTemporanea&) {
             return "127.0.0.1:" + std::to_string(zefa::test::PortaChiusa());
         },
         errori::ConnessioneFallita,
         [](const std::string& h) { return "Host " + h + " non raggiungibile: connessione rifiutata"; }},
        {"nessuna risposta",
         [](HostScriptato& host, Configurazione&, const CartellaTemporanea&) {
             RispostaScriptata mai;
             mai.maiRispondere = true;
             // The scripted reply is captured by value because the local variable is gone by the
             // time the host receives the request.
             host.RispondiCon([mai](const RichiestaRegistrata&) { return mai; });
             return host.Indirizzo();
         },
         errori::TempoScaduto,
         [](const std::string& h) { return "Host " + h + ": nessuna risposta completa entro 1 s"; }},
        {"token errato",
         [&segreto](HostScriptato& host, Configurazione& c, const CartellaTemporanea& cartella) {
             // The host wants a different token from the one in the file, so the real one is sent
             // and refused. The reason must report the refusal without quoting the token.
             host.RichiediToken("un-altro");
             zefa::test::ScriviFile(cartella / "token", segreto, 0600);
             c.fileToken = cartella / "token";
             return host.Indirizzo();
         },
         errori::RispostaHttp,
         [](const std::string& h) { return "Host " + h + ": accesso non autorizzato (token mancante o errato)"; }},
        {"file del token leggibile da altri",
         [&segreto](HostScriptato& host, Configurazione& c, const CartellaTemporanea& cartella) {
             // Same token file as in the previous case except for its mode: 0644 lets group and
             // others read it, and that alone must stop the call.
             zefa::test::ScriviFile(cartella / "token", segreto, 0644);
             c.fileToken = cartella / "token";
             return host.Indirizzo();
         },
         errori::Configurazione,
         [](const std::string&) { return "Token non leggibile: il file deve essere leggibile solo dal proprietario"; }},
        {"file del token mancante",
         [](HostScriptato& host, Configurazione& c, const CartellaTemporanea& cartella) {
             c.fileToken = cartella / "manca";
             return host.Indirizzo();
         },
         errori::Configurazione, [](const std::string&) { return "Token non leggibile: il file non esiste"; }},
        {"programma sconosciuto",
         [](HostScriptato& host, Configurazione&, const CartellaTemporanea&) {
             host.RispondiCon([](const RichiestaRegistrata&) {
                 RispostaScriptata r;
                 r.stato = 404;
                 r.tipo = "text/plain";
                 r.corpo = "programma sconosciuto";
                 return r;
             });
             return host.Indirizzo();
         },
         errori::RispostaHttp, [](const std::string& h) { return "Host " + h + ": Programma VB0002 non trovato"; }},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        CartellaTemporanea cartella;
        HostScriptato host;
        Configurazione c;
        c.timeoutConnessione = 2;
        c.timeoutRisposta = 1;
        // Runs before the client is built, because a case may still set the token file in the
        // configuration.
        const std::string hostIP = caso.prepara(host, c, cartella);
        Comunicazione comunicazione(c);
        RispostaRegistrata parser;
        // The secret is also passed as a request parameter, so a message that quoted the request
        // would be caught even in the cases that use no token.
        auto e = Errore([&] { comunicazione.InviaRichiesta(hostIP, "VB0002", {"1", segreto, ""}, parser); });
        EXPECT_EQ(e.Numero(), caso.numero) << e.what();
        // The whole sentence is compared, not a part of it. The "1 s" expected in the timeout case
        // comes from the reply timeout set above.
        EXPECT_EQ(e.Motivo(), caso.motivo(hostIP));
        EXPECT_FALSE(Contiene(e.Motivo(), segreto));
        EXPECT_FALSE(Contiene(e.what(), segreto));
        EXPECT_EQ(e.Motivo().find('\n'), std::string::npos);
    }
}

}  // namespace
