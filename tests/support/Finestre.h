// Driving modal windows from a test: the action runs on the event loop of whatever modal
// window appears next, as a user's click would.
#pragma once

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace zefa::test {

// Polls for a visible modal window that inherits `classe` (e.g. "zefa::FormExtra") and runs
// `azione` on it once. Gives up after `limiteMs`, closing whatever is modal, so that a broken
// test fails instead of hanging.
inline void QuandoAppare(const char* classe, std::function<void(QWidget*)> azione, int limiteMs = 10000) {
    auto* timer = new QTimer(qApp);
    auto trascorsi = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, classe, azione, trascorsi, limiteMs] {
        *trascorsi += 10;
        QWidget* modale = QApplication::activeModalWidget();
        if (modale != nullptr && modale->inherits(classe) && modale->isVisible()) {
            timer->stop();
            timer->deleteLater();
            azione(modale);
        } else if (*trascorsi > limiteMs) {
            timer->stop();
            timer->deleteLater();
            if (modale != nullptr) modale->close();
        }
    });
    timer->start(10);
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
