// The three search pictures of the entry window: each opens a new search window in its mode,
// the chosen account fills the field (its change rule runs) and its description, and the
// focus goes back to the field, chosen or not.
#include <QLabel>

#include <forms/extra/FormExtra.h>

#include "RicercaDiProva.h"
#include "support/Finestre.h"

using namespace zefa;

namespace {

class RicercaDaMovimento : public test::RicercaDiProva {
protected:
    void TearDown() override {
        movimento.reset();
        RicercaDiProva::TearDown();
    }

    FormExtra& ApriMovimento() { return NuovoMovimento(movimento); }

    template <class T = QWidget>
    T* DelMovimento(const char* nome) {
        return ControlloDi<T>(movimento.get(), nome);
    }

    // Clicks the entry window's picture; `azione` runs on the search window once it is up.
    // Returns whether the search window appeared.
    bool Cerca(const char* immagine, std::function<void()> azione) {
        return CercaCon([&] { QTest::mouseClick(DelMovimento(immagine), Qt::LeftButton); }, std::move(azione));
    }

    // The same, the search opened by `gesto` on the entry window.
    bool CercaCon(const std::function<void()>& gesto, std::function<void()> azione) {
        bool vista = false;
        test::QuandoAppare("zefa::FormRicercaConto", [&](QWidget* w) {
            vista = true;
            aperta = static_cast<FormRicercaConto*>(w);
            azione();
        });
        gesto();
        aperta = nullptr;
        // The entry window is active again once the search window is gone.
        EXPECT_TRUE(QTest::qWaitForWindowActive(movimento.get()));
        return vista;
    }

