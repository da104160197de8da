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

// For a bulk load in one transaction (the generator): the journal's insert and update
// triggers off until RiprendiGiornalePostgresql, inside the caller's transaction, so no other
// session ever sees them off (the tables stay locked until it ends). The caller gives every
// row its seq and sets sequenze itself. The triggers update the company's one sequenze row
// per change, and a transaction keeps every version of that row until it ends: n changes in
// one transaction cost about n squared (100,000 rows, a minute; 200,000, six).
void SospendiGiornalePostgresql(Connessione& connessione);
void RiprendiGiornalePostgresql(Connessione& connessione);

// The version recorded in storia_schema (0 for an empty database).
int VersioneSchemaPostgresql(Connessione& connessione);

}  // namespace pandexd
