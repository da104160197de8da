/*
 * Makes one forward pass over the text and sends elements and texts to the XMLEventi as they are
 * met, without building a tree. Leggi drives the scan: a shared cursor moves through the buffer
 * while a stack of open names tells when the root has closed. A step that returns false ends the
 * scan, and events already sent are not taken back here. Names, and texts with nothing to resolve,
 * go out as views into the caller's buffer, which must stay unchanged meanwhile.
 */
#include "LettoreEventi.h"

#include <cstring>
#include <string>
#include <vector>

#include <util/Utf8.h>

#include "CaratteriXml.h"

namespace pandex {

namespace {

using xml::CarattereNome;
using xml::InizioNome;
using xml::Spazio;

class Lettore {
public:
    Lettore(std::string_view testo, XMLEventi& eventi)
        : p_(testo.data()), fine_(testo.data() + testo.size()), eventi_(eventi) {}

    bool Leggi() {
        if (Inizia("\xEF\xBB\xBF")) p_ += 3;
        // The blank after the name keeps an instruction such as <?xml-stylesheet from being
        // skipped as the declaration.
        if (Inizia("<?xml") && p_ + 5 < fine_ && Spazio(p_[5])) {
            const char* chiude = Trova(p_ + 5, "?>");
            if (chiude == nullptr) return false;
            p_ = chiude + 2;
        }
        SaltaSpazi();
        if (p_ >= fine_ || *p_ != '<' || !Apertura()) return false;
        // A root such as <a/> leaves the stack empty, so the loop does not run; otherwise it ends
        // when the root's end tag pops the last name.
        while (!aperti_.empty()) {
            if (p_ >= fine_) return false;
            if (*p_ == '<') {
                if (!Marcatore()) return false;
            } else if (!Testo()) {
                return false;
            }
        }
        // Only blanks may follow the root: anything else leaves the cursor short of the end and
        // the result is false.
        SaltaSpazi();
        return p_ == fine_;
    }

private:
    bool Inizia(std::string_view cosa) const {
        // The length is compared first, so that memcmp does not read past the end.
        return static_cast<std::size_t>(fine_ - p_) >= cosa.size() && std::memcmp(p_, cosa.data(), cosa.size()) == 0;
    }
    const char* Trova(const char* da, std::string_view cosa) const {
        const auto pos = std::string_view(da, static_cast<std::size_t>(fine_ - da)).find(cosa);
        return pos == std::string_view::npos ? nullptr : da + pos;
    }
    void SaltaSpazi() {
        while (p_ < fine_ && Spazio(*p_)) ++p_;
    }
    std::string_view Nome() {
        const char* inizio = p_;
        if (p_ >= fine_ || !InizioNome(*p_)) return {};
        while (p_ < fine_ && CarattereNome(*p_)) ++p_;
        return {inizio, static_cast<std::size_t>(p_ - inizio)};
    }

    // At '<': a start tag with no attributes, or an end tag.
    bool Marcatore() {
        if (p_ + 1 < fine_ && p_[1] == '/') {
            p_ += 2;
            // back() needs an open element, which the loop condition in Leggi ensures. A missing
            // name comes back empty and cannot match, since Apertura pushes no empty name.
            if (Nome() != aperti_.back()) return false;
            SaltaSpazi();
            if (p_ >= fine_ || *p_ != '>') return false;
            ++p_;
            aperti_.pop_back();
            // The element just closed is a child of the one around it, so blanks that follow it
            // are indentation.
            senzaFigli_ = false;
            eventi_.ChiudeElemento();
            return true;
        }
        return Apertura();
    }

    bool Apertura() {
        ++p_;
        const std::string_view nome = Nome();
        if (nome.empty()) return false;
        SaltaSpazi();
        // The new element counts as a child of the enclosing one. After "/>" the flag stays false;
        // only a start tag left open sets it again, for the new element.
        senzaFigli_ = false;
        if (Inizia("/>")) {
            p_ += 2;
            eventi_.ApreElemento(nome);
            eventi_.ChiudeElemento();
            return true;
        }
        // Attributes end here: in <a b="1"> the cursor stands on b, not on '>'.
        if (p_ >= fine_ || *p_ != '>') return false;
        ++p_;
        aperti_.push_back(nome);
        senzaFigli_ = true;
        eventi_.ApreElemento(nome);
        return true;
    }

