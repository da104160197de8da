// The replica's figures: per company and table, the rows it holds, kept in the loader's table
// ConteggiReplica by the loader as it applies an export (and on PostgreSQL by statement
// triggers of the loader's own, which recount a table after another program's statement
// between loads; the loader's transaction sets ImpostazioneCaricamento, which they leave to
// it), and compared, inside the load's transaction, with what the export says the host's
// store holds for the company (the roots' "righe"). A load after which they would differ is rolled back: the replica is
// not aligned with the store, and a complete export puts it right. The recount (Verifica) finds a replica that another
// program changed since.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "Tabelle.h"
#include "odbc/Odbc.h"

namespace caricatoredb2 {

// Per table, in the order of Definizioni().
using Righe = std::array<long long, 5>;

inline constexpr std::string_view TabellaConteggi = "ConteggiReplica";
inline constexpr const char* ImpostazioneCaricamento = "caricatoredb2.caricamento";
std::string DdlConteggi();
// PostgreSQL: the triggers above, made when missing. Inside the load's transaction.
void PreparaTriggerConteggi(odbc::Connessione& c);

// What the loader's table says, or nothing for a company it has no figures of (a replica of
// an earlier loader, or one just forgotten): the rows now (Righe, which the triggers follow),
// or those the last load left, equal to the store's then (RigheCaricate, which nothing else
// changes).
std::optional<Righe> LeggiConteggi(odbc::Connessione& c, const std::string& azienda, bool caricate = false);
void ScriviConteggi(odbc::Connessione& c, const std::string& azienda, const Righe& righe);
void CancellaConteggi(odbc::Connessione& c, const std::string& azienda);
// n rows of the company's table taken out by the loader itself, outside a load.
void TogliRighe(odbc::Connessione& c, const std::string& azienda, std::string_view tabella, long long n);
// The company's rows, counted in the tables.
Righe ContaRighe(odbc::Connessione& c, const std::string& azienda);

// The figure a root gives, or nothing when it gives none or not a count. Throws
// ErroreCaricamento for a value that is not a count.
std::optional<long long> RigheAttese(const std::string& attributo, std::string_view file);

// Throws ErroreCaricamento (code NonAllineata for a changes export, Fallito for a complete
// one, whose rows and figures disagree by themselves) naming the first table that differs.
void ControllaConteggi(const std::string& azienda, const Righe& replica,
                       const std::array<std::optional<long long>, 5>& attese, bool modifiche);

}  // namespace caricatoredb2
