// Both modes end to end, as a host application calls the component: the reference host with
// its demo data, the real loader, and an SQLite replica through ODBC. Insert two movements
// and close (one replication, both in the replica); modify one (the replica follows); modify
// one into the next fiscal year (the old registration leaves the replica, the new one is
// there); a refused modification; a movement that does not exist.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <functional>

#include <common/Sessione.h>
#include <zefaextra/zefaextra.h>
#include "support/DatabaseDiProva.h"
#include "support/Finestre.h"
#include "support/MovimentoDemo.h"
#include "support/PandexdDiProva.h"
#include "support/RegistroMessaggi.h"

using namespace zefa;
using provadb::Motore;

namespace {

class Flusso : public ::testing::Test {
protected:
    void SetUp() override {
        if (!host.Pronto()) GTEST_SKIP() << host.Errore();
        auto& db = provadb::Ambiente::Get();  // the odbc.ini with the zefa_sqlite data source
        db.Azzera(Motore::SQLite);
        const QString conf = host.Cartella("pandex.conf");
        std::ofstream(conf.toStdString()) << "cartella_lavoro = " << host.Cartella("lavoro").toStdString() << "\n";
        ::setenv("PANDEX_CONFIG", conf.toUtf8().constData(), 1);
        ::setenv("ZEFAEXTRA_CARICATORE", ZEFA_CARICATORE, 1);
        pandex::AzzeraGlobali();
        SessioneCorrente() = Sessione{};
        comune = "-D 504 -H " + host.Indirizzo() + " -DB2SOURCE zefa_sqlite -DB2USER zefa -DB2PASS segreta";
    }

    // One movement typed and confirmed; its identity.
    static std::string Registra(QWidget* f, const char* descrizione) {
        test::RegistraMovimentoDemo(f, descrizione);
        const Movimento& m = SessioneCorrente().Movimento;
        return m.SerieRegistrazione + " " + m.EsercizioRegistrazione + " " + m.NumeroRegistrazione;
    }

    // Replication requests the host has answered so far.
    int Repliche() const {
        const std::string log = host.Log();
        int n = 0;
        for (auto i = log.find("DB2CON"); i != std::string::npos; i = log.find("DB2CON", i + 1)) ++n;
        return n;
    }

