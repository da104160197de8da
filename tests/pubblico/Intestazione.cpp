// The public header as a C++17 host application uses it, with only the component's include
// folder on the path: no type of the host access library or of Qt may be needed.
#include <zefaextra/zefaextra.h>

int main() {
    zefa::ZefaExtraReg reg;
    const std::string risultato = reg.EseguiZefaExtra("-D");
    const zefa::ZefaExtraReg::Resoconto resoconto = reg.UltimaChiamata();
    return static_cast<int>(risultato.size() + resoconto.Registrazioni.size()) +
           (resoconto.Replica.Stato == zefa::ZefaExtraReg::Esito::Fallita ? 1 : 0);
}
