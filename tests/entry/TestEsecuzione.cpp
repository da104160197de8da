// One call from the parameter string to its result: the trap, the window, the session that
// outlives the call, and calls from a thread that does not own the windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <atomic>
#include <thread>

#include <common/Sessione.h>
#include "support/Finestre.h"
#include "support/HostScriptato.h"
#include "support/RegistroMessaggi.h"
#include <zefaextra/zefaextra.h>

using namespace zefa;

namespace {

// The leading space matters: only a space separates parameters, so appending this to "/I" without
// it would give one unknown word, "/I-DB2SOURCE".
const std::string DB2 = " -DB2SOURCE ds -DB2USER ut -DB2PASS pw";

// The session is one object reached through SessioneCorrente() and it outlives a call, so a fresh
// one is assigned before each test; otherwise values left by one test would silence warnings in
// the next.
class Esecuzione : public ::testing::Test {
protected:
    void SetUp() override { SessioneCorrente() = Sessione{}; }
    test::RegistroMessaggi registro;
    test::HostScriptato host;
    ZefaExtraReg reg;
};

TEST_F(Esecuzione, OpzioneSenzaValoreInFondoDaErroreDopoUnSoloMessaggio) {
    // The second string also lacks the DB2 parameters, which would normally bring a warning.
    // Requiring exactly one message therefore also requires that the trailing -T is caught before
    // any warning is shown.
    for (const std::string p : {"-D", "-D 504 -H h /I -T", "/I -db2user"}) {
        registro.Azzera();
        EXPECT_EQ(reg.EseguiZefaExtra(p), "error") << p;
        EXPECT_EQ(registro.Testi(), std::vector<std::string>{"9\r\nIndice non compreso nell'intervallo"}) << p;
    }
    EXPECT_TRUE(host.Registrate().empty());
}

TEST_F(Esecuzione, StringaVuotaAvvisaEApreLaFinestraSenzaModalita) {
    // Armed before the call, because EseguiZefaExtra returns only once its window has closed.
    test::ChiudiMovimentoQuandoAppare();
    EXPECT_EQ(reg.EseguiZefaExtra(""), "chiudi");
    // With no type given, the series, number and year warnings are skipped, so the order is
    // company, host, type, DB2, and DB2 sits at index 3. The assertion also guards the indexing
    // below.
    ASSERT_GE(registro.Testi().size(), 4u);
    EXPECT_EQ(registro.Testi()[0], "Manca il Codice Azienda, es: '-D 504'");
    EXPECT_EQ(registro.Testi()[3], "Mancano i parametri per DB2: -DB2SOURCE, -DB2USER, -DB2PASS ");
}

TEST_F(Esecuzione, SelettoreDiProvaNonCambiaIlRisultato) {
    test::ChiudiMovimentoQuandoAppare();
    EXPECT_EQ(reg.EseguiZefaExtra("-t test -D 504 -H " + host.Indirizzo() + " /I" + DB2), "chiudi");
}

TEST_F(Esecuzione, UnaSecondaChiamataRiparteDalMovimentoVuotoMaTieneLaSessione) {
    test::ChiudiMovimentoQuandoAppare();
    EXPECT_EQ(reg.EseguiZefaExtra("-D 504 -H " + host.Indirizzo() + " /I" + DB2), "chiudi");
    // A reference, not a copy: the checks further down must see what the second call does to this
    // same object.
    auto& s = SessioneCorrente();
    s.Movimento.ContoDare = "0101001";
    s.Movimento.Periodicita = "A";
    s.RegistrazioneEseguita = true;

    ZefaExtraReg altro;
    test::ChiudiMovimentoQuandoAppare([&](QWidget*) {
        // Observed while the second call is inside its window, before it clears anything else.
        EXPECT_EQ(s.CodiceAzienda, "504");
        EXPECT_EQ(s.HostIP, host.Indirizzo());
    });
    // Only -D is passed, so the host and the type "I" can come only from the first call. The
    // movement's account is emptied while the registration flag survives.
    EXPECT_EQ(altro.EseguiZefaExtra("-D 504"), "chiudi");
    EXPECT_EQ(s.Movimento.ContoDare, "");
    EXPECT_TRUE(s.RegistrazioneEseguita);
    EXPECT_EQ(s.TipoGestione, "I");
}

// The refusal reaches the calling thread as its result and standard error, never as a box
// that would pop up inside the handler running on the owner thread.
TEST_F(Esecuzione, UnAltroThreadMentreLaFinestraEApertaRiceveErroreSenzaBoxNelProprietario) {
    std::string risultatoAltro;
    std::size_t boxPrima = 0;
    std::size_t boxDopo = 0;
    // This runs on the owner thread inside the open window, and join() blocks that thread. The
    // refused call must therefore return without waiting for the owner's event loop, or both would
    // hang.
    test::ChiudiMovimentoQuandoAppare([&](QWidget*) {
        boxPrima = registro.Testi().size();
        std::thread altro([&] {
            ZefaExtraReg r;
            risultatoAltro = r.EseguiZefaExtra("-D 504 -H h /I" + DB2);
        });
        altro.join();
        // Gives a box queued for the owner thread the chance to appear, so that it would be
        // counted in boxDopo.
        QApplication::processEvents();
        boxDopo = registro.Testi().size();
    });
    testing::internal::CaptureStderr();
    EXPECT_EQ(reg.EseguiZefaExtra("-D 504 -H " + host.Indirizzo() + " /I" + DB2), "chiudi");
    const std::string errori = testing::internal::GetCapturedStderr();
    EXPECT_EQ(risultatoAltro, "error");
    EXPECT_EQ(boxDopo, boxPrima);
    EXPECT_NE(errori.find("ZefaExtra è già in uso in un altro thread dell'applicazione: chiamata rifiutata"),
              std::string::npos);
}

TEST_F(Esecuzione, UnAltroThreadAFinestraChiusaRiceveErroreSenzaCrash) {
    std::string risultato;
    // The component is also constructed on the foreign thread. The result is read only after
    // join(), so it needs no lock.
    std::thread altro([&] { risultato = ZefaExtraReg().EseguiZefaExtra("-D 504"); });
    altro.join();
    EXPECT_EQ(risultato, "error");
}

TEST_F(Esecuzione, ParametriDiQualsiasiByteNonFannoCadereIlComponente) {
    // Explicit lengths keep the bytes after an embedded NUL: "-D\0x" is 4 bytes and one word
    // different from "-D", so it does not count as an option lacking its value. The 100000 spaces
    // split into 100001 empty words.
    const std::vector<std::string> casi = {std::string("\xff\xfe -D \x80", 7), std::string("-D\0x", 4),
                                           std::string(100000, ' '), "-H " + std::string(1 << 20, 'x')};
    for (const auto& p : casi) {
        test::ChiudiMovimentoQuandoAppare();
        EXPECT_EQ(reg.EseguiZefaExtra(p), "chiudi");
    }
}

}  // namespace
