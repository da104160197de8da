// Driving modal windows from a test: the action runs on the event loop of whatever modal
// window appears next, as a user's click would.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace zefa::test {

// Ends every modal window still open, the innermost first, so that each call that opened one
// returns. A window whose own close is the fault under test is hidden: that ends its loop too.
inline void ChiudiModali() {
    for (int passo = 0; passo < 50; ++passo) {  // one window a pass; a bound should hiding fail
        QWidget* modale = QApplication::activeModalWidget();
        if (modale == nullptr) return;
        if (!modale->close()) modale->hide();
    }
}

// The scripted action, with no exception let out into the event loop.
inline void EseguiAzione(const std::string& classe, const std::function<void(QWidget*)>& azione, QWidget* finestra) {
    try {
        azione(finestra);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "eccezione nell'azione su " << classe << ": " << e.what();
        ChiudiModali();
    } catch (...) {
        ADD_FAILURE() << "eccezione nell'azione su " << classe;
        ChiudiModali();
    }
}

// Polls for a visible modal window that inherits `classe` (e.g. "zefa::FormExtra") and runs
// `azione` on it once. Each step has its bound, `limiteMs`: the window appears within it, and
// after the action has started it is gone within it (closed by the action or by what the
// action set off). Past a bound the test fails naming the window, and every modal window
// still open is ended, so that a broken test fails in seconds instead of hanging.
inline void QuandoAppare(const char* classe, std::function<void(QWidget*)> azione, int limiteMs = 10000) {
    using Orologio = std::chrono::steady_clock;
    struct Attesa {
        std::string classe;
        std::function<void(QWidget*)> azione;
        std::chrono::milliseconds limite;
        Orologio::time_point scadenza;
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        bool avviata = false;  // the window has appeared and the action is queued
        QPointer<QWidget> finestra;
    };
    auto attesa = std::make_shared<Attesa>();
    attesa->classe = classe;
    attesa->azione = std::move(azione);
    attesa->limite = std::chrono::milliseconds(limiteMs);
    attesa->scadenza = Orologio::now() + attesa->limite;
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, attesa] {
        const auto termina = [timer] {
            timer->stop();
            timer->deleteLater();
        };
        // A step left over by a test that has ended is not this test's to judge or close.
        if (::testing::UnitTest::GetInstance()->current_test_info() != attesa->test) return termina();
        if (!attesa->avviata) {
            QWidget* modale = QApplication::activeModalWidget();
            if (modale != nullptr && modale->inherits(attesa->classe.c_str()) && modale->isVisible()) {
                attesa->avviata = true;
                attesa->finestra = modale;
                attesa->scadenza = Orologio::now() + attesa->limite;
                // Queued, not run here: a timer does not fire while its own handler runs, and
                // this one must keep watching while the action waits in a modal loop of its own.
                QMetaObject::invokeMethod(
                    modale, [attesa, modale] { EseguiAzione(attesa->classe, attesa->azione, modale); },
                    Qt::QueuedConnection);
                return;
            }
        } else if (attesa->finestra.isNull() || !attesa->finestra->isVisible()) {
            return termina();
        }
        if (Orologio::now() <= attesa->scadenza) return;
        if (!attesa->avviata)
            ADD_FAILURE() << "la finestra " << attesa->classe << " non è apparsa entro " << attesa->limite.count()
                          << " ms";
        else
            ADD_FAILURE() << "la finestra " << attesa->classe << " è ancora aperta " << attesa->limite.count()
                          << " ms dopo l'inizio dell'azione";
        termina();
        ChiudiModali();
    });
    timer->start(10);
}

// Focus and leave steps need the window active; a slow build may not be there yet.
inline bool Attiva(QWidget* finestra) {
    finestra->activateWindow();
    return QTest::qWaitForWindowActive(finestra);
}

// A user's click on a named child control.
inline void Clicca(QWidget* finestra, const char* nome) {
    auto* controllo = finestra->findChild<QWidget*>(nome);
    if (controllo != nullptr) QTest::mouseClick(controllo, Qt::LeftButton);
}

inline void ChiudiMovimentoQuandoAppare(std::function<void(QWidget*)> prima = {}) {
    QuandoAppare("zefa::FormExtra", [prima](QWidget* finestra) {
        if (prima) prima(finestra);
        Clicca(finestra, "PicChiudi");
    });
}

}  // namespace zefa::test
