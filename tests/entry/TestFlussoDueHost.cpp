// The component end to end against two pandexd processes on one PostgreSQL store, as a company
// with several hosts runs it: a movement registered through one host (and replicated from its
// export area), an account searched and a movement modified through the other (replicated from
// that host's own area), with the real loader and an SQLite replica through ODBC.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <memory>

#include <common/Sessione.h>
#include <pandex/Comunicazione.h>
#include <zefaextra/zefaextra.h>
#include "support/AvviaPandexd.h"
#include "support/DatabaseDiProva.h"
#include "support/Finestre.h"
#include "support/MovimentoDemo.h"
#include "support/PostgresDiProva.h"
#include "support/RegistroMessaggi.h"

using namespace zefa;
using provadb::Motore;

namespace {

// How many DB2CON requests a host's log shows.
int Repliche(const std::filesystem::path& log) {
    const std::string testo = test::CodaDelFile(log, std::string::npos);
    int n = 0;
    for (auto i = testo.find("DB2CON"); i != std::string::npos; i = testo.find("DB2CON", i + 1)) ++n;
    return n;
}

class FlussoDueHost : public ::testing::Test {
protected:
    void SetUp() override {
        auto server = test::ServerPostgres::DallAmbiente();
        if (!server) {
            if (test::ServerPostgres::Richiesto()) FAIL() << "ZEFA_PG_* non impostate";
            GTEST_SKIP() << "nessun server PostgreSQL (ZEFA_PG_HOST, ZEFA_PG_PORTA, ZEFA_PG_UTENTE)";
        }
        db_ = std::make_unique<test::DatabasePostgres>(*server, "zefa_due_host");
        const std::vector<std::string> archivio{"--archivio", db_->Uri(), "--file-password-archivio",
                                                db_->FilePassword().string()};
        std::vector<std::string> demo{test::EseguibilePandexdPredefinito().string(), "demo", "--dati",
                                      (cartella_ / "demo").string()};
        demo.insert(demo.end(), archivio.begin(), archivio.end());
        test::ProcessoFiglio creazione(demo, cartella_ / "demo.log");
        ASSERT_EQ(creazione.Attendi(std::chrono::seconds(120)), 0) << test::CodaDelFile(cartella_ / "demo.log");
        for (const char* nome : {"a", "b"}) {
            std::filesystem::create_directories(cartella_ / nome);
            test::PandexdFiglio::Opzioni o;
            o.dati = cartella_ / nome / "dati";
            o.fileLog = cartella_ / nome / "pandexd.log";
            o.argomenti = archivio;
            (nome[0] == 'a' ? a_ : b_) = std::make_unique<test::PandexdFiglio>(o);
        }

        auto& replica = provadb::Ambiente::Get();  // the odbc.ini with the zefa_sqlite data source
        replica.Azzera(Motore::SQLite);
        const auto conf = cartella_ / "pandex.conf";
        std::ofstream(conf) << "cartella_lavoro = " << (cartella_ / "lavoro").string() << "\n";
        ::setenv("PANDEX_CONFIG", conf.c_str(), 1);
        ::setenv("ZEFAEXTRA_CARICATORE", ZEFA_CARICATORE, 1);
        pandex::AzzeraGlobali();
        SessioneCorrente() = Sessione{};
    }

    void TearDown() override {
        pandex::AzzeraGlobali();  // kept-alive connections closed: the hosts stop at once
        a_.reset();
        b_.reset();
    }

    std::string Comune(const test::PandexdFiglio& host) const {
        return "-D 504 -H " + host.Indirizzo() + " -DB2SOURCE zefa_sqlite -DB2USER zefa -DB2PASS segreta";
    }
    // The next call as from another workstation: nothing of the earlier calls' session.
    static void NuovaPostazione() {
        pandex::AzzeraGlobali();
        SessioneCorrente() = Sessione{};
    }
    std::filesystem::path LogDi(const char* nome) const { return cartella_ / nome / "pandexd.log"; }

