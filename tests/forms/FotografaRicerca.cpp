// Takes the picture of the account search window used in docs/: the ordinary ledgers, the
// customers' ledger searched for every name and sorted by description, against the reference
// host with its demo data.
//
//   zefa_fotografa_ricerca docs/finestra-ricerca.png
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <cstdio>

#include <forms/search/FormRicercaConto.h>
#include "Fotografia.h"
#include "support/PandexdDiProva.h"
#include "support/SessioneDiProva.h"

int main(int argc, char** argv) {
    return zefa::test::Fotografa(argc, argv, [](const QString& file) {
        zefa::test::PandexdDiProva host;
        if (!host.Pronto()) {
            std::fprintf(stderr, "%s\n", host.Errore().c_str());
            return 1;
        }
        zefa::test::NuovaSessione(host.Indirizzo());

        zefa::FormRicercaConto finestra;
        finestra.Apri("");
        finestra.activateWindow();
        if (!QTest::qWaitForWindowActive(&finestra)) return 1;
        auto* mastro = finestra.findChild<QComboBox*>("ComboRicercaMastro");
        mastro->setCurrentIndex(mastro->findText("10  ", Qt::MatchStartsWith));
        auto* testo = finestra.findChild<QLineEdit*>("TextRicercaConto");
        QTest::mouseClick(testo, Qt::LeftButton);
        QTest::mouseClick(finestra.findChild<QWidget*>("PictureRicercaConto"), Qt::LeftButton);
        QTest::mouseClick(finestra.findChild<QWidget*>("TestataCodice2"), Qt::LeftButton);
        auto* lista = finestra.findChild<QTableView*>("LWCodici");
        lista->setFocus(Qt::MouseFocusReason);
        lista->selectRow(3);
        if (!zefa::test::SalvaFoto(finestra, file)) return 1;
        return finestra.RigheInLista() == 40 ? 0 : 1;
    });
}
