// Files between the host and this machine: the local work folder and the copy of one host
// file into it.
#pragma once

#include <string>

namespace zefa {

// The local work folder of the host access library (created when missing); throws with an
// Italian description when it cannot be had.
std::string CartellaLavoro();

// Copies a host file ("/" separators) to a local path. False when it could not: then no local
// file is left at that path.
bool RiceviFileHost(const std::string& percorsoHost, const std::string& percorsoLocale);

}  // namespace zefa
