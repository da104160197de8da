// The search pictures against the reference host with its demo data: in both modes the user
// picks a ledger, searches, double-clicks an account, and the entry window shows its code and
// description. The host runs as a child process on a free loopback port, with a fresh demo
// store in a temporary folder.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

#include <common/Sessione.h>
#include <forms/extra/FormExtra.h>
#include <forms/search/FormRicercaConto.h>
#include <pandex/Comunicazione.h>
#include "support/PandexdDiProva.h"
#include "support/Finestre.h"
#include "support/RegistroMessaggi.h"
#include "support/SessioneDiProva.h"

using namespace zefa;

namespace {

struct Conto {
    std::string mastro, codice, descrizione;
};

// The demo store is read directly only to learn which accounts it holds: the first usable
// account of the first ledger of a kind.
std::optional<Conto> PrimoConto(const QString& percorso, const char* tipoMastro) {
    sqlite3* db = nullptr;
    std::optional<Conto> conto;
    if (sqlite3_open_v2(percorso.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        const char* sql =
            "SELECT c.codice_mastro, c.codice_mastro || c.codice_conto, c.descrizione FROM conti c JOIN mastri m "
            "ON m.azienda = c.azienda AND m.codice = c.codice_mastro WHERE c.azienda = '504' AND c.utilizzabile = 1 "
            "AND m.tipo = ?1 ORDER BY 2 LIMIT 1";
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &q, nullptr) == SQLITE_OK &&
            sqlite3_bind_text(q, 1, tipoMastro, -1, SQLITE_STATIC) == SQLITE_OK && sqlite3_step(q) == SQLITE_ROW) {
            conto = Conto{reinterpret_cast<const char*>(sqlite3_column_text(q, 0)),
                          reinterpret_cast<const char*>(sqlite3_column_text(q, 1)),
                          reinterpret_cast<const char*>(sqlite3_column_text(q, 2))};
        }
        sqlite3_finalize(q);
    }
    sqlite3_close(db);
    return conto;
}

class RicercaPandexd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!host_.Pronto()) GTEST_SKIP() << host_.Errore();
        dati_ = host_.Store();
        test::NuovaSessione(host_.Indirizzo(), "I");
    }

    void TearDown() override { finestra_.reset(); }

    // In the search window: the account's ledger, the first word of its name as the text,
    // the search, then a double click on its row. Returns whether the row was listed.
    static bool CercaEScegli(QWidget* ricerca, const Conto& conto, bool banca) {
        auto* mastri = ricerca->findChild<QComboBox*>(banca ? "ComboRicercaMastroBanca" : "ComboRicercaMastro");
        const int posizione = mastri->findText(QString::fromStdString(conto.mastro + "  "), Qt::MatchStartsWith);
        if (posizione <= 0) return false;
        mastri->setCurrentIndex(posizione);
        auto* testo = ricerca->findChild<QLineEdit*>("TextRicercaConto");
        QTest::mouseClick(testo, Qt::LeftButton);  // the prompt goes
        const std::string parola = conto.descrizione.substr(0, conto.descrizione.find(' '));
        testo->setText(QString::fromStdString(parola).toLower());
        test::Clicca(ricerca, "PictureRicercaConto");
        auto* lista = ricerca->findChild<QTableView*>("LWCodici");
        for (int r = 0; r < lista->model()->rowCount(); ++r) {
            if (lista->model()->index(r, 0).data().toString().toStdString() != conto.codice) continue;
            EXPECT_EQ(lista->model()->index(r, 1).data().toString().toStdString(), conto.descrizione);
            lista->scrollTo(lista->model()->index(r, 0));
            const QPoint punto = lista->visualRect(lista->model()->index(r, 0)).center();
            QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, punto);
            QTest::mouseDClick(lista->viewport(), Qt::LeftButton, {}, punto);
            return true;
        }
        return false;
    }

    test::PandexdDiProva host_;
    QString dati_;
    std::unique_ptr<FormExtra> finestra_;
    test::RegistroMessaggi registro_;
};

TEST_F(RicercaPandexd, CercaScegliENellaFinestraCodiceEDescrizione) {
    const auto dare = PrimoConto(dati_, "");
    const auto banca = PrimoConto(dati_, "BANCA");
    ASSERT_TRUE(dare.has_value() && banca.has_value()) << "nessun conto nell'archivio dimostrativo";

    finestra_ = std::make_unique<FormExtra>();
    ASSERT_TRUE(finestra_->Apri());
    finestra_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(finestra_.get()));

    const struct {
        const char* immagine;
        const char* casella;
        const char* etichetta;
        const Conto& conto;
        bool banca;
    } casi[] = {
        {"PicRicercaDare", "TextContoDare", "LabelDescrizioneDare", *dare, false},
        {"PicRicercaBanca", "TextContoBanca", "LabelDescrizioneBanca", *banca, true},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.immagine);
        bool trovato = false;
        test::QuandoAppare("zefa::FormRicercaConto",
                           [&](QWidget* ricerca) { trovato = CercaEScegli(ricerca, c.conto, c.banca); });
        QTest::mouseClick(finestra_->findChild<QWidget*>(c.immagine), Qt::LeftButton);
        ASSERT_TRUE(trovato) << c.conto.codice;
        EXPECT_EQ(finestra_->findChild<QLineEdit*>(c.casella)->text().toStdString(), c.conto.codice);
        EXPECT_EQ(finestra_->findChild<QLabel*>(c.etichetta)->text().toStdString(), c.conto.descrizione);
        EXPECT_EQ(finestra_->focusWidget(), finestra_->findChild<QWidget*>(c.casella));
    }
    EXPECT_EQ(SessioneCorrente().Movimento.ContoDare, dare->codice);
    EXPECT_EQ(SessioneCorrente().Movimento.ContoBanca, banca->codice);
    EXPECT_TRUE(registro_.Testi().empty());
}

}  // namespace
