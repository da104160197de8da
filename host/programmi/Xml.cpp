// See Xml.h.
#include "host/programmi/Xml.h"

namespace pandexd {

namespace {

constexpr std::string_view kSostituto = "\xEF\xBF\xBD";  // U+FFFD

// Length of the valid UTF-8 sequence starting at s[i], 0 when it is not valid.
std::size_t LunghezzaUtf8(std::string_view s, std::size_t i, char32_t& cp) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    unsigned char c = b(0);
    std::size_t n;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(k) & 0x3F);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    return n;
}

bool AmmessoInXml(char32_t cp) {
    if (cp < 0x20) return cp == 0x09 || cp == 0x0A || cp == 0x0D;
    return cp != 0xFFFE && cp != 0xFFFF;
}

}  // namespace

void AggiungiTestoXml(std::string& uscita, std::string_view testo) {
    std::size_t i = 0;
    while (i < testo.size()) {
        char c = testo[i];
        switch (c) {
            case '&': uscita += "&amp;"; ++i; continue;
            case '<': uscita += "&lt;"; ++i; continue;
            case '>': uscita += "&gt;"; ++i; continue;
            case '"': uscita += "&quot;"; ++i; continue;
            case '\r': uscita += "&#13;"; ++i; continue;  // survives end-of-line normalisation
            default: break;
        }
        char32_t cp = 0;
        std::size_t n = LunghezzaUtf8(testo, i, cp);
        if (n == 0) {
            uscita += kSostituto;
            ++i;
        } else {
            if (AmmessoInXml(cp)) uscita.append(testo.substr(i, n));
            else uscita += kSostituto;
            i += n;
        }
    }
}

ScrittoreXml::ScrittoreXml(std::string& uscita, bool dichiarazione) : uscita_(uscita) {
    if (dichiarazione) uscita_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
}

ScrittoreXml& ScrittoreXml::Apri(std::string_view nome) {
    uscita_ += '<';
    uscita_ += nome;
    uscita_ += '>';
    aperti_.emplace_back(nome);
    return *this;
}

ScrittoreXml& ScrittoreXml::Chiudi() {
    if (aperti_.empty()) return *this;
    uscita_ += "</";
    uscita_ += aperti_.back();
    uscita_ += '>';
    aperti_.pop_back();
    return *this;
}

ScrittoreXml& ScrittoreXml::Elemento(std::string_view nome, std::string_view testo) {
    uscita_ += '<';
    uscita_ += nome;
    uscita_ += '>';
    AggiungiTestoXml(uscita_, testo);
    uscita_ += "</";
    uscita_ += nome;
    uscita_ += '>';
    return *this;
}

void ScrittoreXml::Termina() {
    while (!aperti_.empty()) Chiudi();
}

}  // namespace pandexd
