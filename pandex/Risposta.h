// The checks and the parse of a program's reply body, apart from the exchange that brought
// it, so that the very path every reply takes can also be driven with bytes of any kind.
// Private to the library.
#pragma once

#include <cstdint>
#include <string>

#include "pandex/Esporta.h"
#include "pandex/XMLParser.h"

namespace pandex {

// Checks the body of a 200 reply (media type `tipo`, UTF-8, at most `nodiMassimi` nodes, one
// root element and no text outside it), parses it where it lies (the bytes are overwritten)
// and hands its root element to `parser` (or, to a parser that reads events and a plain
// document, its events; the body is then emptied). Throws ErrorePandex(RispostaNonValida) naming `dove`
// before the parser sees anything.
// Exported, though not installed, for the fuzzers that drive it with bytes of any kind.
PANDEX_API void LeggiRisposta(std::string& corpo, const std::string& tipo, std::uint64_t nodiMassimi,
                              const std::string& dove, XMLParser& parser);

}  // namespace pandex
