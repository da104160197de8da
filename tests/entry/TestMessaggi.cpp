// MostraErrore's context line and the line-break forms the box understands.
#include <gtest/gtest.h>

#include <common/Errori.h>
#include <common/Messaggi.h>
#include "support/RegistroMessaggi.h"

using namespace zefa;

// A context of spaces counts as empty and adds no line. A real one goes first: "testScrittura",
// then the "5" and the description that TestoErrore has already joined with CRLF.
TEST(MostraErrore, ContestoVuotoOSoloSpaziMostraIlTestoDaSolo) {
    test::RegistroMessaggi registro;
    MostraErrore("error", "");
    MostraErrore("error", "   ");
    MostraErrore(TestoErrore(5, DescrizioneErrore(5)), "testScrittura");
    ASSERT_EQ(registro.Testi().size(), 3u);
    EXPECT_EQ(registro.Testi()[0], "error");
    EXPECT_EQ(registro.Testi()[1], "error");
    EXPECT_EQ(registro.Testi()[2], "testScrittura\r\n5\r\nChiamata di routine o argomento non validi");
}

// CRLF must be taken as a pair before a lone CR or LF: "\r\r\n" is one CR plus one CRLF, so two
// breaks and not three. Markup passes through unchanged.
TEST(NormalizzaACapo, OgniFormaDiventaUnaSolaInterruzione) {
    EXPECT_EQ(NormalizzaACapo("a\r\nb\rc\nd"), "a\nb\nc\nd");
    EXPECT_EQ(NormalizzaACapo("\r\r\n"), "\n\n");
    EXPECT_EQ(NormalizzaACapo("<b>x</b>"), "<b>x</b>");
}

TEST(Errori, CatalogoConNumeriNoti) {
    EXPECT_EQ(DescrizioneErrore(9), "Indice non compreso nell'intervallo");
    EXPECT_EQ(DescrizioneErrore(13), "Tipo non corrispondente");
    EXPECT_EQ(TestoErrore(9, "x"), "9\r\nx");
    EXPECT_EQ(ErroreZefa(13).Numero(), 13);
}

// The real box: after OK the keys go where they went before it, not nowhere.
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>

#include <entry/BoxMessaggi.h>
#include "support/Finestre.h"

TEST(BoxMessaggi, DopoIlBoxIlFuocoTornaDovEra) {
    // No RegistroMessaggi here: the message has to reach a real QMessageBox.
    InstallaBoxMessaggi();
    QDialog finestra;
    auto* primo = new QLineEdit(&finestra);
    auto* secondo = new QLineEdit(&finestra);
    secondo->move(0, 40);
    finestra.show();
    finestra.activateWindow();
    // Qt gives keyboard focus only within an active window, so the focus check below would be
    // meaningless before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&finestra));
    // The second field, because the first could receive focus by default and hide a failure to
    // restore it.
    secondo->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), secondo);
    bool visto = false;
    Qt::WindowFlags bandiere;
    // Armed first, since MostraMessaggio blocks until the box is answered.
    test::QuandoAppare("QMessageBox", [&](QWidget* box) {
        visto = true;
        bandiere = box->windowFlags();
        QTest::mouseClick(static_cast<QWidget*>(static_cast<QMessageBox*>(box)->button(QMessageBox::Ok)),
                          Qt::LeftButton);
    });
    MostraMessaggio("Importo errato.");
    EXPECT_TRUE(visto);
    EXPECT_FALSE(bandiere & Qt::WindowMaximizeButtonHint);
    // Activation reaches the window through the event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == secondo; }, 5000));
    (void)primo;
}
