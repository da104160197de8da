// One export file read with expat, a fixed-size block at a time: memory depends on the
// limits below, never on the number of rows or on what a damaged or hostile file holds.
// Checks what the loader relies on (root, format version, every field of every row,
// integers, the company of each row) and hands each row's values, in the order of the
// definition, to the caller.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Tabelle.h"

namespace caricatoredb2 {

// The root's attributes. tipo, archivio, da and a are empty in a file of a store that
// gives no position; a changes export (versione 2) has them all.
struct Intestazione {
    std::string versione;
    std::string azienda;
    std::string istante;
    std::string tipo;      // "completa", "modifiche" or empty
    std::string archivio;  // the store's identity
    std::string da;        // the sequence the changes start after (decimal)
    std::string a;         // the sequence the export brings the replica to (decimal)
    std::string punto;     // the point of the store's history at a, to be sent back
    std::string origine;   // the replica position the host made the export for, or empty
    // The rows the company has in this file's table after the export, as the host counts
    // them (decimal; empty from a host that gives none). Per file: not part of the export's
    // identity that the five roots share.
    std::string righe;

    bool Modifiche() const { return tipo == TipoModifiche; }
    // The same export: every attribute but righe.
    bool operator==(const Intestazione& altra) const {
        return versione == altra.versione && azienda == altra.azienda && istante == altra.istante &&
               tipo == altra.tipo && archivio == altra.archivio && da == altra.da && a == altra.a &&
               punto == altra.punto && origine == altra.origine;
    }

    static constexpr std::string_view TipoModifiche = "modifiche";
};

struct Riga {
    std::vector<std::string> valori;   // per field of the definition
    std::vector<std::int64_t> interi;  // the parsed value of each Intero field (0 elsewhere)
    // A <Rimosso> row of a changes export: only the fields of the definition's chiaveRimosso
    // are set.
    bool rimosso = false;
};

// What a file may hold at most; beyond any of them it is refused as damaged. The defaults
// are far above anything the host writes; the loader's configuration file may change them
// (see Configurazione.h).
struct Limiti {
    std::size_t profondita = 64;             // elements open at once, the root included
    std::size_t lunghezzaNome = 1024;        // bytes of an element or attribute name
    std::size_t lunghezzaValore = 1u << 20;  // bytes of a text (of one element) or attribute value
    std::size_t nomiDiversi = 10000;         // distinct names of elements the format does not know
};

// Reads the whole file; calls perRiga for every row. Returns the root's attributes and the
// number of rows. Throws ErroreCaricamento naming the file and the line. When fermato is
// given and becomes true, the reading stops soon (at the next row or block of the file) with
// ErroreCaricamento("Caricamento annullato").
//
// Time and memory are linear in the file and bounded by the limits: expat holds a whole tag
// in its buffer before it reports it (and scans it again for each block that arrives), so a
// file that goes on for more than lunghezzaValore bytes plus one block without any event of
// the parser (one huge tag, name or comment) is refused there, without waiting for its end.
struct EsitoLettura {
    Intestazione intestazione;
    long long righe = 0;
};
EsitoLettura LeggiFile(const std::filesystem::path& percorso, const DefinizioneFile& definizione,
                       const std::function<void(const Riga&)>& perRiga, const Limiti& limiti = {},
                       const std::atomic<bool>* fermato = nullptr);

// Reads the file only as far as its root's start tag: its attributes, checked as LeggiFile
// checks them (version and kind, company and instant). Throws ErroreCaricamento as LeggiFile
// does for what comes before or in that tag.
Intestazione LeggiIntestazione(const std::filesystem::path& percorso, const DefinizioneFile& definizione,
                               const Limiti& limiti = {});

// The text of a load stopped by its caller.
inline constexpr const char* TestoAnnullato = "Caricamento annullato";

}  // namespace caricatoredb2