    test::CartellaTemporanea cartella_{"zefa-due-host"};
    std::unique_ptr<test::DatabasePostgres> db_;
    std::unique_ptr<test::PandexdFiglio> a_, b_;
    test::RegistroMessaggi registro_;
};

TEST_F(FlussoDueHost, RegistraSuUnoCercaModificaEReplicaSullAltro) {
    // Registered through A, replicated on closing from A's export area.
    std::string registrato;
    test::QuandoAppare("zefa::FormExtra", [&](QWidget* f) {
        ASSERT_TRUE(test::Attiva(f));
        test::RegistraMovimentoDemo(f, "Registrato sul primo host");
        const Movimento& m = SessioneCorrente().Movimento;
        registrato = m.SerieRegistrazione + " " + m.EsercizioRegistrazione + " " + m.NumeroRegistrazione;
        test::Clicca(f, "PicChiudi");
    });
    {
        ZefaExtraReg reg;
        ASSERT_EQ(reg.EseguiZefaExtra(Comune(*a_) + " /I"), "chiudi") << test::CodaDelFile(LogDi("a"));
    }
    ASSERT_FALSE(registrato.empty());
    auto eventi = test::EventiDellaReplica();
    ASSERT_TRUE(eventi.count(registrato)) << registrato << "\n" << test::CodaDelFile(LogDi("a"));
    EXPECT_EQ(eventi.at(registrato), "Registrato sul primo host");
    EXPECT_EQ(Repliche(LogDi("a")), 1);
    EXPECT_EQ(Repliche(LogDi("b")), 0);

    // Another workstation (a session of its own) through B: the account search window lists an
    // account of the shared store.
    NuovaPostazione();
    auto pg = db_->Connetti();
    const std::string descrizione = pg->Valore(
        "SELECT descrizione FROM conti WHERE azienda = '504' AND codice_mastro = '22' AND codice_conto = '00001'");
    ASSERT_FALSE(descrizione.empty());
    bool trovato = false;
    test::QuandoAppare("zefa::FormExtra", [&](QWidget* f) {
        ASSERT_TRUE(test::Attiva(f));
        test::QuandoAppare("zefa::FormRicercaConto", [&](QWidget* ricerca) {
            auto* mastri = ricerca->findChild<QComboBox*>("ComboRicercaMastro");
            const int posizione = mastri->findText("22  ", Qt::MatchStartsWith);
            ASSERT_GT(posizione, 0);
            mastri->setCurrentIndex(posizione);
            auto* testo = ricerca->findChild<QLineEdit*>("TextRicercaConto");
            QTest::mouseClick(testo, Qt::LeftButton);  // the prompt goes
            testo->setText(QString::fromStdString(descrizione.substr(0, descrizione.find(' '))).toLower());
            test::Clicca(ricerca, "PictureRicercaConto");
            auto* lista = ricerca->findChild<QTableView*>("LWCodici");
            for (int r = 0; r < lista->model()->rowCount() && !trovato; ++r) {
                if (lista->model()->index(r, 0).data().toString() != "2200001") continue;
                trovato = true;
                const QPoint punto = lista->visualRect(lista->model()->index(r, 0)).center();
                QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, punto);
                QTest::mouseDClick(lista->viewport(), Qt::LeftButton, {}, punto);
            }
            if (!trovato) test::Clicca(ricerca, "PicChiudi");
        });
        QTest::mouseClick(f->findChild<QWidget*>("PicRicercaDare"), Qt::LeftButton);
        EXPECT_EQ(f->findChild<QLineEdit*>("TextContoDare")->text().toStdString(), "2200001");
        EXPECT_EQ(f->findChild<QLabel*>("LabelDescrizioneDare")->text().toStdString(), descrizione);
        test::Clicca(f, "PicChiudi");
    });
    {
        ZefaExtraReg reg;
        EXPECT_EQ(reg.EseguiZefaExtra(Comune(*b_) + " /I"), "chiudi");
    }
    EXPECT_TRUE(trovato) << test::CodaDelFile(LogDi("b"));
    EXPECT_EQ(Repliche(LogDi("b")), 0) << test::CodaDelFile(LogDi("b"));  // nothing registered, nothing replicated

    // Through B: the movement A registered, modified, and replicated from B's own area.
    test::QuandoAppare("zefa::FormExtra", [&](QWidget* f) {
        ASSERT_TRUE(test::Attiva(f));
        test::Scrivi(f, "TextDescrizione", "Modificato sul secondo host", true);
        test::Clicca(f, "PicConferma");
    });
    const std::string serie = registrato.substr(0, registrato.find(' '));
    const std::string numero = registrato.substr(registrato.rfind(' ') + 1);
    {
        ZefaExtraReg reg;
        const std::string esito =
            reg.EseguiZefaExtra(Comune(*b_) + " /M -S " + serie + " -N " + numero + " -E " + test::EsercizioDemo());
        EXPECT_NE(esito, "error") << test::CodaDelFile(LogDi("b"));
        EXPECT_NE(esito, "chiudi");
    }
    eventi = test::EventiDellaReplica();
    ASSERT_TRUE(eventi.count(registrato));
    EXPECT_EQ(eventi.at(registrato), "Modificato sul secondo host") << test::CodaDelFile(LogDi("b"));
    EXPECT_EQ(eventi.size(), 6u);  // the five of the demo and the new one
    EXPECT_EQ(Repliche(LogDi("a")), 1);
    EXPECT_EQ(Repliche(LogDi("b")), 1) << test::CodaDelFile(LogDi("b"));
    // The export each host wrote stayed in its own area.
    EXPECT_TRUE(std::filesystem::exists(cartella_ / "a" / "dati" / "esportazioni"));
    EXPECT_TRUE(std::filesystem::exists(cartella_ / "b" / "dati" / "esportazioni"));
    EXPECT_EQ(pg->Valore("SELECT descrizione FROM movimenti_extra WHERE azienda = '504' AND serie = $1"
                         " AND esercizio = $2 AND numero = $3",
                         {serie, test::EsercizioDemo(), numero}),
              "Modificato sul secondo host");
}

}  // namespace
