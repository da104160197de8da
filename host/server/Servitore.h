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
#include <optional>
#include <string>
#include <string_view>

#include "Configurazione.h"
#include "programmi/Programma.h"
#include "server/Http.h"
#include "store/Magazzino.h"

namespace pandexd {

class Trasporto;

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

    // Binds, starts serving on threads of its own and returns the port (the chosen one for
    // port 0), after writing it to the port file when one is configured. On an address other
    // than loopback without TLS it logs a warning first.
    int Avvia();
    // Blocks until the server has stopped.
    void Attendi();
    // Stops accepting and drops idle and half-received requests; requests being served are
    // answered first (for a few seconds at most). Safe from any thread.
    void Ferma();

    // One request, as the transport hands it over once it is whole (the token is checked
    // before, by Autorizza). Used by the transport and by tests that bypass the network.
    RispostaHttp Gestisci(RichiestaHttp& richiesta);
    // The same reply, given on the network thread, when the request is short: the status, a
    // program's short call (RegistroProgrammi::ChiamataBreve) or a request refused before any
    // program runs. Empty for the others, which go to Gestisci on a worker thread.
    std::optional<RispostaHttp> GestisciSubito(RichiestaHttp& richiesta);
    // The 401 reply when the request does not carry the token, else nothing.
    std::optional<RispostaHttp> Autorizza(const RichiestaHttp& richiesta) const;

    int Porta() const { return porta_; }
    Magazzino& Archivio() { return *magazzino_; }
    RegistroProgrammi& Programmi() { return programmi_; }
    const Configurazione& Config() const { return configurazione_; }

private:
    void Scrivi(std::string_view riga);
    // Empty, with soloBrevi, when the request is not short.
    std::optional<RispostaHttp> Instrada(RichiestaHttp& richiesta, bool soloBrevi);
    std::optional<RispostaHttp> ServiProgramma(RichiestaHttp& richiesta, const std::string& nome, bool soloBrevi);
    RispostaHttp ServiComando(RichiestaHttp& richiesta);
    RispostaHttp ServiFile(RichiestaHttp& richiesta);
    void RigaRegistro(const RichiestaHttp& richiesta, const RispostaHttp& risposta, double millisecondi);

    Configurazione configurazione_;
    std::unique_ptr<Magazzino> magazzino_;
    RegistroProgrammi programmi_;
    std::unique_ptr<Trasporto> trasporto_;
    Registro registro_;
    int porta_ = 0;
};

}  // namespace pandexd
