// A host application in C++: one call through the public class with the parameter string given
// as the first argument, then the result and the account of the call.
#include <zefaextra/zefaextra.h>

#include <iostream>

namespace {

const char* NomeEsito(zefa::ZefaExtraReg::Esito esito) {
    switch (esito) {
        case zefa::ZefaExtraReg::Esito::Riuscita: return "riuscita";
        case zefa::ZefaExtraReg::Esito::Fallita: return "fallita";
        default: return "non richiesta";
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "uso: esempio-cpp \"PARAMETRI\"\n";
        return 2;
    }
    zefa::ZefaExtraReg componente;
    std::cout << "risultato: " << componente.EseguiZefaExtra(argv[1]) << "\n";

    const auto resoconto = componente.UltimaChiamata();
    std::cout << "registrazioni: " << resoconto.Registrazioni.size() << "\n";
    for (const auto& m : resoconto.Registrazioni)
        std::cout << "  " << m.Serie << " " << m.Numero << " " << m.Esercizio << "\n";
    const auto& replica = resoconto.Replica;
    std::cout << "replica: " << NomeEsito(replica.Stato) << (replica.Motivo.empty() ? "" : ": ") << replica.Motivo
              << std::endl;
    return 0;
}