    // From a text's first byte to the next '<'. Blanks make a node only as the first and only
    // child of an element, right before its end tag; a text of other characters always does.
    bool Testo() {
        const auto* apre = static_cast<const char*>(std::memchr(p_, '<', static_cast<std::size_t>(fine_ - p_)));
        if (apre == nullptr) return false;
        const std::string_view grezzo(p_, static_cast<std::size_t>(apre - p_));
        p_ = apre;
        bool soloSpazi = true;
        for (char c : grezzo) soloSpazi = soloSpazi && Spazio(c);
        // In <a> </a> the blank is reported; in <a> <b/> </a> neither is, the first because <b
        // follows it, the second because a has a child by then.
        if (soloSpazi && !(senzaFigli_ && apre + 1 < fine_ && apre[1] == '/')) return true;
        senzaFigli_ = false;
        if (grezzo.find_first_of("&\r") == std::string_view::npos) {
            eventi_.Testo(grezzo);
            return true;
        }
        // The buffer is reused, so the view given to Testo holds only until the next text that
        // needs resolving.
        valore_.clear();
        for (std::size_t i = 0; i < grezzo.size();) {
            const char c = grezzo[i];
            if (c == '\r') {
                valore_ += '\n';
                // CR LF and a lone CR each give one line feed: "a\r\nb\rc" becomes "a\nb\nc".
                i += i + 1 < grezzo.size() && grezzo[i + 1] == '\n' ? 2 : 1;
            } else if (c == '&') {
                const std::size_t fine = grezzo.find(';', i);
                if (fine == std::string_view::npos || !Riferimento(grezzo.substr(i + 1, fine - i - 1))) return false;
                // Resumes past the ';', so a resolved character is not read again: "&amp;lt;"
                // gives the text "&lt;".
                i = fine + 1;
            } else {
                valore_ += c;
                ++i;
            }
        }
        eventi_.Testo(valore_);
        return true;
    }

    // The name or number between '&' and ';', resolved into valore_; false for any other.
    bool Riferimento(std::string_view nome) {
        static constexpr struct {
            std::string_view nome;
            char carattere;
        } predefiniti[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};
        for (const auto& [n, c] : predefiniti) {
            if (nome == n) {
                valore_ += c;
                return true;
            }
        }
        if (nome.size() < 2 || nome[0] != '#') return false;
        const bool esadecimale = nome[1] == 'x';
        const std::string_view cifre = nome.substr(esadecimale ? 2 : 1);
        // Seven digits at most keep codice within 32 bits (0xFFFFFFF at the largest). Leading
        // zeros count too, so "#00000065" is refused.
        if (cifre.empty() || cifre.size() > 7) return false;
        unsigned long codice = 0;
        for (char c : cifre) {
            int cifra = -1;
            if (c >= '0' && c <= '9') cifra = c - '0';
            if (esadecimale && c >= 'a' && c <= 'f') cifra = c - 'a' + 10;
            if (esadecimale && c >= 'A' && c <= 'F') cifra = c - 'A' + 10;
            if (cifra < 0) return false;
            // For "#x41": 4, then 4 * 16 + 1 = 65, the letter A.
            codice = codice * (esadecimale ? 16 : 10) + static_cast<unsigned long>(cifra);
        }
        if (codice == 0 || codice > 0x10FFFF || (codice >= 0xD800 && codice <= 0xDFFF)) return false;
        zefa::utf8::Aggiungi(valore_, static_cast<char32_t>(codice));
        return true;
    }

    const char* p_;
    const char* const fine_;
    XMLEventi& eventi_;
    std::vector<std::string_view> aperti_;  // the open elements' names, innermost last
    bool senzaFigli_ = false;               // the innermost open element has no child yet
    std::string valore_;                    // a text with references or line ends resolved
};

}  // namespace

bool LeggiAEventi(std::string_view testo, XMLEventi& eventi) { return Lettore(testo, eventi).Leggi(); }

}  // namespace pandex
