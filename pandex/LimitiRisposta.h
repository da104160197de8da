// What a reply may cost once parsed. Private to the library.
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <string_view>

#include "pandex/Esporta.h"

namespace pandex {

// How replies are parsed. The default options (entities other than the five predefined ones
// are never expanded), keeping comments and processing instructions as nodes, since Nodo
// offers children of every kind; as a fragment, so that text outside the root element shows
// up and can be refused. A value made only of blanks (<MESSAGGIO> </MESSAGGIO>) is kept as it
// is; the blanks that only indent elements are not reported, so they never become rows of a
// table reply.
inline constexpr unsigned OpzioniXml =
    pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_fragment | pugi::parse_ws_pcdata_single;

// The number of nodes parsing `testo` with OpzioniXml builds (elements, texts, CDATA sections,
// comments, processing instructions, attributes), found without building any: exact for a
// document the parser accepts; for one it refuses, at most one short of what it builds before
// it stops. Stops counting once past `limite`, returning a number above it.
// Exported, though not installed, for the tests and fuzzers that check it against the parser.
PANDEX_API std::uint64_t ContaNodiXml(std::string_view testo, std::uint64_t limite);

}  // namespace pandex
