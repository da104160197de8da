// One export file read with expat, a fixed-size block at a time: memory depends on the
// longest value, never on the number of rows. Checks what the loader relies on (root,
// format version, every field of every row, integers, the company of each row) and hands
// each row's values, in the order of the definition, to the caller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "loader/Tabelle.h"

namespace caricatoredb2 {

struct Intestazione {
    std::string versione;
    std::string azienda;
    std::string istante;
};

struct Riga {
    std::vector<std::string> valori;   // per field of the definition
    std::vector<std::int64_t> interi;  // the parsed value of each Intero field (0 elsewhere)
};

// Reads the whole file; calls perRiga for every row. Returns the root's attributes and the
// number of rows. Throws ErroreCaricamento naming the file and the line.
struct EsitoLettura {
    Intestazione intestazione;
    long long righe = 0;
};
EsitoLettura LeggiFile(const std::filesystem::path& percorso, const DefinizioneFile& definizione,
                       const std::function<void(const Riga&)>& perRiga);

}  // namespace caricatoredb2
