// The field rules on their own: dates, digits and amounts, and the account check against a
// scripted host on loopback through the real client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <common/Sessione.h>
#include <forms/extra/RegoleCampi.h>
#include <pandex/Comunicazione.h>
#include "support/HostScriptato.h"
#include "support/RegistroMessaggi.h"

using namespace zefa;

namespace {

const std::string AnnoMinimo = "L'anno è inferiore a 1985 ";
const std::string NonBisestile = "L'anno non è bisestile ";

struct CasoData {
    std::string testo;
    int annoCorrente;
    std::string atteso;     // the result
    std::string messaggio;  // the one message shown, or "" for none
};

class RegolaData : public ::testing::TestWithParam<CasoData> {};

TEST_P(RegolaData, RiscriveORifiutaConIlSuoMessaggio) {
    const auto& caso = GetParam();
    test::RegistroMessaggi registro;
    EXPECT_EQ(ControllaData(caso.testo, caso.annoCorrente), caso.atteso) << caso.testo;
    if (caso.messaggio.empty()) {
        EXPECT_TRUE(registro.Testi().empty()) << caso.testo;
    } else {
        EXPECT_EQ(registro.Testi(), std::vector<std::string>{caso.messaggio}) << caso.testo;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Date, RegolaData,
    ::testing::Values(
        CasoData{"150108", 2026, "15/01/2008", ""},
        CasoData{"1/2/85", 2026, "01/02/1985", ""},
        CasoData{"01/02/1985", 2026, "01/02/1985", ""},
        CasoData{"5/3/49", 2026, "05/03/2049", ""},
        CasoData{"29/02/2008", 2026, "29/02/2008", ""},
        CasoData{"29/02/00", 2026, "29/02/2000", ""},
        CasoData{" 15 / 01 / 2008 ", 2026, "15/01/2008", ""},  // blanks are not part of a date
        CasoData{"31/12/1984", 2026, " ", "Data errata: 31/12/1984\r" + AnnoMinimo},
        CasoData{"1/1/5", 2026, " ", "Data errata: 1/1/5\r" + AnnoMinimo},
        CasoData{"29/02/2007", 2026, " ", "Data errata: 29/02/2007"},
        CasoData{"29/02/1900", 2026, " ", "Data errata: 29/02/1900"},
        CasoData{"05/13/2008", 2026, " ", "Mese errato: 05/13/2008"},
        CasoData{"1508", 2026, " ", "Data errata: 1508"},
        CasoData{"15012008", 2026, " ", "Data errata: 15012008"},
        CasoData{"ab0108", 2026, " ", "Data errata: ab/01/08"},
        CasoData{"32/01/2008", 2026, " ", "Data errata: 32/01/2008"},
        CasoData{"1/2/3/2008", 2026, " ", "Data errata: 1/2/3/2008"},
        CasoData{"1/2/20080", 2026, " ", "Data errata: 1/2/20080"},
        CasoData{"001/02/2008", 2026, " ", "Data errata: 001/02/2008"},
        CasoData{"/", 2026, " ", "Data errata: /"},
        // A single "/": a real day and month, but no year to accept.
        CasoData{"15/01", 2026, " ", "Data errata: 15/01\r" + AnnoMinimo},
        CasoData{"15/01/", 2026, " ", "Data errata: 15/01/\r" + AnnoMinimo},
        CasoData{"29/02", 2028, " ", "Data errata: 29/02\r" + NonBisestile},
        CasoData{"29/02", 2027, " ", "Data errata: 29/02"},
        CasoData{"   ", 2026, " ", "Data errata: "},
        CasoData{"", 2026, " ", ""}));

struct CasoNumero {
    std::string testo;
    bool conDecimali;
    bool conSegno;
    bool errato;
    std::string dopo;  // testo after the call
};

class RegolaNumero : public ::testing::TestWithParam<CasoNumero> {};

TEST_P(RegolaNumero, ProvaERiscrive) {
    const auto& caso = GetParam();
    std::string testo = caso.testo;
    EXPECT_EQ(ControllaNumero(testo, caso.conDecimali, caso.conSegno), caso.errato) << caso.testo;
    EXPECT_EQ(testo, caso.dopo) << caso.testo;
}

INSTANTIATE_TEST_SUITE_P(
    Numeri, RegolaNumero,
    ::testing::Values(
        CasoNumero{"12", true, true, false, "12,00"},
        CasoNumero{"12.5", true, true, false, "12,50"},
        CasoNumero{"1.234,5", true, true, false, "1.234,50"},
        CasoNumero{"-3,5", true, true, false, "-3,50"},
        CasoNumero{"+3,5", true, true, false, "+3,50"},
        CasoNumero{"12,", true, true, false, "12,"},
        CasoNumero{"1,234", true, true, false, "1,234"},
        CasoNumero{",5", true, true, false, ",50"},
        CasoNumero{"   ", true, true, false, "   ,00"},
        CasoNumero{"", true, true, false, ""},
        CasoNumero{"12a", true, true, true, "12a"},
        CasoNumero{"-a", true, true, true, "-a"},
        CasoNumero{"--3", true, true, true, "--3"},
        CasoNumero{"3-", true, true, true, "3-"},
        CasoNumero{"-3", true, false, true, "-3"},
        CasoNumero{"١٢", true, true, true, "١٢"},  // digits of another script are no digits here
        CasoNumero{"0101001", false, false, false, "0101001"},
        CasoNumero{"010 001", false, false, false, "010 001"},
        CasoNumero{"0101.01", false, false, true, "0101.01"},
        CasoNumero{"-101001", false, false, true, "-101001"}));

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

class RegolaConto : public ::testing::Test {
protected:
    void SetUp() override {
        SessioneCorrente() = Sessione{};
        SessioneCorrente().CodiceAzienda = "504";
        SessioneCorrente().HostIP = host.Indirizzo();
        host.RispondiCon(RispostaConto);
    }
    void TearDown() override { pandex::AzzeraGlobali(); }  // lets the host stop at once
    test::RegistroMessaggi registro;
    test::HostScriptato host;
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
        {"0909009", "", "ERR", true},             // excluded: its description is dropped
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
    EXPECT_EQ(registro.Testi(), std::vector<std::string>{"error"});
}

}  // namespace
