// What the export reads of the store's change journal (store/Migrazioni.cpp, versions 3 and
// 4): the position a replica sends, the store's identity and sequences, whether the changes
// after a position can be told, and the pruning of old tombstones.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pandexd {
class Connessione;
class Magazzino;
}  // namespace pandexd

namespace pandexd::db2con {

// "<archivio>:<sequenza>": the store identity (32 lower-case hexadecimal digits) and the last
// sequence the replica applied.
struct Posizione {
    std::string archivio;
    std::int64_t sequenza = 0;
};

// The position in `testo`, or nothing when it is not exactly of that form (a sequence beyond
// the 64-bit range included): such a request gets a complete export, never an error.
std::optional<Posizione> LeggiPosizione(std::string_view testo);

// The journal of one company as one snapshot sees it.
struct StatoGiornale {
    std::string archivio;         // the store identity
    std::int64_t ultima = 0;      // the last sequence given (0: the company has none yet)
    std::int64_t potataFino = 0;  // the highest sequence of a pruned tombstone
};
StatoGiornale LeggiGiornale(Connessione& db, std::string_view azienda);

// The sequence the changes export starts after, or nothing when the position cannot be served
// by changes (another store, a sequence ahead of the store or behind its pruned tombstones) or
// when the changes are more than half as many as the company's movements (a replica then loads
// the complete export sooner): then the export is complete.
std::optional<std::int64_t> InizioModifiche(Connessione& db, std::string_view azienda, const StatoGiornale& giornale,
                                            const std::optional<Posizione>& posizione);

// Removes the company's tombstones older than `conservazione` (all of them with 0) and
// raises its horizon to the highest sequence removed. Does not write when there is nothing to
// remove.
void PotaLapidi(Magazzino& magazzino, std::string_view azienda, std::chrono::days conservazione);

}  // namespace pandexd::db2con
