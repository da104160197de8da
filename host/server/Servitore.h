// Servitore: the HTTP(S) server of pandexd, speaking protocol version 1.
//
//   POST /pandex/v1/programmi/{NomeProg}   {"parametri": [...]} -> the program's XML reply
//   POST /pandex/v1/comandi                text/plain command line -> 204 | 403
//   GET  /pandex/v1/file?percorso=P        a file of the export area -> 200 | 403 | 404
//   GET  /pandex/v1/stato                  {"protocollo": 1}
//
// With a token, every request must carry "Authorization: Bearer <token>" (401 otherwise,
// before anything is done). One log line per request (program, message type, outcome,
// duration; never a parameter value, a path or the token).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "host/Configurazione.h"
#include "host/programmi/Programma.h"
#include "host/store/Magazzino.h"

namespace httplib {
class Server;
}

namespace pandexd {

class Servitore {
public:
    using Registro = std::function<void(std::string_view riga)>;

    // Checks the configuration, reads the token, opens the store and registers the host's
    // programs. Throws ErroreConfigurazione or ErroreMagazzino with a message for the user.
    explicit Servitore(Configurazione configurazione);
    ~Servitore();
    Servitore(const Servitore&) = delete;
    Servitore& operator=(const Servitore&) = delete;

    // Where log lines go; standard error by default. Set before Avvia().
    void ImpostaRegistro(Registro registro);

    // Binds, starts serving on a thread of its own and returns the port (the chosen one for
    // port 0), after writing it to the port file when one is configured.
    int Avvia();
    // Blocks until the server has stopped.
    void Attendi();
    // Stops accepting; requests being served are finished first. Safe from any thread.
    void Ferma();

    int Porta() const { return porta_; }
    Magazzino& Archivio() { return *magazzino_; }
    RegistroProgrammi& Programmi() { return programmi_; }
    const Configurazione& Config() const { return configurazione_; }

private:
    void Prepara();
    void Scrivi(std::string_view riga);

    Configurazione configurazione_;
    std::unique_ptr<Magazzino> magazzino_;
    RegistroProgrammi programmi_;
    std::unique_ptr<httplib::Server> http_;
    std::thread ascolto_;
    Registro registro_;
    int porta_ = 0;
};

}  // namespace pandexd
