// The export of one company into the five files that the database loader reads, and the
// retention of old exports. The format, the folder names and the retention rule are
// defined in docs/formato-esportazione.md; this file and that page change together.
//
// A complete export holds every row of the company; a changes export the rows changed after
// the replica's position and the keys removed since. An export reads the store in one read transaction (one snapshot
// for all five files), streams every file through a few fixed buffers (memory does not grow with the number of
// movements; the movements are scanned on the calling thread while one thread per file
// formats them and another writes them), writes into a working folder that it holds a lock
// on, and publishes the folder
// by renaming it only once every file, and the manifest of their sizes and digests, is on
// disk.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace pandexd {
class Magazzino;
}

namespace pandexd::db2con {

// The root's `versione`: 1 for a complete export (a loader of version 1 may take it and
// ignore the newer attributes), 2 for a changes export (a loader of version 1 refuses it
// rather than take it for the complete picture).
inline constexpr int VersioneFormato = 1;
inline constexpr int VersioneFormatoModifiche = 2;

// In the order the loader expects them.
inline constexpr std::array<std::string_view, 5> FileEsportati = {"ContiContabili.xml", "EventiContabili.xml",
                                                                  "MovimentiContabili.xml", "TipiEventiContabili.xml",
                                                                  "EserciziContabili.xml"};

// Written last into the folder, before it is published: size and SHA-256 of each of the
// five files (format on docs/formato-esportazione.md).
inline constexpr std::string_view NomeManifesto = "Manifesto.txt";

struct Causale {
    std::string_view codice;
    std::string_view descrizione;
};
inline constexpr std::array<Causale, 9> Causali = {{
    {"00001", "Uscite operative addizionali"},
    {"00002", "Entrate operative addizionali"},
    {"00003", "Rientro crediti scaduti"},
    {"00004", "Pagamento debiti scaduti"},
    {"00005", "Disinvestimenti"},
    {"00006", "Investimenti"},
    {"00007", "Entrate finanziarie M/L"},
    {"00008", "Uscite finanziarie M/L"},
    {"00009", "Previsioni di anticipo"},
}};

struct EsitoEsportazione {
    bool aziendaTrovata = false;     // false: unknown company, nothing was written
    std::filesystem::path cartella;  // the published folder, absolute and canonical
    std::uint64_t byte = 0;          // the five files together
    std::int64_t movimenti = 0;
    bool modifiche = false;     // a changes export (else complete)
    std::string punto;          // the point of the store's history the export gives out
    std::int64_t sequenza = 0;  // the company's sequence in the export's snapshot (its "a")
};

// Writes the export of azienda into a new folder of area (created when missing): the changes
// after `posizione` when the store can tell them (Giornale.h), else the complete export; once
// it is published, records the point of the store's history it gives out (kept as long as
// the tombstones, `conservazione`). Throws ErroreEsportazione or ErroreMagazzino; no folder is
// left behind then. A point that could not be recorded (the store busy) fails nothing: its
// replica gets a complete export next time.
EsitoEsportazione Esporta(Magazzino& magazzino, const std::filesystem::path& area, std::string_view azienda,
                          std::string_view posizione = {}, std::chrono::days conservazione = std::chrono::days(30));

// Removes from area the export folders older than conservazione and the abandoned working
// folders, never daTenere and never anything whose name is not one of an export. Errors are
// ignored: a folder that cannot be removed now is tried again at the next export.
void RimuoviEsportazioniScadute(const std::filesystem::path& area, std::chrono::minutes conservazione,
                                const std::filesystem::path& daTenere);

// True for the name of a published export folder: yyyymmddThhmmssZ-<company>-<6 characters>.
bool NomeCartellaEsportazione(std::string_view nome);

}  // namespace pandexd::db2con
