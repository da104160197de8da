// The reading of a plain reply document as events, without building it. Private to the
// library.
#pragma once

#include <string_view>

#include "pandex/XMLParser.h"

namespace pandex {

// Scans `testo` (already checked as UTF-8) and hands `eventi` its elements and texts, as the
// reply parser would build them with OpzioniXml. Returns false, at the first thing it does not
// read, when the document is not plain (attributes, comments, CDATA, instructions other than a
// leading XML declaration, DOCTYPE, references other than the predefined and numeric ones)
// or not well-formed: the events sent until then are to be dropped.
bool LeggiAEventi(std::string_view testo, XMLEventi& eventi);

}  // namespace pandex
