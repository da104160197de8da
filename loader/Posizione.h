// Where the replica stands for a company: the store it was loaded from, the sequence it got
// to and the point of the store's history the export named, kept in the loader's own table
// (TabellaEsportazioni) in the load's transaction.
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
    std::string punto;    // empty: the host names no point of its history
    std::string origine;  // the replica position the export was made for; empty: none
    bool modifiche = false;
};

// Throws ErroreCaricamento when the root's tipo, archivio, da, a, punto and origine do not
// make a position.
PosizioneEsportazione PosizioneDi(const Intestazione& intestazione);

// The row of the loader's table for a company.
struct PosizioneSalvata {
    std::string istante;
    std::string archivio;  // empty: none kept
    std::optional<std::int64_t> sequenza;
    std::string punto;
    std::string ultimaCompleta;  // by the loader's clock; empty: not known
    bool HaPosizione() const { return !archivio.empty() && sequenza.has_value(); }
};

std::optional<PosizioneSalvata> LeggiPosizione(odbc::Connessione& c, const std::string& azienda);
// Records where the load leaves the replica; `salvata` is the row before it.
void RegistraPosizione(odbc::Connessione& c, const Intestazione& intestazione, const PosizioneEsportazione& p,
                       const std::optional<PosizioneSalvata>& salvata);
// The replica then stands nowhere for the company: its next export is a complete one, taken
// whatever its sequence. False when there was no position to forget.
bool DimenticaPosizione(odbc::Connessione& c, const std::string& azienda);

// "<archivio>:<sequenza>:<punto>" (":<punto>" only when there is one), or "" when the replica
// holds no position for the company.
std::string TestoPosizione(const std::optional<PosizioneSalvata>& p);

// Now, "yyyy-mm-ddThh:mm:ssZ" UTC.
std::string IstanteAttuale();

}  // namespace caricatoredb2
