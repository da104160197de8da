// ODBC quoting: a value that holds any of ; = { } or a space (or starts a brace) is written
// as {value} with each } doubled; the driver manager and the drivers read it back whole.
#include "odbc/StringaConnessione.h"

namespace odbc {

std::string ValoreQuotato(std::string_view valore) {
    const bool speciale = valore.find_first_of(";={} \t") != std::string_view::npos;
    if (!speciale) return std::string(valore);
    std::string s = "{";
    for (char c : valore) {
        s += c;
        if (c == '}') s += '}';
    }
    s += '}';
    return s;
}

std::string StringaConnessione(const std::vector<std::pair<std::string, std::string>>& coppie) {
    std::string s;
    for (const auto& [chiave, valore] : coppie) {
        if (!s.empty()) s += ';';
        s += chiave;
        s += '=';
        s += ValoreQuotato(valore);
    }
    return s;
}

}  // namespace odbc
