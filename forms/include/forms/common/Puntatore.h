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

}  // namespace zefa
