// The diagnostic log for integrators: one line per failed exchange with the host. Off unless
// the environment variable ZEFAEXTRA_DIAGNOSTICA says where: "1" for standard error, or the
// path of a file to append to (the zefaextra tool turns it on for standard error). A line
// never holds a value of a request, a password or a token.
#pragma once

#include <string>

namespace zefa::diagnostica {

void Scrivi(const std::string& riga);

}  // namespace zefa::diagnostica
