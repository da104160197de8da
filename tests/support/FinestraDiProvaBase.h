// What the window tests share: a session in insert mode against a scripted host that answers
// through the fixture's Rispondi, the pointer shape noted at every request, and the user's
// gestures on the window under test (a click, a list choice from the keyboard).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QTest>
#include <QWidget>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <forms/extra/FormExtra.h>

#include "support/SessioneDiProva.h"

namespace zefa::test {

class FinestraDiProvaBase : public SessioneDiProva {
protected:
    void SetUp() override {
        NuovaSessione(host.Indirizzo(), "I");
        host.RispondiCon([this](const RichiestaRegistrata& richiesta) {
            NotaPuntatore();
            return Rispondi(richiesta);
        });
    }
    // After the derived fixture has closed its windows: no request reaches Rispondi any more.
    void TearDown() override {
        host.RispondiCon({});
        SessioneDiProva::TearDown();
    }

    // The host's answer to a program request.
    virtual RispostaScriptata Rispondi(const RichiestaRegistrata& richiesta) = 0;
    // The window the gestures go to.
    virtual QWidget* Bersaglio() = 0;

    // A window shown and active, as the user sees it.
    template <class F>
    static F& Mostra(F& finestra) {
        finestra.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&finestra));
        return finestra;
    }

    // A new entry window in `posto`, opened and shown.
    static FormExtra& NuovoMovimento(std::unique_ptr<FormExtra>& posto) {
        posto = std::make_unique<FormExtra>();
        EXPECT_TRUE(posto->Apri());
        return Mostra(*posto);
    }

    template <class T = QWidget>
    static T* ControlloDi(QWidget* finestra, const char* nome) {
        auto* controllo = finestra->findChild<T*>(QString::fromUtf8(nome));
        EXPECT_NE(controllo, nullptr) << nome;
        return controllo;
    }
    template <class T = QWidget>
    T* Controllo(const char* nome) {
        return ControlloDi<T>(Bersaglio(), nome);
    }

    void Clicca(const char* nome) { QTest::mouseClick(Controllo(nome), Qt::LeftButton); }

    // The user's choice in a list from the keyboard: Home, then Down to the position.
    void Scegli(const char* nome, int posizione) {
        auto* lista = Controllo<QComboBox>(nome);
        lista->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(lista, Qt::Key_Home);
        for (int i = 0; i < posizione; ++i) QTest::keyClick(lista, Qt::Key_Down);
        ASSERT_EQ(lista->currentIndex(), posizione);
    }

    // The program requests of one message type, in arrival order.
    std::vector<RichiestaRegistrata> Richieste(const std::string& tipo) const {
        std::vector<RichiestaRegistrata> trovate;
        for (const auto& r : host.Registrate())
            if (r.parametri.size() > 1 && r.parametri[1] == tipo) trovate.push_back(r);
        return trovate;
    }

    // The pointer at the moment of each request (the ordinary arrow when none was set).
    std::vector<Qt::CursorShape> Puntatori() {
        std::lock_guard<std::mutex> blocco(accesso_);
        return puntatori_;
    }

    const std::vector<std::string>& Messaggi() const { return registro.Testi(); }

    std::mutex accesso_;  // what Rispondi reads while the host serves, and the pointers

private:
    void NotaPuntatore() {
        // The window's thread is blocked in this very request: reading its pointer is safe.
        const QCursor* puntatore = QApplication::overrideCursor();
        std::lock_guard<std::mutex> blocco(accesso_);
        puntatori_.push_back(puntatore != nullptr ? puntatore->shape() : Qt::ArrowCursor);
    }

    std::vector<Qt::CursorShape> puntatori_;
};

}  // namespace zefa::test
