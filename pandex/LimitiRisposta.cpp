#include "LimitiRisposta.h"

#include <cstring>

#include "CaratteriXml.h"

namespace pandex {

namespace {

using xml::CarattereNome;
using xml::InizioNome;
using xml::Spazio;

// Reads a document from start to end, the way the reply parser does, counting the nodes it
// would build. Each step returns the position just past what it read, or null where the
// parser would stop with an error (nothing after that point is built).
class Contatore {
public:
    Contatore(std::string_view testo, std::uint64_t limite)
        : p_(testo.data()), fine_(testo.data() + testo.size()), limite_(limite) {}

    std::uint64_t Conta() {
        if (Inizia("\xEF\xBB\xBF")) p_ += 3;
        while (p_ != nullptr && p_ < fine_ && nodi_ <= limite_) {
            const char* apre = static_cast<const char*>(std::memchr(p_, '<', static_cast<std::size_t>(fine_ - p_)));
            // The parser's buffer ends in a terminator written over the last byte: a text that
            // runs to the end loses it.
            Testo(apre != nullptr ? apre : fine_ - 1, apre);
            if (apre == nullptr) break;
            p_ = Marcatore(apre);
        }
        return nodi_;
    }

private:
    bool Inizia(std::string_view cosa, const char* da = nullptr) const {
        if (da == nullptr) da = p_;
        return static_cast<std::size_t>(fine_ - da) >= cosa.size() && std::memcmp(da, cosa.data(), cosa.size()) == 0;
    }
    // Just past the first `cosa` from `da`, or null.
    const char* Dopo(const char* da, std::string_view cosa) const {
        const auto pos = std::string_view(da, static_cast<std::size_t>(fine_ - da)).find(cosa);
        return pos == std::string_view::npos ? nullptr : da + pos + cosa.size();
    }

    // A text becomes a node unless it is only blanks; blanks are kept only as the first and
    // only child of an element (a blank value), right before its end tag.
    void Testo(const char* fineTesto, const char* apre) {
        if (fineTesto <= p_) return;
        bool soloSpazi = true;
        for (const char* q = p_; q < fineTesto && soloSpazi; ++q) soloSpazi = Spazio(*q);
        if (!soloSpazi || (senzaFigli_ && apre != nullptr && Inizia("</", apre))) Nodo();
    }

    void Nodo() {
        ++nodi_;
        senzaFigli_ = false;
    }

    const char* Marcatore(const char* apre) {
        if (Inizia("<!--", apre)) {
            Nodo();
            return Dopo(apre + 4, "-->");
        }
        if (Inizia("<![CDATA[", apre)) {
            Nodo();
            return Dopo(apre + 9, "]]>");
        }
        if (Inizia("<!DOCTYPE", apre)) return TipoDocumento(apre + 2);  // never a node
        if (Inizia("<?", apre)) {
            const char* nome = apre + 2;
            if (nome >= fine_ || !InizioNome(*nome)) return nullptr;
            const char* q = nome;
            while (q < fine_ && CarattereNome(*q)) ++q;
            // The XML declaration is skipped without a node; any other instruction is one.
            const bool dichiarazione =
                q - nome == 3 && (nome[0] | ' ') == 'x' && (nome[1] | ' ') == 'm' && (nome[2] | ' ') == 'l';
            if (!dichiarazione) Nodo();
            return Dopo(q, "?>");
        }
        if (Inizia("</", apre)) {
            senzaFigli_ = false;
            return Dopo(apre + 2, ">");
        }
        if (apre + 1 >= fine_ || !InizioNome(apre[1])) return nullptr;
        Nodo();  // an element; each attribute has its one '=' outside quotes
        char virgolette = 0;
        for (const char* q = apre + 1; q < fine_; ++q) {
            const char c = *q;
            if (virgolette != 0) {
                if (c == virgolette) virgolette = 0;
            } else if (c == '"' || c == '\'') {
                virgolette = c;
            } else if (c == '=') {
                ++nodi_;
            } else if (c == '>') {
                senzaFigli_ = q[-1] != '/';
                return q + 1;
            }
        }
        return nullptr;
    }

    // From just past "<!" of the declaration: nested "<!...>" groups, quoted strings, comments,
    // instructions and "<![ ... ]]>" sections, up to the '>' that closes the outermost group.
    const char* TipoDocumento(const char* q) const {
        int livello = 0;
        while (q < fine_) {
            if (Inizia("<!--", q)) {
                q = Dopo(q + 4, "-->");
            } else if (Inizia("<![", q)) {
                q = SezioneIgnorata(q + 3);
            } else if (Inizia("<!", q)) {
                ++livello;
                q += 2;
            } else if (Inizia("<?", q)) {
                q = Dopo(q + 2, "?>");
            } else if (*q == '<') {
                return nullptr;
            } else if (*q == '"' || *q == '\'') {
                const void* chiude = std::memchr(q + 1, *q, static_cast<std::size_t>(fine_ - q - 1));
                q = chiude != nullptr ? static_cast<const char*>(chiude) + 1 : nullptr;
            } else if (*q == '>') {
                if (livello == 0) return q + 1;
                --livello;
                ++q;
            } else {
                ++q;
            }
            if (q == nullptr) return nullptr;
        }
        return nullptr;
    }

    const char* SezioneIgnorata(const char* q) const {
        int livello = 0;
        while (q < fine_) {
            if (Inizia("<![", q)) {
                ++livello;
                q += 3;
            } else if (Inizia("]]>", q)) {
                q += 3;
                if (livello-- == 0) return q;
            } else {
                ++q;
            }
        }
        return nullptr;
    }

    const char* p_;
    const char* const fine_;
    const std::uint64_t limite_;
    std::uint64_t nodi_ = 0;
    bool senzaFigli_ = false;  // the innermost open element has no child yet
};

}  // namespace

std::uint64_t ContaNodiXml(std::string_view testo, std::uint64_t limite) { return Contatore(testo, limite).Conta(); }

}  // namespace pandex
