// The loader's command line: "-DB2SOURCE x -DB2USER y -DB2PASS z", read by the component's
// own token rules (tokens at every single space, option words in any case, the next token
// is the value, taken as written).
#pragma once

#include <string>

namespace caricatoredb2 {

struct ParametriConnessione {
    std::string sorgente;
    std::string utente;
    std::string password;
};

// Throws ErroreCaricamento when an option has no value or the data source is missing.
ParametriConnessione LeggiRigaComando(const std::string& rigaComando);

}  // namespace caricatoredb2
