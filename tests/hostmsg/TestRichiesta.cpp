// The request pattern and the generic reply, through the real client against a scripted
// loopback host that records every request array.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <pandex/Comunicazione.h>

#include <common/Sessione.h>
#include <hostmsg/ExtraControllaCodice.h>
#include <hostmsg/Richiesta.h>
#include <hostmsg/Risposte.h>
#include "support/SessioneDiProva.h"

using namespace zefa;

namespace {

// Covers the layers of one exchange: how the parameter array is built, how a reply becomes the
// type and message of an XMLMessaggio, and what ExtraControllaCodice makes of them. The reply
// lives in the session's RispostaMessaggio, which a request replaces with a new object, so a
// failed exchange cannot leave an earlier answer behind. A transport failure does not throw; it
// shows as empty fields, and ExtraControllaCodice adds the reason to its message box. Tests that
// change the address, token or timeouts do so before sending.
class Richiesta : public test::SessioneDiProva {
protected:
    // Scripts the reply, sends one request and reads the pointer from the session again
    // afterwards, because the request puts a new object there. It goes below ExtraControllaCodice,
    // so no message box is involved.
    std::shared_ptr<XMLMessaggio> Messaggio(const std::string& xml) {
        host.Rispondi("EXTRACONTROLLACODICE", xml);
        InviaRichiesta(SessioneCorrente().RispostaMessaggio, ProgrammaMovimenti,
                       ParametriRichiesta("EXTRACONTROLLACODICE", {"0101001", ""}));
        return SessioneCorrente().RispostaMessaggio;
    }
};

TEST_F(Richiesta, LArrayHaNPiuUnElementiConLUltimoVuoto) {
    Messaggio("<R/>");
    const auto richieste = host.Registrate();
    ASSERT_EQ(richieste.size(), 1u);
    EXPECT_EQ(richieste[0].programma, "VB0002");
    // Two parameters become five elements: "504" and the request name in front, one empty element
    // behind. The empty parameter is kept as well, so the array ends with two empty texts.
    EXPECT_EQ(richieste[0].parametri, (std::vector<std::string>{"504", "EXTRACONTROLLACODICE", "0101001", "", ""}));
    EXPECT_EQ(ParametriRichiesta("EXTRAMASTRI", {""}), (std::vector<std::string>{"504", "EXTRAMASTRI", "", ""}));
}

TEST_F(Richiesta, LetturaDellaRisposta) {
    struct Caso {
        const char* nome;
        std::string xml;
        std::string tipo, messaggio;
    };
    // Names match in any case, a repeated element overwrites the earlier one, and the root's name
    // does not count. Text is gathered through nested elements and CDATA: "a", "b", "<c>" and " d
    // " join into "ab<c> d ". A message nested deeper than the root's direct children is ignored,
    // and a blank one is kept as it is.
    const std::vector<Caso> casi = {
        {"maiuscole", "<R><TIPOMESSAGGIO>OK</TIPOMESSAGGIO><MESSAGGIO>Cassa</MESSAGGIO></R>", "OK", "Cassa"},
        {"minuscole e miste", "<r><tipomessaggio>OK</tipomessaggio><Messaggio>Banca</Messaggio></r>", "OK", "Banca"},
        {"l'ultima vince", "<R><MESSAGGIO>uno</MESSAGGIO><MESSAGGIO>due</MESSAGGIO></R>", "", "due"},
        {"elemento vuoto", "<R/>", "", ""},
        {"senza figli elemento", "<R>testo</R>", "", ""},
        {"solo figli diretti", "<R><X><MESSAGGIO>no</MESSAGGIO></X></R>", "", ""},
        {"nome della radice ignorato", "<MESSAGGIO><TIPOMESSAGGIO>E</TIPOMESSAGGIO></MESSAGGIO>", "E", ""},
        {"contenuto misto e CDATA", "<R><MESSAGGIO>a<b>b</b><![CDATA[<c>]]> d </MESSAGGIO></R>", "", "ab<c> d "},
        {"altri elementi e commenti", "<R><!-- x --><ALTRO>1</ALTRO><MESSAGGIO>m</MESSAGGIO></R>", "", "m"},
        {"entità", "<R><MESSAGGIO>a &amp; b &lt;i&gt;</MESSAGGIO></R>", "", "a & b <i>"},
        {"UTF-8", "<R><MESSAGGIO>Città di Forlì</MESSAGGIO></R>", "", "Città di Forlì"},
        {"solo spazi", "<R><TIPOMESSAGGIO>OK</TIPOMESSAGGIO><MESSAGGIO> </MESSAGGIO></R>", "OK", " "},
        {"rientri", "<R>\n  <TIPOMESSAGGIO>OK</TIPOMESSAGGIO>\n  <MESSAGGIO>m</MESSAGGIO>\n</R>\n", "OK", "m"},
    };
    for (const auto& c : casi) {
        const auto r = Messaggio(c.xml);
        EXPECT_EQ(r->TipoMessaggio, c.tipo) << c.nome;
        EXPECT_EQ(r->Messaggio, c.messaggio) << c.nome;
    }
}

TEST_F(Richiesta, UnoScambioFallitoLasciaLaRispostaNuovaEVuota) {
    struct Caso {
        const char* nome;
        test::RispostaScriptata risposta;
    };
    // Different ways for an exchange to fail, from an error status to a body that is empty, cut
    // short, not XML or not UTF-8. They must look the same to the caller.
    const std::vector<Caso> casi = {
        {"non XML", {200, "non è XML", "application/xml; charset=utf-8"}},
        {"XML troncato", {200, "<R><MESSAGGIO>a</MESS", "application/xml; charset=utf-8"}},
        {"errore 500", {500, "guasto", "text/plain"}},
        {"non UTF-8", {200, std::string("<R><MESSAGGIO>\xff\xfe</MESSAGGIO></R>"), "application/xml; charset=utf-8"}},
        {"documento vuoto", {200, "", "application/xml; charset=utf-8"}},
    };
    for (const auto& c : casi) {
        SessioneCorrente().RispostaMessaggio = std::make_shared<XMLMessaggio>();
        SessioneCorrente().RispostaMessaggio->Messaggio = "vecchio";
        // Holding the old object keeps it alive, so the new one cannot be given the same address
        // and the comparison of pointers below is reliable.
        const auto prima = SessioneCorrente().RispostaMessaggio;
        host.RispondiCon([&](const test::RichiestaRegistrata&) { return c.risposta; });
        // The failure must not come out as an exception: callers find out from the empty fields.
        EXPECT_NO_THROW(InviaRichiesta(SessioneCorrente().RispostaMessaggio, ProgrammaMovimenti,
                                       ParametriRichiesta("EXTRACONTROLLACODICE", {"1", ""})));
        const auto dopo = SessioneCorrente().RispostaMessaggio;
        ASSERT_NE(dopo, nullptr) << c.nome;
        EXPECT_NE(dopo, prima) << c.nome;
        EXPECT_EQ(dopo->Messaggio, "") << c.nome;
        EXPECT_EQ(dopo->TipoMessaggio, "") << c.nome;
    }
}

TEST_F(Richiesta, HostIrraggiungibileComeRispostaSenzaCampi) {
    SessioneCorrente().HostIP = "127.0.0.1:1";
    EXPECT_EQ(ExtraControllaCodice("0101001", ""), "");
    // The box begins with "error"; a second line says why, naming the host.
    ASSERT_EQ(registro.Testi().size(), 1u);
    // rfind with position 0 can match just at the start, so this asks whether the text begins with
    // "error" and a line break.
    EXPECT_EQ(registro.Testi()[0].rfind("error\r\n", 0), 0u) << registro.Testi()[0];
    EXPECT_NE(registro.Testi()[0].find("127.0.0.1:1"), std::string::npos) << registro.Testi()[0];
    EXPECT_EQ(SessioneCorrente().RispostaMessaggio->TipoMessaggio, "");
}

// A host that wants a token the client does not have: the reason says so, never a token.
TEST_F(Richiesta, UnTokenRifiutatoDiceIlMotivo) {
    // The host now asks for a token that this test gives to nobody else. The last check makes sure
    // its text does not reach the user's box.
    host.RichiediToken("segreto-del-test");
    EXPECT_EQ(ExtraControllaCodice("0101001", ""), "");
    ASSERT_EQ(registro.Testi().size(), 1u);
    const std::string box = registro.Testi()[0];
    EXPECT_EQ(box.rfind("error\r\n", 0), 0u) << box;
    EXPECT_NE(box.find("non autorizzato"), std::string::npos) << box;
    EXPECT_EQ(box.find("segreto-del-test"), std::string::npos) << box;
}

// A reply that arrives but carries nothing has no transport reason: "error" alone.
TEST_F(Richiesta, UnaRispostaVuotaDiceSoloError) {
    host.Rispondi("EXTRACONTROLLACODICE", "<R/>");
    EXPECT_EQ(ExtraControllaCodice("0101001", ""), "");
    EXPECT_EQ(registro.Testi(), std::vector<std::string>{"error"});
}

TEST_F(Richiesta, UnHostCheNonRispondeFinisceAlTempoConfigurato) {
    const std::string percorso = ::testing::TempDir() + "/pandex-breve.conf";
    std::ofstream(percorso) << "timeout_risposta = 1\ntimeout_connessione = 1\n";
    const char* prima = std::getenv("PANDEX_CONFIG");
    // Copied into a string before setenv, which may invalidate the pointer returned by getenv. The
    // pointer itself is used later just to tell whether the variable was set.
    const std::string vecchio = prima != nullptr ? prima : "";
    setenv("PANDEX_CONFIG", percorso.c_str(), 1);
    // Done after the variable changes, here and again at the end, so that the client's global
    // state does not carry over from one configuration to the other.
    pandex::AzzeraGlobali();
    host.RispondiCon([](const test::RichiestaRegistrata&) {
        test::RispostaScriptata r;
        // The host holds the request without answering, so the call can end by timeout alone.
        r.maiRispondere = true;
        return r;
    });
    EXPECT_EQ(ExtraControllaCodice("0101001", ""), "");
    ASSERT_EQ(registro.Testi().size(), 1u);
    EXPECT_EQ(registro.Testi()[0].rfind("error\r\n", 0), 0u) << registro.Testi()[0];
    // Longer than the bare prefix: some reason must follow, whatever its wording.
    EXPECT_GT(registro.Testi()[0].size(), std::string("error\r\n").size());
    // A variable that was not set is removed, not set to an empty text, because the two are
    // different to a reader of the environment.
    if (prima != nullptr) {
        setenv("PANDEX_CONFIG", vecchio.c_str(), 1);
    } else {
        unsetenv("PANDEX_CONFIG");
    }
    pandex::AzzeraGlobali();
}

TEST_F(Richiesta, DueRichiesteDelloStessoTipoTengonoSoloLaSeconda) {
    Messaggio("<R><TIPOMESSAGGIO>OK</TIPOMESSAGGIO><MESSAGGIO>primo</MESSAGGIO></R>");
    const auto seconda = Messaggio("<R><MESSAGGIO>secondo</MESSAGGIO></R>");
    EXPECT_EQ(SessioneCorrente().RispostaMessaggio, seconda);
    // The first reply's "OK" must not survive into the second, which has no type: the fields start
    // empty for each request instead of being merged.
    EXPECT_EQ(seconda->TipoMessaggio, "");
    EXPECT_EQ(seconda->Messaggio, "secondo");
    EXPECT_EQ(host.Registrate().size(), 2u);
}

TEST_F(Richiesta, ControlloCodice) {
    struct Caso {
        std::string xml;
        std::string risultato;
        std::vector<std::string> messaggi;
    };
    // ESCLUSO and ERRORE discard the message and open no box. A missing type opens the "error" box
    // but still returns the message. The comparison is case-sensitive: lowercase "errore" is not a
    // refusal, so "Cassa" is returned.
    const std::vector<Caso> casi = {
        {"<R><TIPOMESSAGGIO>OK</TIPOMESSAGGIO><MESSAGGIO>Cassa contanti</MESSAGGIO></R>", "Cassa contanti", {}},
        {"<R><TIPOMESSAGGIO>ESCLUSO</TIPOMESSAGGIO><MESSAGGIO>Cassa</MESSAGGIO></R>", "", {}},
        {"<R><TIPOMESSAGGIO>ERRORE</TIPOMESSAGGIO><MESSAGGIO>Non trovato</MESSAGGIO></R>", "", {}},
        {"<R><MESSAGGIO>Cassa</MESSAGGIO></R>", "Cassa", {"error"}},
        {"<R><TIPOMESSAGGIO>errore</TIPOMESSAGGIO><MESSAGGIO>Cassa</MESSAGGIO></R>", "Cassa", {}},
        {"<R><TIPOMESSAGGIO>ALTRO</TIPOMESSAGGIO></R>", "", {}},
    };
    for (const auto& c : casi) {
        registro.Azzera();
        host.Rispondi("EXTRACONTROLLACODICE", c.xml);
        EXPECT_EQ(ExtraControllaCodice("0101001", "BANCA"), c.risultato) << c.xml;
        EXPECT_EQ(registro.Testi(), c.messaggi) << c.xml;
    }
    // Index 3 follows "504", the request name and the code, so it is the function's second
    // argument.
    EXPECT_EQ(host.Registrate().back().parametri[3], "BANCA");
}

}  // namespace
