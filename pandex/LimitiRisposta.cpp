#include "LimitiRisposta.h"

#include <cstring>

namespace pandex {

namespace {

bool Spazio(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::uint64_t ContaNodiXml(std::string_view testo, std::uint64_t limite) {
    const char* p = testo.data();
    const char* const fine = p + testo.size();
    if (testo.starts_with("\xEF\xBB\xBF")) p += 3;
    auto cerca = [fine](const char* da, std::string_view cosa) -> const char* {
        const auto pos = std::string_view(da, static_cast<std::size_t>(fine - da)).find(cosa);
        return pos == std::string_view::npos ? nullptr : da + pos;
    };
    std::uint64_t nodi = 0;
    // The last markup opened an element that has no child yet: only there does a text of
    // blanks become a node (the parser keeps a lone blank value, not indentation).
    bool dopoApertura = false;
    while (p < fine && nodi <= limite) {
        const char* apre = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(fine - p)));
        const char* fineTesto = apre != nullptr ? apre : fine;
        if (fineTesto > p) {
            bool soloSpazi = true;
            for (const char* q = p; q < fineTesto && soloSpazi; ++q) soloSpazi = Spazio(*q);
            if (!soloSpazi || (dopoApertura && apre != nullptr && apre + 1 < fine && apre[1] == '/')) ++nodi;
        }
        if (apre == nullptr) break;
        const std::string_view resto(apre, static_cast<std::size_t>(fine - apre));
        const char* dopo = nullptr;  // just past this markup
        if (resto.starts_with("<!--")) {
            ++nodi;
            if (const char* f = cerca(apre + 4, "-->")) dopo = f + 3;
        } else if (resto.starts_with("<![CDATA[")) {
            ++nodi;
            if (const char* f = cerca(apre + 9, "]]>")) dopo = f + 3;
        } else if (resto.starts_with("<?")) {
            // The XML declaration is not kept as a node; any other instruction is.
            const bool dichiarazione = resto.size() > 5 && (resto[2] | ' ') == 'x' && (resto[3] | ' ') == 'm' &&
                                       (resto[4] | ' ') == 'l' && (Spazio(resto[5]) || resto[5] == '?');
            if (!dichiarazione) ++nodi;
            if (const char* f = cerca(apre + 2, "?>")) dopo = f + 2;
        } else if (resto.starts_with("<!")) {
            // A document type declaration: skipped whole, internal subset included; no node.
            int livello = 0;
            char virgolette = 0;
            for (const char* q = apre + 2; q < fine; ++q) {
                const char c = *q;
                if (virgolette != 0) {
                    if (c == virgolette) virgolette = 0;
                } else if (c == '"' || c == '\'') {
                    virgolette = c;
                } else if (c == '[') {
                    ++livello;
                } else if (c == ']') {
                    --livello;
                } else if (c == '>' && livello <= 0) {
                    dopo = q + 1;
                    break;
                }
            }
        } else if (resto.starts_with("</")) {
            if (const char* f = cerca(apre + 2, ">")) dopo = f + 1;
        } else {
            ++nodi;  // an element; each attribute has its one '=' outside quotes
            char virgolette = 0;
            for (const char* q = apre + 1; q < fine; ++q) {
                const char c = *q;
                if (virgolette != 0) {
                    if (c == virgolette) virgolette = 0;
                } else if (c == '"' || c == '\'') {
                    virgolette = c;
                } else if (c == '=') {
                    ++nodi;
                } else if (c == '>') {
                    dopo = q + 1;
                    break;
                }
            }
            if (dopo != nullptr) {
                dopoApertura = dopo[-2] != '/';
                p = dopo;
                continue;
            }
        }
        if (dopo == nullptr) break;  // unterminated: the parser stops there too
        dopoApertura = false;
        p = dopo;
    }
    return nodi;
}

}  // namespace pandex
