// Where the replica stands for a company: the store it was loaded from and the sequence it
// got to, kept in the loader's own table (TabellaEsportazioni) in the load's transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "LettoreFile.h"
#include "odbc/Odbc.h"

namespace caricatoredb2 {

// The position an export carries, checked: archivio empty when the store gives none.
struct PosizioneEsportazione {
    std::string archivio;
    std::int64_t da = 0;
    std::int64_t a = 0;
    bool modifiche = false;
};

// Throws ErroreCaricamento when the root's tipo, archivio, da and a do not make a position.
PosizioneEsportazione PosizioneDi(const Intestazione& intestazione);

// The row of the loader's table for a company.
struct PosizioneSalvata {
    std::string istante;
    std::string archivio;  // empty: none kept
    std::optional<std::int64_t> sequenza;
    bool HaPosizione() const { return !archivio.empty() && sequenza.has_value(); }
};

std::optional<PosizioneSalvata> LeggiPosizione(odbc::Connessione& c, const std::string& azienda);
void RegistraPosizione(odbc::Connessione& c, const Intestazione& intestazione, const PosizioneEsportazione& p);

// "<archivio>:<sequenza>", or "" when the replica holds no position for the company.
std::string TestoPosizione(const std::optional<PosizioneSalvata>& p);

}  // namespace caricatoredb2
