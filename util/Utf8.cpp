#include <util/Utf8.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <utf8.h>

namespace zefa::utf8 {

Carattere Leggi(std::string_view testo, std::size_t i) {
    const char* inizio = testo.data() + i;
    const char* it = inizio;
    std::uint32_t cp = 0;
    if (::utf8::internal::validate_next(it, testo.data() + testo.size(), cp) != ::utf8::internal::UTF8_OK) return {};
    return {static_cast<char32_t>(cp), static_cast<std::size_t>(it - inizio)};
}

bool Valido(std::string_view testo) { return ::utf8::is_valid(testo.begin(), testo.end()); }

bool AmmessoInXml(char32_t cp) {
    if (cp < 0x20) return cp == 0x09 || cp == 0x0A || cp == 0x0D;
    return cp != 0xFFFE && cp != 0xFFFF;
}

namespace {

// Eight bytes that are all ASCII from the space on: nothing to decode, nothing XML forbids.
bool OttoSemplici(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    constexpr std::uint64_t Alti = 0x8080808080808080ull;
    constexpr std::uint64_t Spazi = 0x2020202020202020ull;
    // A byte below 0x20 borrows into its high bit when 0x20 is taken from it.
    return ((w | (w - Spazi)) & Alti) == 0;
}

}  // namespace

std::size_t PrimoNonValido(std::string_view testo, bool ancheXml) {
    std::size_t i = 0;
    while (i < testo.size()) {
        // Replies are mostly plain ASCII: skip it a word at a time.
        while (i + 8 <= testo.size() && OttoSemplici(testo.data() + i)) i += 8;
        if (i >= testo.size()) break;
        const auto c = static_cast<unsigned char>(testo[i]);
        if (c < 0x80) {  // the common case, without the decoder or a call
            if (ancheXml && c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) return i;
            ++i;
            continue;
        }
        const Carattere car = Leggi(testo, i);
        if (car.lunghezza == 0 || (ancheXml && !AmmessoInXml(car.cp))) return i;
        i += car.lunghezza;
    }
    return std::string_view::npos;
}

void Aggiungi(std::string& uscita, char32_t cp) {
    ::utf8::append(static_cast<std::uint32_t>(cp), std::back_inserter(uscita));
}

}  // namespace zefa::utf8
