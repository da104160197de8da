// The configuration files of the host access library and of the reference host share one
// format: one "chiave = valore" a line; '#' starts a comment (anywhere on the line); blanks
// around keys and values, blank lines, CR before LF and a UTF-8 byte-order mark are ignored;
// keys are compared in lower case. What the keys mean, and whether one may repeat, is the
// reader's own business.
#pragma once

#include <functional>
#include <istream>
#include <string>
#include <vector>

namespace zefa::chiavevalore {

struct Voce {
    int riga = 0;
    std::string chiave;  // lower case
    std::string valore;
};

enum class Difetto {
    SenzaUguale,  // a line with text but no "="
    SenzaChiave,  // nothing before the "="
};

// Called for a malformed line (1-based number, what is wrong, the line without its comment);
// it is expected to throw. Should it return, the line is skipped.
using Rifiuto = std::function<void(int riga, Difetto difetto, const std::string& testo)>;

std::vector<Voce> Leggi(std::istream& ingresso, const Rifiuto& rifiuta);

}  // namespace zefa::chiavevalore
