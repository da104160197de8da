// Remote commands. A command line is never handed to a shell: the configuration maps exact
// lines to actions of the host's own, and any other line is refused.
#pragma once

#include <string_view>

namespace pandexd {

struct Configurazione;
class Magazzino;

enum class EsitoComando { Eseguito, NonConsentito };

// Runs the action the configuration maps `linea` to (exact, byte for byte).
EsitoComando EseguiComando(std::string_view linea, const Configurazione& configurazione, Magazzino& magazzino);

}  // namespace pandexd
