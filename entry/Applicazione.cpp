#include "entry/Applicazione.h"

#include <dlfcn.h>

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

// Qt aborts the process when it cannot reach a display: check before creating anything.
bool DisplayDisponibile() {
    if (Impostata("QT_QPA_PLATFORM") || Impostata("WAYLAND_DISPLAY")) return true;
    return Impostata("DISPLAY") && ServerXRaggiungibile();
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
