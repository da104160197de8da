#pragma once

#include <stdexcept>

#include "caricatoredb2/CaricatoreDB2.h"

namespace caricatoredb2 {

// Why a load was refused, for a caller that acts on it (the component asks for a complete
// export when the replica is not aligned); the values are the C interface's return codes.
enum class CodiceErrore {
    Fallito = CARICATOREDB2_FALLITO,
    NonAllineata = CARICATOREDB2_NON_ALLINEATA,
    PiuVecchia = CARICATOREDB2_PIU_VECCHIA,
    Annullato = CARICATOREDB2_ANNULLATO,
    Occupato = CARICATOREDB2_OCCUPATO,
};

// A failure of the loader with its Italian description (never a password).
class ErroreCaricamento : public std::runtime_error {
public:
    explicit ErroreCaricamento(const std::string& motivo, CodiceErrore codice = CodiceErrore::Fallito)
        : std::runtime_error(motivo), codice_(codice) {}
    CodiceErrore Codice() const { return codice_; }

private:
    CodiceErrore codice_;
};

}  // namespace caricatoredb2
