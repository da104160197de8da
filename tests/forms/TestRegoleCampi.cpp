// The field rules as the window uses them: the box for a refused date, and the account check
// against a scripted host on loopback through the real client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <common/Sessione.h>
#include <forms/extra/RegoleCampi.h>
#include <pandex/Comunicazione.h>
#include "support/SessioneDiProva.h"

using namespace zefa;

namespace {

// The window's wrapper: a refused date is one box with the rule's message, and a single space.
TEST(RegolaDataNellaFinestra, UnaDataRifiutataMostraIlSuoMessaggio) {
    test::RegistroMessaggi registro;
    EXPECT_EQ(ControllaData("29/02/2007", 2026), " ");
    EXPECT_EQ(ControllaData("150108", 2026), "15/01/2008");
    EXPECT_EQ(ControllaData("", 2026), " ");
    EXPECT_EQ(registro.Testi(), std::vector<std::string>{"Data errata: 29/02/2007"});
}

// Accounts the scripted host knows; anything else it refuses.
test::RispostaScriptata RispostaConto(const test::RichiestaRegistrata& richiesta) {
    test::RispostaScriptata risposta;
    const std::string codice = richiesta.parametri.size() > 2 ? richiesta.parametri[2] : "";
    if (codice == "0101001" || codice == "010 001") {
        risposta.corpo = "<R><TIPOMESSAGGIO>OK</TIPOMESSAGGIO><MESSAGGIO>Cassa contanti</MESSAGGIO></R>";
    } else if (codice == "0909009") {
        risposta.corpo = "<R><TIPOMESSAGGIO>ESCLUSO</TIPOMESSAGGIO><MESSAGGIO>Conto bloccato</MESSAGGIO></R>";
    } else {
        risposta.corpo = "<R><TIPOMESSAGGIO>ERRORE</TIPOMESSAGGIO><MESSAGGIO>Conto inesistente</MESSAGGIO></R>";
    }
    return risposta;
}

class RegolaConto : public test::SessioneDiProva {
protected:
    void SetUp() override {
        SessioneDiProva::SetUp();
        host.RispondiCon(RispostaConto);
    }
};

TEST_F(RegolaConto, SoloSetteCifreArrivanoAlHostComeScritte) {
    struct Caso {
        std::string codice;
        std::string tipo;
        std::string atteso;
        bool inviato;
    };
    const Caso casi[] = {
        {"0101001", "", "Cassa contanti", true},
        {"010 001", "", "Cassa contanti", true},  // the blank goes to the host as typed
        {"0101001", "BANCA", "Cassa contanti", true},
        {"9999999", "", "ERR", true},
        {"0909009", "", "ERR", true},  // excluded: its description is dropped
        {"010100", "", "ERR", false},
        {"01010011", "BANCA", "ERR", false},
        {"01a1001", "", "ERR", false},
        {"-101001", "", "ERR", false},
    };
    for (const auto& caso : casi) {
        host.Azzera();
        EXPECT_EQ(ControllaConto(caso.codice, caso.tipo), caso.atteso) << caso.codice;
        const auto richieste = host.Registrate();
        if (caso.inviato) {
            ASSERT_EQ(richieste.size(), 1u) << caso.codice;
            EXPECT_EQ(richieste[0].programma, "VB0002");
            EXPECT_EQ(richieste[0].parametri,
                      (std::vector<std::string>{"504", "EXTRACONTROLLACODICE", caso.codice, caso.tipo, ""}));
        } else {
            EXPECT_TRUE(richieste.empty()) << caso.codice;
        }
    }
    EXPECT_TRUE(registro.Testi().empty());
}

TEST_F(RegolaConto, HostIrraggiungibileDiceErrorEDaERR) {
    SessioneCorrente().HostIP = "127.0.0.1:1";
    EXPECT_EQ(ControllaConto("0101001", ""), "ERR");
    ASSERT_EQ(registro.Testi().size(), 1u);
    EXPECT_EQ(registro.Testi()[0].rfind("error\r\n", 0), 0u) << registro.Testi()[0];
}

}  // namespace
