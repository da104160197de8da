// The replica's tables made and brought up to date inside the load's transaction: created
// when missing, the loader's own table given the position's columns, and the amounts of a
// replica made by an earlier loader (hundredths in an integer) turned into exact decimals.
#pragma once

#include <optional>
#include <string>

#include "odbc/Odbc.h"

namespace caricatoredb2 {

enum class Dbms { SQLite, PostgreSQL, Altro };

Dbms RiconosciDbms(odbc::Connessione& c);

// The declared type of a column, in lower case ("bigint", "numeric(15,2)"); nullopt when the
// table or the column is not there. Never fails a PostgreSQL transaction for a missing table.
std::optional<std::string> TipoColonna(odbc::Connessione& c, Dbms dbms, const std::string& tabella,
                                       const std::string& colonna);

void PreparaTabelle(odbc::Connessione& c, Dbms dbms);

}  // namespace caricatoredb2