    std::unique_ptr<FormExtra> movimento;
};

struct Campo {
    const char* immagine;
    const char* casella;
    const char* etichetta;
    bool banca;
    std::string Movimento::*conto;
};

const Campo Campi[] = {
    {"PicRicercaDare", "TextContoDare", "LabelDescrizioneDare", false, &Movimento::ContoDare},
    {"PicRicercaAvere", "TextContoAvere", "LabelDescrizioneAvere", false, &Movimento::ContoAvere},
    {"PicRicercaBanca", "TextContoBanca", "LabelDescrizioneBanca", true, &Movimento::ContoBanca},
};

TEST_F(RicercaDaMovimento, IlContoSceltoRiempieIlCampoELaSuaDescrizione) {
    ApriMovimento();
    for (const auto& campo : Campi) {
        SCOPED_TRACE(campo.immagine);
        DelMovimento("TextDescrizione")->setFocus(Qt::MouseFocusReason);
        host.Azzera();
        const bool vista = Cerca(campo.immagine, [&] {
            EXPECT_EQ(Controllo("ComboRicercaMastroBanca")->isVisible(), campo.banca);
            test::RicercaDiProva::Cerca(1, campo.banca ? "ComboRicercaMastroBanca" : "ComboRicercaMastro");
            DoppioClic(1);  // 6001234, sorted by code
        });
        ASSERT_TRUE(vista);
        EXPECT_EQ(DelMovimento<QLineEdit>(campo.casella)->text(), "6001234");
        EXPECT_EQ(SessioneCorrente().Movimento.*campo.conto, "6001234");
        // The field's change rule looked the whole code up; the label shows the search's text.
        const auto controlli = Richieste("EXTRACONTROLLACODICE");
        ASSERT_EQ(controlli.size(), 1u);
        EXPECT_EQ(controlli[0].parametri[2], "6001234");
        EXPECT_EQ(controlli[0].parametri[3], campo.banca ? "BANCA" : "");
        EXPECT_EQ(DelMovimento<QLabel>(campo.etichetta)->text(), "Ricavi per vendite");
        EXPECT_EQ(Richieste("EXTRAMASTRI").at(0).parametri[2], campo.banca ? "BANCA" : "");
        EXPECT_EQ(QApplication::focusWidget(), DelMovimento(campo.casella));
        EXPECT_EQ(movimento->findChild<FormRicercaConto*>(), nullptr);  // released
        EXPECT_EQ(movimento->Esito(), "");
    }
    EXPECT_TRUE(Messaggi().empty());
}

// F4 in an account field is its search picture, said in its tooltip; Enter on the row
// chosen in the list brings it back as the double click does.
TEST_F(RicercaDaMovimento, F4InUnCampoContoApreLaSuaRicercaEInvioSceglie) {
    ApriMovimento();
    for (const auto& campo : Campi) {
        SCOPED_TRACE(campo.casella);
        auto* casella = DelMovimento<QLineEdit>(campo.casella);
        const QString detto = " (F4: cerca il conto)";
        EXPECT_TRUE(casella->toolTip().startsWith("Conto ") && casella->toolTip().endsWith(detto))
            << casella->toolTip().toStdString();
        EXPECT_TRUE(casella->accessibleDescription().endsWith(detto)) << casella->accessibleDescription().toStdString();
        casella->setFocus(Qt::MouseFocusReason);
        host.Azzera();
        const bool vista =
            CercaCon([&] { QTest::keyClick(casella, Qt::Key_F4); },
                     [&] {
                         EXPECT_EQ(Controllo("ComboRicercaMastroBanca")->isVisible(), campo.banca);
                         test::RicercaDiProva::Cerca(1, campo.banca ? "ComboRicercaMastroBanca" : "ComboRicercaMastro");
                         Lista()->setFocus(Qt::TabFocusReason);
                         Lista()->selectRow(1);  // 6001234, sorted by code
                         QTest::keyClick(Lista(), Qt::Key_Return);
                     });
        ASSERT_TRUE(vista);
        EXPECT_EQ(Richieste("EXTRAMASTRI").at(0).parametri[2], campo.banca ? "BANCA" : "");
        EXPECT_EQ(casella->text(), "6001234");
        EXPECT_EQ(SessioneCorrente().Movimento.*campo.conto, "6001234");
        EXPECT_EQ(DelMovimento<QLabel>(campo.etichetta)->text(), "Ricavi per vendite");
        EXPECT_EQ(QApplication::focusWidget(), casella);
    }
    EXPECT_TRUE(Messaggi().empty());
}

TEST_F(RicercaDaMovimento, DueRicercheLaSecondaChiusaSenzaScelta) {
    ApriMovimento();
    ASSERT_TRUE(Cerca("PicRicercaAvere", [&] {
        test::RicercaDiProva::Cerca();
        DoppioClic(0);  // 6000002
    }));
    EXPECT_EQ(SessioneCorrente().ContoScelto, "6000002");
    EXPECT_EQ(DelMovimento<QLineEdit>("TextContoAvere")->text(), "6000002");

    // Leaving the field looks the code up once more, as leaving any account field does.
    DelMovimento("TextDescrizione")->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(DelMovimento<QLabel>("LabelDescrizioneAvere")->text(), "Descrizione dal controllo 6000002");
    host.Azzera();
    ASSERT_TRUE(Cerca("PicRicercaAvere", [&] {
        // A new window: nothing of the first search is left in it.
        EXPECT_EQ(Controllo<QLineEdit>("TextRicercaConto")->text(), "Testo da ricercare");
        EXPECT_FALSE(Lista()->isVisible());
        EXPECT_EQ(aperta->RigheInLista(), 0u);
        Clicca("PicChiudi");
    }));
    EXPECT_EQ(SessioneCorrente().ContoScelto, "");
    EXPECT_EQ(SessioneCorrente().DescrizioneScelta, "");
    // The field, its label and the movement stay as they were; only the focus moves.
    EXPECT_EQ(DelMovimento<QLineEdit>("TextContoAvere")->text(), "6000002");
    EXPECT_EQ(SessioneCorrente().Movimento.ContoAvere, "6000002");
    EXPECT_EQ(DelMovimento<QLabel>("LabelDescrizioneAvere")->text(), "Descrizione dal controllo 6000002");
    EXPECT_EQ(QApplication::focusWidget(), DelMovimento("TextContoAvere"));
    EXPECT_EQ(Richieste("EXTRAMASTRI").size(), 1u);  // asked again by the new window
    EXPECT_TRUE(Richieste("EXTRACONTROLLACODICE").empty());
}

}  // namespace
