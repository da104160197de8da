// The data generator: a large, realistic-looking store for benchmarks and load tests.
// Everything is made in one write transaction with prepared statements; the same seed gives
// the same store.
//
// What it makes for the company (default "504"):
//   - ten ledgers, "11" and "12" of kind BANCA; the accounts are spread evenly over them,
//     codice_conto "00001" upward; one in ten accounts is not usable;
//   - fiscal years "025" (2025) and "026" (2026), both with series "EX", not engaged;
//   - the movements, half in each year, numbered 1.. per year in date order, with usable
//     accounts of ordinary ledgers as debit and credit and (four in five) a bank account;
//     numeratori hold the last number of each year;
//   - on request, one more ledger "99" of as many accounts as a ledger holds (codes "00000"
//     upward, up to 100,000), with the same kind of descriptions and unusable accounts, that
//     no movement uses: the largest ledger a search may have to answer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace pandexd::strumenti {

struct OpzioniGeneratore {
    std::filesystem::path cartellaDati;
    std::string archivio;          // empty: pandexd.sqlite in cartellaDati; else a postgresql:// URI
    std::string passwordArchivio;  // empty: libpq's own (PGPASSFILE, ~/.pgpass)
    std::int64_t conti = 1000;
    std::int64_t movimenti = 10000;
    std::int64_t contiMastroGrande = 0;  // accounts of ledger "99"; 0: no such ledger
    std::uint64_t seme = 1;
    std::string azienda = "504";
    bool sovrascrivi = false;  // remove an existing store first; otherwise one is an error
};

struct EsitoGeneratore {
    std::int64_t conti = 0;
    std::int64_t movimenti = 0;
    double secondi = 0;
};

// Throws std::runtime_error (or ErroreMagazzino) with an Italian text.
EsitoGeneratore Genera(const OpzioniGeneratore& opzioni);

// The fixed names the generator uses, for tests and benchmarks that query its store.
inline constexpr const char* SerieGenerata = "EX";
inline constexpr const char* MastroBancaGenerato = "11";
inline constexpr int MastriGenerati = 10;  // not counting ledger "99"
inline constexpr const char* MastroGrandeGenerato = "99";
inline constexpr std::int64_t MassimoContiMastroGrande = 100000;

}  // namespace pandexd::strumenti
