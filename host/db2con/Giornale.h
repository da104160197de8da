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

// "<archivio>:<sequenza>:<punto>": the store identity (32 lower-case hexadecimal digits), the
// last sequence the replica applied and the point of this store's history the export that
// brought it there named (32 lower-case hexadecimal digits; absent in the position of an
// export of an earlier host). A request may put "completa:" before it: the replica asks for a
// complete export made for that position.
struct Posizione {
    std::string archivio;
    std::int64_t sequenza = 0;
    std::string punto;
    bool completa = false;
    // The position as the replica holds it, without the request's prefix.
    std::string Testo() const;
};

// The position in `testo`, or nothing when it is not exactly of that form (a sequence beyond
// the 64-bit range included): such a request gets a complete export, never an error.
std::optional<Posizione> LeggiPosizione(std::string_view testo);

// A new point of the history: 32 random lower-case hexadecimal digits.
std::string NuovoPunto();

// The journal of one company as one snapshot sees it.
struct StatoGiornale {
    std::string archivio;         // the store identity
    std::int64_t ultima = 0;      // the last sequence given (0: the company has none yet)
    std::int64_t potataFino = 0;  // the highest sequence of a pruned tombstone
    // The sequence this store recorded for the position's point, when it knows the point.
    std::optional<std::int64_t> sequenzaPunto;
    // The company's rows (conteggi), what the export's files add up to after it.
    std::int64_t conti = 0, movimenti = 0, esercizi = 0;
};
// With `punto`, also what the store recorded for that point of its history.
StatoGiornale LeggiGiornale(Connessione& db, std::string_view azienda, std::string_view punto = {});

// The sequence the changes export starts after, or nothing when the position cannot be served
// by changes: then the export is complete. A position is served only when it is a point of
// this store's history: a point this store gave out and still records, with the same
// sequence. A store restored from a backup does not record the points it gave out after the
// backup; a forged or altered position names no point or another sequence. Nor is it served
// when it is of another store, ahead of the store or behind its pruned tombstones, when the
// replica asks for a complete export, or when the changes are more than half as many as the
// company's movements (a replica then loads the complete export sooner).
std::optional<std::int64_t> InizioModifiche(Connessione& db, std::string_view azienda, const StatoGiornale& giornale,
                                            const std::optional<Posizione>& posizione);

// Records `punto` as the point of the company's history at `sequenza`, which an export gave
// out, and forgets the points no replica can be served from any more: those behind the pruned
// tombstones and those older than `conservazione` (and than one day).
void RegistraPunto(Magazzino& magazzino, std::string_view azienda, std::string_view punto, std::int64_t sequenza,
                   std::chrono::days conservazione);

// Removes the company's tombstones older than `conservazione` (all of them with 0) and
// raises its horizon to the highest sequence removed. Does not write when there is nothing to
// remove.
void PotaLapidi(Magazzino& magazzino, std::string_view azienda, std::chrono::days conservazione);

}  // namespace pandexd::db2con
