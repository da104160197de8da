// See Segnaposto.h.
#include "store/postgresql/Segnaposto.h"

namespace pandexd {

namespace {

bool Cifra(char c) { return c >= '0' && c <= '9'; }

bool CarattereDiNome(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || Cifra(c) || c == '_'; }

// Where the quoted part starting at `i` (at its opening character) ends, one past it.
std::size_t FineCitazione(std::string_view s, std::size_t i) {
    const char apertura = s[i];
    for (std::size_t j = i + 1; j < s.size(); ++j) {
        if (s[j] != apertura) continue;
        if (j + 1 < s.size() && s[j + 1] == apertura) {
            ++j;  // a doubled quote stays inside
            continue;
        }
        return j + 1;
    }
    return s.size();
}

// A dollar quote ($$ or $tag$) starting at `i`: one past its closing tag, or npos when `i`
// does not open one.
std::size_t FineDollari(std::string_view s, std::size_t i) {
    if (i + 1 < s.size() && Cifra(s[i + 1])) return std::string_view::npos;  // $1 is a parameter
    std::size_t j = i + 1;
    while (j < s.size() && CarattereDiNome(s[j])) ++j;
    if (j >= s.size() || s[j] != '$') return std::string_view::npos;
    const std::string_view etichetta = s.substr(i, j - i + 1);
    const std::size_t chiusura = s.find(etichetta, j + 1);
    return chiusura == std::string_view::npos ? s.size() : chiusura + etichetta.size();
}

}  // namespace

TestoPostgresql RiscriviSegnaposto(std::string_view s) {
    TestoPostgresql r;
    r.sql.reserve(s.size() + 8);
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        std::size_t fine = i + 1;
        if (c == '\'' || c == '"') {
            fine = FineCitazione(s, i);
        } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
            fine = s.find('\n', i);
            fine = fine == std::string_view::npos ? s.size() : fine;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            fine = s.find("*/", i + 2);
            fine = fine == std::string_view::npos ? s.size() : fine + 2;
        } else if (c == '$' && (i == 0 || !CarattereDiNome(s[i - 1]))) {
            const std::size_t f = FineDollari(s, i);
            if (f != std::string_view::npos) fine = f;
        } else if (c == '?') {
            int numero = 0;
            while (fine < s.size() && Cifra(s[fine]) && numero < 100000) numero = numero * 10 + (s[fine++] - '0');
            if (fine == i + 1) numero = r.parametri + 1;
            if (numero == 0) {  // "?0" names no parameter: left for the server to refuse
                r.sql.append(s.substr(i, fine - i));
                i = fine;
                continue;
            }
            if (numero > r.parametri) r.parametri = numero;
            if (r.usati.size() < static_cast<std::size_t>(numero)) r.usati.resize(static_cast<std::size_t>(numero));
            r.usati[static_cast<std::size_t>(numero - 1)] = true;
            r.sql += '$';
            r.sql += std::to_string(numero);
            i = fine;
            continue;
        }
        r.sql.append(s.substr(i, fine - i));
        i = fine;
    }
    return r;
}

}  // namespace pandexd
