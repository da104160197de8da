// The error every host access operation raises when it fails.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "pandex/Esporta.h"

namespace pandex {

class PANDEX_API ErrorePandex : public std::runtime_error {
public:
    ErrorePandex(int numero, const std::string& descrizione, std::string motivo = {}, int statoHttp = 0)
        : std::runtime_error(descrizione), numero_(numero), motivo_(std::move(motivo)), statoHttp_(statoHttp) {}
    int Numero() const { return numero_; }
    // The host's HTTP status when it answered with one other than success; 0 otherwise.
    int StatoHttp() const { return statoHttp_; }

    // Why the operation failed, in one Italian line fit to stand under a message box's own
    // text: "Host 127.0.0.1:1 non raggiungibile: connessione rifiutata". Never holds the token
    // or a request's values. The description itself when it says the reason already.
    std::string Motivo() const { return motivo_.empty() ? std::string(what()) : motivo_; }

private:
    int numero_;
    std::string motivo_;
    int statoHttp_;
};

// Error numbers raised by the library (descriptions are Italian, ready for a message box).
namespace errori {
inline constexpr int ConnessioneFallita = 1001;  // no connection, refused, unreachable
inline constexpr int TempoScaduto = 1002;        // connect or reply timeout
inline constexpr int RispostaHttp = 1003;        // a status other than the expected one
inline constexpr int RispostaNonValida = 1004;   // not XML, not UTF-8, too large
inline constexpr int Configurazione = 1005;      // unreadable config or token file
inline constexpr int FileLocale = 1006;          // local file could not be written
inline constexpr int ArgomentoNonValido = 1007;  // a bad program name or host address
inline constexpr int Interrotta = 1008;          // given up on the caller's request
}  // namespace errori

}  // namespace pandex
