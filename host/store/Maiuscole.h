// Upper-casing of UTF-8 text as the client does it before a search: full Unicode case
// mapping (à -> À, ß -> SS, ligatures split), so that "caffè" typed in the window finds
// "CAFFÈ" stored here. Invalid UTF-8 bytes are kept as they are.
#pragma once

#include <string>
#include <string_view>

namespace pandexd {

std::string Maiuscole(std::string_view testo);

// Maiuscole() with the accents of Latin letters removed (À -> A, Ç -> C, Ł -> L) and combining
// marks dropped: what the completion as you type compares, so that "citta" finds "Città".
std::string MaiuscoleSenzaAccenti(std::string_view testo);

}  // namespace pandexd
