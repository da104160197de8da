#include "entry/Applicazione.h"

#include <QApplication>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include "entry/Messaggi.h"

namespace zefa {

namespace {

std::mutex creazione;
std::atomic<bool> inCorso{false};

// Qt aborts the process when it cannot reach a display: check before creating anything.
bool DisplayDisponibile() {
    const char* piattaforma = std::getenv("QT_QPA_PLATFORM");
    if (piattaforma != nullptr && *piattaforma != '\0') return true;
    for (const char* variabile : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* valore = std::getenv(variabile);
        if (valore != nullptr && *valore != '\0') return true;
    }
    return false;
}

}  // namespace

StatoApplicazione AssicuraApplicazione() {
    std::lock_guard<std::mutex> blocco(creazione);
    if (QCoreApplication::instance() == nullptr) {
        if (!DisplayDisponibile()) return StatoApplicazione::NessunDisplay;
        // Qt keeps references to argc and argv for the application's lifetime.
        static int argc = 1;
        static char nome[] = "zefaextra";
        static char* argv[] = {nome, nullptr};
        new QApplication(argc, argv);  // lives as long as the component is loaded
    }
    if (QCoreApplication::instance()->thread() != QThread::currentThread()) {
        return StatoApplicazione::AltroThread;
    }
    return StatoApplicazione::Pronta;
}

ChiamataInCorso::ChiamataInCorso() { inCorso = true; }
ChiamataInCorso::~ChiamataInCorso() { inCorso = false; }
bool ChiamataInCorso::InCorso() { return inCorso; }

void AvvisaProprietario(const char* testo) {
    auto* app = QCoreApplication::instance();
    if (app == nullptr) return;
    const std::string copia = testo;
    QMetaObject::invokeMethod(app, [copia] { MostraMessaggio(copia); }, Qt::QueuedConnection);
}

}  // namespace zefa
