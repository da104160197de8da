// The account of the last call through the C ABI, as a host application reads it: the
// component linked as the shared library, the reference host with its demo data, the loader
// found where it is installed beside the component, an SQLite replica through ODBC. The real
// message boxes are answered with OK.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <zefaextra/zefaextra.h>
#include "support/DatabaseDiProva.h"
#include "support/Finestre.h"
#include "support/MovimentoDemo.h"
#include "support/PandexdDiProva.h"

using provadb::Motore;

namespace {

struct Registrazione {
    std::string serie, numero, esercizio;
    bool operator==(const Registrazione&) const = default;
};

std::string Testo(const Registrazione& r) { return r.serie + " " + r.esercizio + " " + r.numero; }

Registrazione DaAbi(const zefaextra_movimento& m) { return {m.serie, m.numero, m.esercizio}; }

// The account of the handle's last call, read through every getter.
struct Letto {
    std::vector<Registrazione> registrazioni;
    std::vector<std::pair<Registrazione, Registrazione>> cambi;
    zefaextra_esito replica, test;
    std::string motivoReplica, motivoTest;
};

Letto Leggi(const zefaextra_reg* reg) {
    Letto l;
    for (size_t i = 0; i < zefaextra_registrazioni(reg); ++i) {
        zefaextra_movimento m{};
        EXPECT_EQ(zefaextra_registrazione(reg, i, &m), 0);
        l.registrazioni.push_back(DaAbi(m));
    }
    zefaextra_movimento fuori{};
    EXPECT_EQ(zefaextra_registrazione(reg, zefaextra_registrazioni(reg), &fuori), -1);
    for (size_t i = 0; i < zefaextra_cambi_registrazione(reg); ++i) {
        zefaextra_movimento prima{}, dopo{};
        EXPECT_EQ(zefaextra_cambio_registrazione(reg, i, &prima, &dopo), 0);
        l.cambi.emplace_back(DaAbi(prima), DaAbi(dopo));
    }
    const char* motivo = nullptr;
    l.replica = zefaextra_esito_replica(reg, &motivo);
    l.motivoReplica = motivo;
    l.test = zefaextra_esito_test_scrittura(reg, &motivo);
    l.motivoTest = motivo;
    return l;
}

// Every message box answered with OK as soon as it shows; what each said is kept.
class RispondiOk {
public:
    RispondiOk() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box->isVisible()) {
                testi.push_back(box->text().toStdString());
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            }
        });
        timer_.start(10);
    }
    std::vector<std::string> testi;

private:
    QTimer timer_;
};

class Resoconto : public ::testing::Test {
protected:
    void SetUp() override {
        reg = zefaextra_crea();
        ASSERT_NE(reg, nullptr);
        if (!host.Pronto()) GTEST_SKIP() << host.Errore();
        provadb::Ambiente::Get().Azzera(Motore::SQLite);
        const QString conf = host.Cartella("pandex.conf");
        std::ofstream(conf.toStdString()) << "cartella_lavoro = " << host.Cartella("lavoro").toStdString() << "\n";
        ::setenv("PANDEX_CONFIG", conf.toUtf8().constData(), 1);
        ::unsetenv("ZEFAEXTRA_CARICATORE");  // the loader beside the component, by its soname
        comune = "-D 504 -H " + host.Indirizzo() + " -DB2USER zefa -DB2PASS segreta";
    }
    void TearDown() override { zefaextra_distruggi(reg); }

    std::string Esegui(const std::string& parametri) {
        char* r = zefaextra_esegui(reg, parametri.c_str());
        EXPECT_NE(r, nullptr);
        std::string testo = r != nullptr ? r : "";
        zefaextra_libera_testo(r);
        return testo;
    }

    // An insert run that registers one movement per description, then closes.
    std::string Inserisci(const std::string& parametri, std::vector<const char*> descrizioni) {
        zefa::test::QuandoAppare("zefa::FormExtra", [descrizioni](QWidget* f) {
            for (const char* d : descrizioni) {
                // Active again after the box of the last confirmation: focus steps need it.
                f->activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(f));
                zefa::test::RegistraMovimentoDemo(f, d);
            }
            zefa::test::Clicca(f, "PicChiudi");
        });
        return Esegui(parametri);
    }

    zefaextra_reg* reg = nullptr;
    zefa::test::PandexdDiProva host;
    RispondiOk utente;
    std::string comune;
};

