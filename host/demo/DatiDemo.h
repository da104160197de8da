// The demo store: company "504" with an Italian chart of accounts (ledgers, two of them
// bank ledgers, about 200 accounts, a few not usable), the fiscal years `anno` and
// `anno` + 1 (codes "0yy": 2026 -> "026") with series "G1" from number 40001, and a handful
// of extra movements to open in modify mode.
#pragma once

namespace pandexd {

class Magazzino;

inline constexpr const char* AziendaDemo = "504";

// Fills an empty store in one transaction. Throws ErroreMagazzino when the company exists.
void CreaDatiDemo(Magazzino& magazzino, int anno);

// The fiscal year code of a calendar year: 2026 -> "026".
const char* CodiceEsercizio(int anno);

}  // namespace pandexd
