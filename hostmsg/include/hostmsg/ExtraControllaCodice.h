#pragma once

#include <string>

namespace zefa {

// Asks the host whether an account code exists and may be used. Returns the account's
// description, or "" when the host refuses the code or gives no usable reply.
std::string ExtraControllaCodice(const std::string& codice, const std::string& tipoConto);

}  // namespace zefa
