#include "fuzz/comune/Controlli.h"

#include <cstdio>
#include <cstdlib>

#include <util/Utf8.h>

namespace zefa::fuzz {

void Fallisci(const std::string& cosa) {
    std::fprintf(stderr, "PROPRIETÀ VIOLATA: %s\n", cosa.c_str());
    std::abort();
}

std::string Utf8Valido(std::string_view testo) {
    std::string uscita;
    uscita.reserve(testo.size());
    for (std::size_t i = 0; i < testo.size();) {
        const utf8::Carattere c = utf8::Leggi(testo, i);
        if (c.lunghezza == 0) {
            utf8::Aggiungi(uscita, U'\uFFFD');
            ++i;
        } else {
            uscita.append(testo.substr(i, c.lunghezza));
            i += c.lunghezza;
        }
    }
    return uscita;
}

std::vector<std::string> Dividi(std::string_view testo, char separatore) {
    std::vector<std::string> parti;
    std::size_t inizio = 0;
    for (;;) {
        const std::size_t pos = testo.find(separatore, inizio);
        if (pos == std::string_view::npos) {
            parti.emplace_back(testo.substr(inizio));
            return parti;
        }
        parti.emplace_back(testo.substr(inizio, pos - inizio));
        inizio = pos + 1;
    }
}

}  // namespace zefa::fuzz
