// Diagnostics of a handle turned into one Italian error text.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>

#include "odbc/Odbc.h"

namespace odbc::dettaglio {

// Throws Errore for a failed return code (SQL_ERROR, SQL_INVALID_HANDLE, ...); returns for
// SQL_SUCCESS, SQL_SUCCESS_WITH_INFO and SQL_NO_DATA.
void Verifica(SQLRETURN esito, SQLSMALLINT tipo, SQLHANDLE handle, const char* contesto, const Segreti& segreti);

[[noreturn]] void Solleva(SQLSMALLINT tipo, SQLHANDLE handle, const char* contesto, const Segreti& segreti);

inline bool Riuscito(SQLRETURN esito) { return esito == SQL_SUCCESS || esito == SQL_SUCCESS_WITH_INFO; }

}  // namespace odbc::dettaglio
