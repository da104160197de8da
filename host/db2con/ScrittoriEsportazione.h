// The writers of the five export files, each from the store's rows of one company.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db2con/Manifesto.h"

namespace pandexd {
class Connessione;
}

namespace pandexd::db2con {

// The root element's attributes: the same in every file, but for the last, "righe", the rows
// the company has in that file's table after the export (ConRighe).
using Attributi = std::vector<std::pair<std::string_view, std::string>>;
Attributi ConRighe(Attributi attributi, std::int64_t righe);

// Which rows a file holds: nothing for every row of the company (a complete export); a
// sequence for the rows changed after it and the tombstones of the keys removed since
// (a changes export, docs/formato-esportazione.md).
using Dopo = std::optional<std::int64_t>;

// Each writes its file into `cartella` and adds it to `scritti`. Throw ErroreEsportazione
// or ErroreMagazzino.
void ScriviConti(Connessione& db, std::string_view azienda, Dopo dopo, const std::filesystem::path& cartella,
                 const Attributi& attributi, FileScritti& scritti);
void ScriviCausali(const std::filesystem::path& cartella, const Attributi& attributi, FileScritti& scritti);
void ScriviEsercizi(Connessione& db, std::string_view azienda, Dopo dopo, const std::filesystem::path& cartella,
                    const Attributi& attributi, FileScritti& scritti);
// The events and their lines, two files from one scan, each with its attributes; returns
// the number of movements.
std::int64_t ScriviMovimenti(Connessione& db, std::string_view azienda, Dopo dopo,
                             const std::filesystem::path& cartella, const Attributi& attributiEventi,
                             const Attributi& attributiRighe, FileScritti& scritti);

}  // namespace pandexd::db2con
