// Locations shared by the configuration and the work folder. Private to the library.
#pragma once

#include <string>

namespace pandex {

// $HOME, or the user database's home when HOME is unset; "" when neither is known.
std::string CartellaCasa();

}  // namespace pandex
