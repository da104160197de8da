// LettoreCorpo: the body of a request as its bytes arrive, framed as its head said: a
// declared length, or chunks (a size line in hexadecimal with optional extensions, the data,
// CR LF; a last chunk of size 0, then trailer fields and an empty line). Trailer fields are
// checked and dropped: a request is handled on what its head said.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server/Testa.h"

namespace pandexd {

class LettoreCorpo {
public:
    enum class Esito {
        Dati,          // `dati` is the next piece of the body
        Serve,         // more bytes are needed
        Finito,        // the body has ended
        Errato,        // the framing is broken: 400
        TroppoGrande,  // the chunks would be larger than `massimo`: 413
    };
    struct Passo {
        Esito esito = Esito::Serve;
        std::size_t usati = 0;  // bytes of the input taken, `dati` included
        std::string_view dati;
    };

    // `massimoCoda` bounds the trailer fields, which are not stored but read.
    LettoreCorpo(CorpoRichiesta corpo, std::uint64_t lunghezza, std::uint64_t massimo, std::size_t massimoCoda);
    bool Finito() const { return stato_ == Stato::Finito; }
    // One step on the bytes not taken yet: framing is taken only once whole (a size line, a
    // trailer line), so a caller keeps what is not `usati` and adds the next bytes after it.
    Passo Avanza(std::string_view dati);

private:
    enum class Stato { Dati, FineDati, Misura, Coda, Finito };
    // The size line of a chunk, without its CR LF.
    Esito LeggiMisura(std::string_view riga);
    Esito LeggiCoda(std::string_view riga);

    const bool aPezzi_;
    Stato stato_;
    std::uint64_t restanti_;  // of the declared length or of the current chunk
    std::uint64_t ammessi_;   // what the chunks may still add
    std::size_t codaRestante_;
    bool campoInCoda_ = false;
};

}  // namespace pandexd