    test::PandexdDiProva host;
    test::RegistroMessaggi registro;
    std::string comune;
};

TEST_F(Flusso, DueInserimentiPoiChiudiUnaReplicaConEntrambi) {
    std::vector<std::string> registrati;
    test::QuandoAppare("zefa::FormExtra", [&](QWidget* f) {
        ASSERT_TRUE(test::Attiva(f));
        for (const char* descrizione : {"Prima prova, flusso", "Seconda prova"})
            registrati.push_back(Registra(f, descrizione));
        test::Clicca(f, "PicChiudi");
    });
    ZefaExtraReg reg;
    EXPECT_EQ(reg.EseguiZefaExtra(comune + " /I"), "chiudi");
    ASSERT_EQ(registrati.size(), 2u);
    std::string visti;
    for (const auto& t : registro.Testi()) visti += "[" + t + "] ";
    ASSERT_NE(registrati[0], registrati[1]) << visti << "\n" << host.Log();
    const auto eventi = test::EventiDellaReplica();
    ASSERT_TRUE(eventi.count(registrati[0])) << registrati[0];
    ASSERT_TRUE(eventi.count(registrati[1])) << registrati[1];
    EXPECT_EQ(eventi.at(registrati[1]), "Seconda prova");
    EXPECT_EQ(eventi.size(), 7u);  // the five of the demo and the two new ones
    // The host's two confirmations, nothing else (no failure box).
    EXPECT_EQ(registro.Testi().size(), 2u);
}

// Closing replicates a movement this call registered, whatever the last look-up answered
// (a typo after the registration); a call that registered nothing, with a look-up refused or
// answered, replicates nothing.
TEST_F(Flusso, LaChiusuraReplicaCioCheQuestaChiamataHaRegistrato) {
    const auto chiudiDopo = [&](std::function<void(QWidget*)> passi) {
        test::QuandoAppare("zefa::FormExtra", [&, passi](QWidget* f) {
            ASSERT_TRUE(test::Attiva(f));
            passi(f);
            test::Clicca(f, "PicChiudi");
        });
        ZefaExtraReg reg;
        return reg.EseguiZefaExtra(comune + " /I");
    };
    // No registration in this process yet, an account answered "OK": nothing to replicate.
    EXPECT_EQ(chiudiDopo([&](QWidget* f) { test::Scrivi(f, "TextContoDare", "2200001"); }), "chiudi");
    EXPECT_EQ(Repliche(), 0) << host.Log();

    std::string registrato;
    EXPECT_EQ(chiudiDopo([&](QWidget* f) {
                  registrato = Registra(f, "Prima di un errore di battitura");
                  test::Scrivi(f, "TextContoDare", "2299999");  // refused by the host
              }),
              "chiudi");
    ASSERT_TRUE(host.AttendiNelLog("DB2CON")) << host.Log();
    EXPECT_EQ(Repliche(), 1) << host.Log();
    EXPECT_TRUE(test::EventiDellaReplica().count(registrato)) << registrato;

    // A later call with no registration of its own and a refused look-up: none.
    EXPECT_EQ(chiudiDopo([&](QWidget* f) { test::Scrivi(f, "TextContoDare", "2299999"); }), "chiudi");
    EXPECT_EQ(Repliche(), 1) << host.Log();
}

TEST_F(Flusso, UnaModificaArrivaNellaReplica) {
    test::QuandoAppare("zefa::FormExtra", [&](QWidget* f) {
        ASSERT_TRUE(test::Attiva(f));
        test::Scrivi(f, "TextDescrizione", "Campagna di primavera", true);
        test::Clicca(f, "PicConferma");
    });
    ZefaExtraReg reg;
    const std::string esito = reg.EseguiZefaExtra(comune + " /M -S G1 -N 40001 -E " + test::EsercizioDemo());
    EXPECT_NE(esito, "error");
    EXPECT_NE(esito, "chiudi");
    EXPECT_EQ(test::EventiDellaReplica().at("G1 " + test::EsercizioDemo() + " 40001"), "Campagna di primavera");
}

TEST_F(Flusso, UnaModificaNellAnnoDopoCambiaRegistrazione) {
    test::QuandoAppare("zefa::FormExtra", [&](QWidget* f) {
        ASSERT_TRUE(test::Attiva(f));
        test::Scrivi(f, "TextData", test::DataDemo("1003", 1), true);
        test::Clicca(f, "PicConferma");
    });
    ZefaExtraReg reg;
    EXPECT_EQ(reg.EseguiZefaExtra(comune + " /M -S G1 -N 40002 -E " + test::EsercizioDemo()), "");
    const auto eventi = test::EventiDellaReplica();
    EXPECT_FALSE(eventi.count("G1 " + test::EsercizioDemo() + " 40002"));
    std::string nuova;
    for (const auto& [chiave, descrizione] : eventi) {
        if (chiave.rfind("G1 " + test::EsercizioDemo(1) + " ", 0) == 0 && descrizione == "Rientro credito Caffè Nerò")
            nuova = chiave;
    }
    ASSERT_FALSE(nuova.empty());
    // The user learns the new identity, once the window has gone.
    EXPECT_EQ(registro.Testi(), std::vector<std::string>{"Movimento spostato: ora G1 " + nuova.substr(7) +
                                                         " dell'esercizio " + test::EsercizioDemo(1)});
}

TEST_F(Flusso, UnaModificaRifiutataLasciaLaFinestraEPoiChiudi) {
    bool aperta = false;
    test::QuandoAppare("zefa::FormExtra", [&](QWidget* f) {
        ASSERT_TRUE(test::Attiva(f));
        test::Scrivi(f, "TextData", test::DataDemo("1003", 5), true);  // no fiscal year for that date
        test::Clicca(f, "PicConferma");
        aperta = f->isVisible();
        test::Clicca(f, "PicChiudi");
    });
    ZefaExtraReg reg;
    EXPECT_EQ(reg.EseguiZefaExtra(comune + " /M -S G1 -N 40003 -E " + test::EsercizioDemo()), "chiudi");
    EXPECT_TRUE(aperta);
    EXPECT_FALSE(registro.Testi().empty());
}

TEST_F(Flusso, UnMovimentoCheNonEsisteFinisceConError) {
    ZefaExtraReg reg;
    EXPECT_EQ(reg.EseguiZefaExtra(comune + " /M -S G1 -N 49999 -E " + test::EsercizioDemo()), "error");
    ASSERT_EQ(registro.Testi().size(), 1u);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
