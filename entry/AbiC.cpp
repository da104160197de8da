// The C ABI for host applications that dlopen the library. Nothing may unwind through it.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <common/Marcatori.h>
#include <zefaextra/zefaextra.h>

struct zefaextra_reg {
    zefa::ZefaExtraReg reg;
};

namespace {

char* Copia(const std::string& testo) {
    auto* copia = static_cast<char*>(std::malloc(testo.size() + 1));
    if (copia != nullptr) std::memcpy(copia, testo.c_str(), testo.size() + 1);
    return copia;
}

}  // namespace

extern "C" {

zefaextra_reg* zefaextra_crea(void) { return new (std::nothrow) zefaextra_reg; }

char* zefaextra_esegui(zefaextra_reg* reg, const char* parametri_utf8) {
    try {
        if (reg == nullptr) return Copia(zefa::marcatori::Errore);
        return Copia(reg->reg.EseguiZefaExtra(parametri_utf8 != nullptr ? parametri_utf8 : ""));
    } catch (...) {
        return Copia(zefa::marcatori::Errore);
    }
}

void zefaextra_libera_testo(char* testo) { std::free(testo); }

void zefaextra_distruggi(zefaextra_reg* reg) { delete reg; }

}  // extern "C"
