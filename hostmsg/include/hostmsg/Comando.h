// The remote command: one of the command lines the host lists, run on the host.
#pragma once

#include <string>

namespace zefa {

// The line that empties the host's modification scratch state.
inline constexpr const char* ComandoCancellaModifica = "rm -f /tmp/EXTRAMOD";

// Runs comando on the session's host. Nothing is reported: false when it could not be done.
bool EseguiComandoHost(const std::string& comando);

}  // namespace zefa
