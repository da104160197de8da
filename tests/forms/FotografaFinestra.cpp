// Takes the picture of the entry window used in docs/: the window in insert mode with a
// movement typed in, against a scripted host that answers for three accounts of the demo data
// (pandexd demo) with their demo descriptions, so that every code in the picture exists there.
//
//   zefa_fotografa_finestra docs/finestra-movimento.png
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <forms/extra/FormExtra.h>
#include "Fotografia.h"
#include "support/HostScriptato.h"
#include "support/SessioneDiProva.h"

namespace {

std::string Risposta(const std::string& descrizione) {
    return "<RISPOSTA><TIPOMESSAGGIO>OK</TIPOMESSAGGIO><MESSAGGIO>" + descrizione + "</MESSAGGIO></RISPOSTA>";
}

void Scrivi(QWidget* finestra, const char* nome, const QString& testo) {
    auto* campo = finestra->findChild<QLineEdit*>(nome);
    campo->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(campo, testo);
}

}  // namespace

int main(int argc, char** argv) {
    return zefa::test::Fotografa(argc, argv, [](const QString& file) {
        zefa::test::HostScriptato host;
        host.RispondiCon([](const zefa::test::RichiestaRegistrata& richiesta) {
            zefa::test::RispostaScriptata risposta;
            const std::string codice = richiesta.parametri.size() > 2 ? richiesta.parametri[2] : "";
            if (codice == "2200001") risposta.corpo = Risposta("Cassa contanti");
            if (codice == "1000001") risposta.corpo = Risposta("Rossi Mario &amp; C. S.n.c.");
            if (codice == "2000001") risposta.corpo = Risposta("Banca Nazionale del Lavoro c/c 1234");
            return risposta;
        });
        zefa::test::NuovaSessione(host.Indirizzo(), "I");

        zefa::FormExtra finestra;
        if (!finestra.Apri()) return 1;
        finestra.activateWindow();
        if (!QTest::qWaitForWindowActive(&finestra)) return 1;

        Scrivi(&finestra, "TextData", "150326");
        auto* causale = finestra.findChild<QComboBox*>("ComboCausale");
        causale->setFocus(Qt::MouseFocusReason);
        for (int i = 0; i < 2; ++i) QTest::keyClick(causale, Qt::Key_Down);
        Scrivi(&finestra, "TextContoDare", "2200001");
        Scrivi(&finestra, "TextContoAvere", "1000001");
        Scrivi(&finestra, "TextDescrizione", "Incasso anticipato Rossi, marzo");
        Scrivi(&finestra, "TextContoBanca", "2000001");
        Scrivi(&finestra, "TextScadenza", "310326");
        Scrivi(&finestra, "TextImporto", "1250,5");
        Scrivi(&finestra, "TextMesi", "1");
        finestra.findChild<QLineEdit*>("TextData")->setFocus(Qt::MouseFocusReason);
        return zefa::test::SalvaFoto(finestra, file) ? 0 : 1;
    });
}