// A call that ends before any window (an option without its value) has an empty account,
// also after a call whose account was full: each call starts a new one.
TEST_F(Resoconto, UnaChiamataSenzaFinestraLasciaIlResocontoVuoto) {
    const auto vuoto = [this] {
        const Letto l = Leggi(reg);
        EXPECT_TRUE(l.registrazioni.empty());
        EXPECT_TRUE(l.cambi.empty());
        EXPECT_EQ(l.replica, ZEFAEXTRA_NON_RICHIESTA);
        EXPECT_EQ(l.test, ZEFAEXTRA_NON_RICHIESTA);
        EXPECT_EQ(l.motivoReplica, "");
        EXPECT_EQ(l.motivoTest, "");
    };
    vuoto();  // before the first call
    EXPECT_EQ(Esegui("-D 504 -H"), "error");
    vuoto();

    ASSERT_EQ(Inserisci(comune + " -DB2SOURCE zefa_sqlite /I", {"Prima del vuoto"}), "chiudi");
    ASSERT_EQ(zefaextra_registrazioni(reg), 1u);
    EXPECT_EQ(Esegui(comune + " -DB2SOURCE zefa_sqlite /I -S"), "error");
    vuoto();

    // A null handle reads as an empty account.
    EXPECT_EQ(zefaextra_registrazioni(nullptr), 0u);
    EXPECT_EQ(zefaextra_esito_replica(nullptr, nullptr), ZEFAEXTRA_NON_RICHIESTA);
}

// Two registrations and the write test in one insert run: the account names both as the
// replica holds them, the replication done, the write test passed.
TEST_F(Resoconto, UnaChiamataCheRegistraLoDiceNelResoconto) {
    {
        auto c = provadb::Ambiente::Get().Connetti(Motore::SQLite);  // the write test's row
        c->Esegui("CREATE TABLE main.ERRORE (ERROREKEY SMALLINT PRIMARY KEY, FILEXML VARCHAR(100))");
        c->Esegui("INSERT INTO main.ERRORE VALUES (100, 'prima')");
    }
    ASSERT_EQ(Inserisci(comune + " -DB2SOURCE zefa_sqlite -DB2SCHEMA main -T TEST /I", {"Prima", "Seconda"}), "chiudi");
    const Letto l = Leggi(reg);
    ASSERT_EQ(l.registrazioni.size(), 2u);
    EXPECT_NE(l.registrazioni[0], l.registrazioni[1]);
    const auto eventi = zefa::test::EventiDellaReplica();
    for (const auto& [r, descrizione] : {std::pair{l.registrazioni[0], "Prima"}, {l.registrazioni[1], "Seconda"}}) {
        EXPECT_EQ(r.serie, "G1");
        ASSERT_TRUE(eventi.count(Testo(r))) << Testo(r);
        EXPECT_EQ(eventi.at(Testo(r)), descrizione);
    }
    EXPECT_TRUE(l.cambi.empty());
    EXPECT_EQ(l.replica, ZEFAEXTRA_RIUSCITA) << l.motivoReplica;
    EXPECT_EQ(l.motivoReplica, "");
    EXPECT_EQ(l.test, ZEFAEXTRA_RIUSCITA) << l.motivoTest;
}

// A replication that cannot reach its database: the registration is there, the replication
// failed with the reason the user was shown.
TEST_F(Resoconto, UnaReplicaFallitaHaIlSuoMotivo) {
    ASSERT_EQ(Inserisci(comune + " -DB2SOURCE nessuna_fonte /I", {"Senza replica"}), "chiudi");
    const Letto l = Leggi(reg);
    EXPECT_EQ(l.registrazioni.size(), 1u);
    EXPECT_EQ(l.replica, ZEFAEXTRA_FALLITA);
    EXPECT_EQ(l.test, ZEFAEXTRA_NON_RICHIESTA);
    // The box's lines (the reason, the loader's command line, the work folder), on one line.
    ASSERT_FALSE(utente.testi.empty());
    const std::string box = utente.testi.back();
    ASSERT_NE(box.find('\n'), std::string::npos) << box;
    std::string atteso = box;
    for (auto a = atteso.find('\n'); a != std::string::npos; a = atteso.find('\n', a)) atteso.replace(a, 1, " \u2014 ");
    EXPECT_EQ(l.motivoReplica, atteso);
    EXPECT_EQ(l.motivoReplica.find_first_of("\r\n"), std::string::npos) << l.motivoReplica;
}

// A modification into the next fiscal year: the result is "", the account gives the old
// registration and the new one, which the replica holds.
TEST_F(Resoconto, UnCambioDiRegistrazioneHaPrimaEDopo) {
    zefa::test::QuandoAppare("zefa::FormExtra", [](QWidget* f) {
        f->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(f));
        zefa::test::Scrivi(f, "TextData", zefa::test::DataDemo("1003", 1), true);
        zefa::test::Clicca(f, "PicConferma");
    });
    ASSERT_EQ(Esegui(comune + " -DB2SOURCE zefa_sqlite /M -S G1 -N 40002 -E " + zefa::test::EsercizioDemo()), "");
    const Letto l = Leggi(reg);
    ASSERT_EQ(l.cambi.size(), 1u);
    EXPECT_EQ(l.cambi[0].first, (Registrazione{"G1", "40002", zefa::test::EsercizioDemo()}));
    EXPECT_EQ(l.cambi[0].second.serie, "G1");
    EXPECT_EQ(l.cambi[0].second.esercizio, zefa::test::EsercizioDemo(1));
    EXPECT_TRUE(zefa::test::EventiDellaReplica().count(Testo(l.cambi[0].second))) << Testo(l.cambi[0].second);
    EXPECT_TRUE(l.registrazioni.empty());
    EXPECT_EQ(l.replica, ZEFAEXTRA_RIUSCITA);
}

}  // namespace
