// Testa: a request head, found in the bytes as they arrive (ScansioneTesta) and then read
// once (LeggiTesta) into the request and the framing of its body; nothing parses it again.
//
// A head is refused when it is larger than its limit or has more lines (431), or when its
// framing could be read two ways (400): a NUL or a lone CR/LF, a control character, a folded
// line, a field line without a colon, Transfer-Encoding other than a single "chunked",
// Transfer-Encoding together with Content-Length, Content-Length values that are not all the
// same decimal number. A well-formed request line of an HTTP version other than 1.0 and 1.1
// is 505; a request line or a field of another form is 400.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/Http.h"

namespace pandexd {

struct LimitiTesta {
    std::size_t byte = 16 * 1024;  // request line, fields and the empty line
    std::size_t righe = 100;       // request line and field lines
};

// Finds the end of a request head in data that grows by reads, looking at every byte once.
class ScansioneTesta {
public:
    enum class Esito { Incompleta, Completa, TroppoGrande };
    explicit ScansioneTesta(LimitiTesta limiti = {}) : limiti_(limiti) {}
    // `dati` starts at the request line and holds every byte seen so far (the same prefix on
    // every call). On Completa, Lunghezza() is the size of the head, empty line included.
    Esito Avanza(std::string_view dati);
    std::size_t Lunghezza() const { return lunghezza_; }

private:
    LimitiTesta limiti_;
    std::size_t esaminati_ = 0;
    std::size_t inizioRiga_ = 0;
    std::size_t righe_ = 0;
    std::size_t lunghezza_ = 0;
};

enum class CorpoRichiesta { Nessuno, Lunghezza, APezzi };

// What the reading of a head found.
struct TestaLetta {
    int stato = 0;       // 0 when sound, else 400 or 505 with the Italian reason
    std::string motivo;  //
    // Method, target and version (when the request line is sound) and the fields read.
    RichiestaHttp richiesta;
    CorpoRichiesta corpo = CorpoRichiesta::Nessuno;
    std::uint64_t lunghezza = 0;  // with CorpoRichiesta::Lunghezza
    bool tieniAperta = false;     // by the version and the Connection fields
};

// Reads a whole head as found by ScansioneTesta: "method SP request-target SP HTTP/D.D"
// (a token, a target without blanks or controls, the case-sensitive name and one digit on
// each side of the dot), then "name: value" lines (a token, the value without the blanks
// around it) and the empty line.
TestaLetta LeggiTesta(std::string_view testa);

// tchar: the characters of a method, of a field name and of the tokens in a field value.
bool CarattereToken(char c);

// A comma-separated list of tokens (empty elements allowed), as Connection holds; false when
// it is not one. Notes the "close" and "keep-alive" it holds.
bool LeggiConnessione(std::string_view valore, bool& chiudi, bool& tieni);

}  // namespace pandexd
