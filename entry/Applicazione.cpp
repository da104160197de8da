#include "entry/Applicazione.h"

#include <dlfcn.h>
#include <unistd.h>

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
std::atomic<int> inCorso{0};

bool Impostata(const char* variabile) {
    const char* valore = std::getenv(variabile);
    return valore != nullptr && *valore != '\0';
}

// Opens and closes one X connection. libxcb is loaded at run time: it is there wherever Qt's
// X11 support is, and the component does not otherwise depend on it.
bool ServerXRaggiungibile() {
    void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (xcb == nullptr) return true;  // cannot tell: let Qt try
    using Connetti = void* (*)(const char*, int*);
    using HaErrore = int (*)(void*);
    using Disconnetti = void (*)(void*);
    auto connetti = reinterpret_cast<Connetti>(dlsym(xcb, "xcb_connect"));
    auto haErrore = reinterpret_cast<HaErrore>(dlsym(xcb, "xcb_connection_has_error"));
    auto disconnetti = reinterpret_cast<Disconnetti>(dlsym(xcb, "xcb_disconnect"));
    bool raggiungibile = true;
    if (connetti != nullptr && haErrore != nullptr && disconnetti != nullptr) {
        void* connessione = connetti(nullptr, nullptr);
        raggiungibile = haErrore(connessione) == 0;
        disconnetti(connessione);
    }
    dlclose(xcb);
    return raggiungibile;
}

// A Wayland compositor listens on a socket named by WAYLAND_DISPLAY, relative to
// XDG_RUNTIME_DIR unless it is a path.
bool CompositoreWaylandPresente() {
    if (!Impostata("WAYLAND_DISPLAY")) return false;
    std::string socket = std::getenv("WAYLAND_DISPLAY");
    if (socket.front() != '/') {
        if (!Impostata("XDG_RUNTIME_DIR")) return false;
        socket = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + socket;
    }
    return access(socket.c_str(), F_OK) == 0;
}

bool XPresente() { return Impostata("DISPLAY") && ServerXRaggiungibile(); }

// Qt aborts the process when it cannot reach a display: check before creating anything.
// Platforms that need no display (offscreen, minimal, vnc...) are taken at their word.
bool DisplayDisponibile() {
    const std::string piattaforma = Impostata("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "";
    if (piattaforma.rfind("xcb", 0) == 0) return XPresente();
    if (piattaforma.rfind("wayland", 0) == 0) return CompositoreWaylandPresente();
    if (!piattaforma.empty()) return true;
    return XPresente() || CompositoreWaylandPresente();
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
    // Windows need a widget application; a host running a plain Qt core or GUI one has none.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return StatoApplicazione::SenzaWidget;
    }
    if (QCoreApplication::instance()->thread() != QThread::currentThread()) {
        return StatoApplicazione::AltroThread;
    }
    return StatoApplicazione::Pronta;
}

ChiamataInCorso::ChiamataInCorso() { ++inCorso; }
ChiamataInCorso::~ChiamataInCorso() { --inCorso; }
bool ChiamataInCorso::InCorso() { return inCorso > 0; }

void AvvisaProprietario(const char* testo) {
    auto* app = QCoreApplication::instance();
    if (app == nullptr) return;
    const std::string copia = testo;
    QMetaObject::invokeMethod(app, [copia] { MostraMessaggio(copia); }, Qt::QueuedConnection);
}

}  // namespace zefa
