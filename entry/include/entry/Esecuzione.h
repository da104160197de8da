// The run of one call, from the parameter string to the result.
#pragma once

#include <string>

namespace zefa {

// Reads the parameters, shows the movement window, returns Sessione::Risultato. No trap of
// its own: errors rise to EseguiZefaExtra.
std::string EseguiExtra(const std::string& parametri);

}  // namespace zefa
