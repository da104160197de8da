// The versioned schema of the host store on PostgreSQL: the same tables, columns, meaning and
// version numbers as on SQLite (store/Migrazioni.h), in PostgreSQL's own SQL.
#pragma once

#include <span>

#include "store/Migrazioni.h"

namespace pandexd {

class Connessione;

// Every step in version order, from 1; the last one's version equals VersioneAttuale().
std::span<const Migrazione> MigrazioniPostgresql();

// Brings the database up to `versioneFinale` (all steps by default) in one transaction,
// under an advisory lock, so that two hosts starting at once do not both migrate. Throws
// ErroreMagazzino when the database was made by a newer host or is not UTF-8.
void ApplicaMigrazioniPostgresql(Connessione& connessione);
void ApplicaMigrazioniPostgresql(Connessione& connessione, int versioneFinale);

// Drops every table and function of the store (under the same lock): an empty database.
void EliminaSchemaPostgresql(Connessione& connessione);

// The version recorded in storia_schema (0 for an empty database).
int VersioneSchemaPostgresql(Connessione& connessione);

}  // namespace pandexd
