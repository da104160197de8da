// When a widget has been painted, as the user sees it: the window benchmarks stop their clock
// here. Set `lista` to the widget to watch (and `attesa` to a loop to end); after its next
// paint, `mostrata` holds the time and the watch is off.
#pragma once

#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include "comune/Misura.h"

namespace zefa::bench {

class OsservaPittura : public QObject {
public:
    QWidget* lista = nullptr;
    Orologio::time_point mostrata;
    QEventLoop* attesa = nullptr;

protected:
    bool eventFilter(QObject* oggetto, QEvent* evento) override {
        if (lista == nullptr || oggetto != lista || evento->type() != QEvent::Paint) return false;
        lista = nullptr;
        // Runs once the paint has been done.
        QTimer::singleShot(0, [this] {
            mostrata = Orologio::now();
            if (attesa != nullptr) attesa->quit();
        });
        return false;
    }
};

}  // namespace zefa::bench
