// How the five export files map onto the replica's tables: one table per file, named as the
// file, one column per field, named as the field. Files whose rows carry no company get an
// Azienda column filled from the root, so that every table is replaced per company.
//
// Unquoted names: SQLite keeps them as written, PostgreSQL folds them to lower case, and
// unquoted queries find them on both.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace caricatoredb2 {

enum class TipoCampo {
    Testo,        // any text, the empty text kept as ''
    TestoONullo,  // a code or date that may be empty: empty is NULL
    Intero,       // decimal integer
    Centesimi,    // an amount in hundredths in the file, an exact decimal in the table
};

// The amounts' column: hundredths in the file, value/100 exactly in the table, up to the
// 15 digits NUMERIC(15,2) holds.
inline constexpr const char* TipoSqlImporto = "NUMERIC(15,2)";
inline constexpr std::int64_t CentesimiMassimi = 999'999'999'999'999;

struct Campo {
    std::string_view nome;
    TipoCampo tipo;
};

struct DefinizioneFile {
    std::string_view file;                 // ContiContabili.xml
    std::string_view radice;               // ContiContabili
    std::string_view riga;                 // Conto
    std::string_view tabella;              // ContiContabili
    bool aziendaDallaRadice;               // the rows have no Azienda field
    std::vector<Campo> campi;              // in the file's order
    std::vector<std::string_view> chiave;  // columns of the primary key, Azienda included
    // The fields of a <Rimosso> row of a changes export (its key; a missing Azienda is the
    // root's); empty: the file has none.
    std::vector<std::string_view> chiaveRimosso;
    // The table whose rows go with this table's, found by the same key columns: an event's
    // lines. Empty: none.
    std::string_view dipendente;
    // A changes export carries it whole (the fixed list of causals): replaced, not merged.
    bool sempreCompleto = false;

    // Column i of the table is Azienda (when taken from the root) and then the fields.
    std::vector<std::string_view> Colonne() const;
    std::string Ddl() const;
    std::string Insert() const;
    // Position of the Azienda field among the fields, or -1.
    int IndiceAzienda() const;
    // Position of the field among the fields, or -1.
    int Indice(std::string_view campo) const;
    bool InChiaveRimosso(std::size_t campo) const;
};

// In the order the files are read and loaded.
const std::array<DefinizioneFile, 5>& Definizioni();

// The loader's own table: for each company, the instant of the last export loaded
// (Azienda TEXT primary key, Istante TEXT, "yyyy-mm-ddThh:mm:ssZ", which sorts as text),
// the store it came from (Archivio TEXT), the sequence it brought the replica to
// (Sequenza BIGINT) and the point of the store's history the export named (Punto TEXT);
// those are NULL for a store that gives none, for rows of a loader that kept none and for a
// position forgotten on purpose. UltimaCompleta TEXT: when the last complete export was
// loaded, by the loader's clock.
inline constexpr std::string_view TabellaEsportazioni = "EsportazioniCaricate";
std::string DdlEsportazioni();

// The identity of a registration in EventiContabili and MovimentiContabili.
inline constexpr std::string_view TabellaEventi = "EventiContabili";
inline constexpr std::string_view TabellaMovimenti = "MovimentiContabili";

}  // namespace caricatoredb2
