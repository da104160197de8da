// The window-wide busy pointer around host requests and date rewrites.
//
// Pending events are let through before and after so the pointer is redrawn, but user input
// is held back until the work is done: a keystroke or click queued behind a host request must
// not run a second handler inside the first one.
#pragma once

#include <QApplication>
#include <QCursor>

namespace zefa {

class PuntatoreOccupato {
public:
    PuntatoreOccupato() {
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    ~PuntatoreOccupato() {
        QApplication::restoreOverrideCursor();
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    PuntatoreOccupato(const PuntatoreOccupato&) = delete;
    PuntatoreOccupato& operator=(const PuntatoreOccupato&) = delete;
};

// The normal pointer while a message box is up, even in the middle of busy work: an hourglass
// over a box that waits for its OK would tell the user to wait rather than to answer.
class PuntatoreNormale {
public:
    PuntatoreNormale() : attivo_(QApplication::overrideCursor() != nullptr) {
        if (attivo_) QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    }
    ~PuntatoreNormale() {
        if (attivo_) QApplication::restoreOverrideCursor();
    }
    PuntatoreNormale(const PuntatoreNormale&) = delete;
    PuntatoreNormale& operator=(const PuntatoreNormale&) = delete;

private:
    bool attivo_;
};

}  // namespace zefa
