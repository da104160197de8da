// What the window tests share: a window opened in insert mode against a scripted host that
// knows a few accounts, and the user's gestures on it (typing, Tab, a click, a list choice).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QLineEdit>
#include <QTest>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <common/Sessione.h>
#include <forms/extra/FormExtra.h>
#include <pandex/Comunicazione.h>
#include "support/HostScriptato.h"
#include "support/RegistroMessaggi.h"

namespace zefa::test {

inline const std::string ComandoCancellazione = "rm -f /tmp/EXTRAMOD";

// What the scripted host answers a registration with.
inline const std::string ConfermaRegistrazione = "Registrazione G1 40001 eseguita";

inline std::string RispostaMessaggio(const std::string& tipo, const std::string& messaggio) {
    return "<RISPOSTA><TIPOMESSAGGIO>" + tipo + "</TIPOMESSAGGIO><MESSAGGIO>" + messaggio + "</MESSAGGIO></RISPOSTA>";
}

class FinestraDiProva : public ::testing::Test {
protected:
    void SetUp() override {
        auto& sessione = SessioneCorrente();
        sessione = Sessione{};
        sessione.CodiceAzienda = "504";
        sessione.HostIP = host.Indirizzo();
        sessione.TipoGestione = "I";
        host.RispondiCon([this](const RichiestaRegistrata& richiesta) { return Rispondi(richiesta); });
    }

    void TearDown() override {
        finestra.reset();
        // Closing the client's kept-alive connection first lets the host stop at once.
        pandex::AzzeraGlobali();
    }

    // The accounts the host knows. The pointer at the moment of each request is noted.
    RispostaScriptata Rispondi(const RichiestaRegistrata& richiesta) {
        {
            // The window's thread is blocked in this very request: reading its pointer is safe.
            const QCursor* puntatore = QApplication::overrideCursor();
            std::lock_guard<std::mutex> blocco(accesso_);
            puntatori_.push_back(puntatore != nullptr ? puntatore->shape() : Qt::CustomCursor);
        }
        RispostaScriptata risposta;
        if (richiesta.parametri.size() > 1 && richiesta.parametri[1] == "EXTRAREGISTRAZIONE") {
            risposta.corpo = "<RISPOSTA><SERIE>G1</SERIE><NUMERO>40001</NUMERO><ESERCIZIO>026</ESERCIZIO><MESSAGGIO>" +
                             ConfermaRegistrazione + "</MESSAGGIO></RISPOSTA>";
            return risposta;
        }
        const std::string codice = richiesta.parametri.size() > 2 ? richiesta.parametri[2] : "";
        const std::string tipo = richiesta.parametri.size() > 3 ? richiesta.parametri[3] : "";
        if (codice == "0101001") {
            risposta.corpo = RispostaMessaggio("OK", "Cassa contanti");
        } else if (codice == "0101002") {
            risposta.corpo = RispostaMessaggio("OK", "&lt;b&gt;Cassa&lt;/b&gt; &amp; valori");
        } else if (codice == "0202001") {
            risposta.corpo = RispostaMessaggio("OK", "Fornitori diversi");
        } else if (codice == "010 001") {
            risposta.corpo = RispostaMessaggio("OK", "Conto con spazio");
        } else if (codice == "1801001" && tipo == "BANCA") {
            risposta.corpo = RispostaMessaggio("OK", "Banca Popolare c/c");
        } else if (codice == "0909009") {
            risposta.corpo = RispostaMessaggio("ESCLUSO", "Conto non utilizzabile");
        } else {
            risposta.corpo = RispostaMessaggio("ERRORE", "Conto inesistente");
        }
        return risposta;
    }

    FormExtra& Apri() {
        finestra = std::make_unique<FormExtra>();
        EXPECT_TRUE(finestra->Apri());
        finestra->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(finestra.get()));
        return *finestra;
    }

    template <class T = QLineEdit>
    T* Controllo(const char* nome) {
        auto* controllo = finestra->findChild<T*>(QString::fromUtf8(nome));
        EXPECT_NE(controllo, nullptr) << nome;
        return controllo;
    }

    std::string Testo(const char* nome) { return Controllo(nome)->text().toStdString(); }

    // Focus given as a click gives it: the field the user was in is left.
    void Fuoco(const char* nome) { Controllo<QWidget>(nome)->setFocus(Qt::MouseFocusReason); }

    void Scrivi(const char* nome, const QString& testo) {
        Fuoco(nome);
        QTest::keyClicks(Controllo<QWidget>(nome), testo);
    }

    void Tab() {
        QWidget* attuale = QApplication::focusWidget();
        ASSERT_NE(attuale, nullptr);
        QTest::keyClick(attuale, Qt::Key_Tab);
    }

    void Clicca(const char* nome) { QTest::mouseClick(Controllo<QWidget>(nome), Qt::LeftButton); }

    // The user's choice in a list from the keyboard: Home, then Down to the position.
    void Scegli(const char* nome, int posizione) {
        auto* lista = Controllo<QComboBox>(nome);
        Fuoco(nome);
        QTest::keyClick(lista, Qt::Key_Home);
        for (int i = 0; i < posizione; ++i) QTest::keyClick(lista, Qt::Key_Down);
        ASSERT_EQ(lista->currentIndex(), posizione);
    }

    std::vector<RichiestaRegistrata> Controlli() const {
        std::vector<RichiestaRegistrata> trovate;
        for (const auto& richiesta : host.Registrate()) {
            if (richiesta.parametri.size() > 1 && richiesta.parametri[1] == "EXTRACONTROLLACODICE") {
                trovate.push_back(richiesta);
            }
        }
        return trovate;
    }

    std::vector<RichiestaRegistrata> Registrazioni() const {
        std::vector<RichiestaRegistrata> trovate;
        for (const auto& richiesta : host.Registrate()) {
            if (richiesta.parametri.size() > 1 && richiesta.parametri[1] == "EXTRAREGISTRAZIONE") {
                trovate.push_back(richiesta);
            }
        }
        return trovate;
    }

    std::vector<std::string> CodiciControllati() const {
        std::vector<std::string> codici;
        for (const auto& richiesta : Controlli()) codici.push_back(richiesta.parametri.at(2));
        return codici;
    }

    std::vector<Qt::CursorShape> Puntatori() {
        std::lock_guard<std::mutex> blocco(accesso_);
        return puntatori_;
    }

    const std::vector<std::string>& Messaggi() const { return registro.Testi(); }
    Movimento& Mov() { return SessioneCorrente().Movimento; }

    RegistroMessaggi registro;
    HostScriptato host;
    std::unique_ptr<FormExtra> finestra;

private:
    std::mutex accesso_;
    std::vector<Qt::CursorShape> puntatori_;
};

}  // namespace zefa::test
