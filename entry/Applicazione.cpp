#include <entry/Applicazione.h>

#include <entry/BoxMessaggi.h>

#include <dlfcn.h>
#include <unistd.h>

#include <QApplication>
#include <QThread>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace zefa {

namespace {

std::mutex creazione;

bool Impostata(const char* variabile) {
    const char* valore = std::getenv(variabile);
    return valore != nullptr && *valore != '\0';
}

// One X connection, held open until Qt has made its own: an X server whose last client
// disconnects resets, and a connection that arrives during the reset is refused. libxcb is
// loaded at run time: it is there wherever Qt's X11 support is, and the component does not
// otherwise depend on it.
class ConnessioneX {
public:
    ConnessioneX() {
        libreria_ = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
        if (libreria_ == nullptr) return;  // cannot tell: let Qt try
        auto connetti = reinterpret_cast<Connetti>(dlsym(libreria_, "xcb_connect"));
        auto haErrore = reinterpret_cast<HaErrore>(dlsym(libreria_, "xcb_connection_has_error"));
        disconnetti_ = reinterpret_cast<Disconnetti>(dlsym(libreria_, "xcb_disconnect"));
        if (connetti == nullptr || haErrore == nullptr || disconnetti_ == nullptr) return;
        connessione_ = connetti(nullptr, nullptr);
        raggiungibile_ = haErrore(connessione_) == 0;
    }
    ~ConnessioneX() {
        if (connessione_ != nullptr) disconnetti_(connessione_);
        if (libreria_ != nullptr) dlclose(libreria_);
    }
    ConnessioneX(const ConnessioneX&) = delete;
    ConnessioneX& operator=(const ConnessioneX&) = delete;

    bool Raggiungibile() const { return raggiungibile_; }

private:
    using Connetti = void* (*)(const char*, int*);
    using HaErrore = int (*)(void*);
    using Disconnetti = void (*)(void*);
    void* libreria_ = nullptr;
    void* connessione_ = nullptr;
    Disconnetti disconnetti_ = nullptr;
    bool raggiungibile_ = true;
};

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

// The platforms Qt is to try, in order, as QT_QPA_PLATFORM names them (a ";"-separated list,
// each entry possibly followed by ":options"); without it, the X server, then a compositor.
std::vector<std::string> PiattaformeRichieste() {
    std::vector<std::string> elenco;
    if (Impostata("QT_QPA_PLATFORM")) {
        std::string voce;
        for (const char* c = std::getenv("QT_QPA_PLATFORM");; ++c) {
            if (*c == ';' || *c == '\0') {
                if (!voce.empty()) elenco.push_back(voce);
                voce.clear();
                if (*c == '\0') break;
            } else {
                voce.push_back(*c);
            }
        }
    }
    if (elenco.empty()) elenco = {"xcb", "wayland"};
    return elenco;
}

std::string NomePiattaforma(const std::string& voce) { return voce.substr(0, voce.find(':')); }

// Qt aborts the process when none of its platforms can start: only the entries that can are
// handed to it. Platforms that need no display (offscreen, minimal, vnc...) are taken at
// their word.
std::string PiattaformeDisponibili(const ConnessioneX& x) {
    std::string scelte;
    for (const std::string& voce : PiattaformeRichieste()) {
        const std::string nome = NomePiattaforma(voce);
        const bool disponibile = nome == "xcb"                   ? Impostata("DISPLAY") && x.Raggiungibile()
                                 : nome.rfind("wayland", 0) == 0 ? CompositoreWaylandPresente()
                                                                 : true;
        if (!disponibile) continue;
        if (!scelte.empty()) scelte += ';';
        scelte += voce;
    }
    return scelte;
}

constexpr const char* PiattaformaDiRiserva = "offscreen";

// Creates the application on the platforms that answered. Should the display still vanish
// before Qt reaches it, Qt falls back to a platform without a screen rather than abort the
// host application; that case is refused like no display at all.
StatoApplicazione CreaApplicazione() {
    const ConnessioneX x;
    std::string piattaforme = PiattaformeDisponibili(x);
    if (piattaforme.empty()) return StatoApplicazione::NessunDisplay;
    bool riservaChiesta = false;
    for (const std::string& voce : PiattaformeRichieste()) {
        riservaChiesta = riservaChiesta || NomePiattaforma(voce) == PiattaformaDiRiserva;
    }
    if (!riservaChiesta) piattaforme += std::string(";") + PiattaformaDiRiserva;
    // Qt keeps references to argc and argv for the application's lifetime.
    static std::string elenco;
    elenco = piattaforme;
    static int argc = 3;
    static char nome[] = "zefaextra";
    static char opzione[] = "-platform";
    static char* argv[] = {nome, opzione, elenco.data(), nullptr};
    new QApplication(argc, argv);  // lives as long as the component is loaded
    if (!riservaChiesta && QGuiApplication::platformName() == QLatin1String(PiattaformaDiRiserva)) {
        return StatoApplicazione::NessunDisplay;
    }
    return StatoApplicazione::Pronta;
}

// Set once the application was made on the fallback platform: no window can be shown.
bool senzaSchermo = false;

}  // namespace

StatoApplicazione AssicuraApplicazione() {
    std::lock_guard<std::mutex> blocco(creazione);
    if (QCoreApplication::instance() == nullptr) {
        senzaSchermo = CreaApplicazione() == StatoApplicazione::NessunDisplay;
        if (QCoreApplication::instance() == nullptr) return StatoApplicazione::NessunDisplay;
    }
    if (senzaSchermo) return StatoApplicazione::NessunDisplay;
    // Windows need a widget application; a host running a plain Qt core or GUI one has none.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return StatoApplicazione::SenzaWidget;
    }
    if (QCoreApplication::instance()->thread() != QThread::currentThread()) {
        return StatoApplicazione::AltroThread;
    }
    InstallaBoxMessaggi();
    return StatoApplicazione::Pronta;
}

}  // namespace zefa
