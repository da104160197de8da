// The host program VB0002: one handler per message type. Each receives the whole array,
// its length already checked (N + 1 elements, last one empty).
#pragma once

#include <cstdint>

#include "programmi/Programma.h"

namespace pandexd::vb0002 {

RispostaProgramma ExtraMastri(const Parametri& p, ContestoProgramma& c);
RispostaProgramma ExtraRicercaConto(const Parametri& p, ContestoProgramma& c);
RispostaProgramma ExtraCompletaConto(const Parametri& p, ContestoProgramma& c);
RispostaProgramma ExtraControllaCodice(const Parametri& p, ContestoProgramma& c);
RispostaProgramma ExtraLeggiModifica(const Parametri& p, ContestoProgramma& c);
RispostaProgramma ExtraScriviModifica(const Parametri& p, ContestoProgramma& c);
RispostaProgramma ExtraRegistrazione(const Parametri& p, ContestoProgramma& c);

// Dispatch on element 1.
RispostaProgramma VB0002(const Parametri& p, ContestoProgramma& c);

// The two account searches (parameters: azienda, mastro, testo [, testo + 0xFF], limite).
// "Begins with" is a range on the upper-cased descriptions of one ledger; "contains" reads
// only that ledger's slice of the primary key.
inline constexpr const char* SqlRicercaIniziale =
    "SELECT codice_conto, descrizione FROM conti INDEXED BY conti_per_descrizione"
    " WHERE azienda = ? AND codice_mastro = ? AND descrizione_maiuscola >= ?"
    " AND descrizione_maiuscola < ? AND utilizzabile = 1"
    " ORDER BY codice_conto LIMIT ?";
inline constexpr const char* SqlRicercaInterna =
    "SELECT codice_conto, descrizione FROM conti"
    " WHERE azienda = ? AND codice_mastro = ? AND instr(descrizione_maiuscola, ?) > 0"
    " AND utilizzabile = 1 ORDER BY codice_conto LIMIT ?";

// The completion's description queries, over every ledger of the company (parameters: ?1
// azienda, ?2 "" or "BANCA", ?3 the upper-cased text without accents, ?4 its bound or its
// phrase, ?5 limit). Each reads conti_per_normalizzata or conti_trigrammi in the order of
// the answer, description then code, and stops at the limit.
#define ZEFA_SOLO_BANCHE \
    " AND (?2 = '' OR codice_mastro IN (SELECT codice FROM mastri WHERE azienda = ?1 AND tipo = 'BANCA'))"
inline constexpr const char* SqlCompletaIniziale =
    "SELECT codice_mastro, codice_conto, descrizione FROM conti INDEXED BY conti_per_normalizzata"
    " WHERE azienda = ?1 AND utilizzabile = 1 AND descrizione_normalizzata >= ?3 AND descrizione_normalizzata < "
    "?4" ZEFA_SOLO_BANCHE " ORDER BY descrizione_normalizzata, codice_mastro, codice_conto LIMIT ?5";
// The two "contains, not at the start" queries (the walk takes no ?4).
// The walk reads only the index (v) and looks the table (c) up for the rows it answers.
inline constexpr const char* SqlCompletaInterna =
    "SELECT c.codice_mastro, c.codice_conto, c.descrizione FROM conti v INDEXED BY conti_per_normalizzata"
    " CROSS JOIN conti c ON c.azienda = v.azienda AND c.codice_mastro = v.codice_mastro"
    " AND c.codice_conto = v.codice_conto"
    " WHERE v.azienda = ?1 AND v.utilizzabile = 1 AND instr(v.descrizione_normalizzata, ?3) > 1"
    " AND (?2 = '' OR v.codice_mastro IN (SELECT codice FROM mastri WHERE azienda = ?1 AND tipo = 'BANCA'))"
    " ORDER BY v.descrizione_normalizzata, v.codice_mastro, v.codice_conto LIMIT ?5";
// Up to how many trigram matches the trigram index answers a text of 3+ characters (it sorts
// them); a more frequent text takes the walk, which then reaches the limit early.
inline constexpr std::int64_t MassimoTrigrammi = 500;
// ?1 the phrase, ?2 MassimoTrigrammi.
inline constexpr const char* SqlContaTrigrammi =
    "SELECT count(*) FROM (SELECT 1 FROM conti_trigrammi WHERE conti_trigrammi MATCH ?1 LIMIT ?2)";
// Driven by the trigram index (CROSS JOIN keeps that order): only the matches are sorted.
inline constexpr const char* SqlCompletaTrigrammi =
    "SELECT c.codice_mastro, c.codice_conto, c.descrizione FROM conti_trigrammi t CROSS JOIN conti c"
    " ON c.azienda = t.azienda AND c.codice_mastro = t.codice_mastro AND c.codice_conto = t.codice_conto"
    " WHERE conti_trigrammi MATCH ?4 AND t.azienda = ?1 AND c.utilizzabile = 1"
    " AND instr(c.descrizione_normalizzata, ?3) > 1"
    " AND (?2 = '' OR c.codice_mastro IN (SELECT codice FROM mastri WHERE azienda = ?1 AND tipo = 'BANCA'))"
    " ORDER BY c.descrizione_normalizzata, c.codice_mastro, c.codice_conto LIMIT ?5";

// The same searches on PostgreSQL: the same rows in the same order (every text column is
// COLLATE "C"). A "begins with" range ends at FinePrefisso() (Comune.h); the variants "SenzaFine"
// serve the prefix that has no end (empty), ?4 then being ''. "Contains" is strpos; there is
// no trigram index, the completion walks conti_per_normalizzata.
inline constexpr const char* SqlRicercaInizialePostgresql =
    "SELECT codice_conto, descrizione FROM conti"
    " WHERE azienda = ?1 AND codice_mastro = ?2 AND descrizione_maiuscola >= ?3"
    " AND descrizione_maiuscola < ?4 AND utilizzabile = 1 ORDER BY codice_conto LIMIT ?5";
inline constexpr const char* SqlRicercaInizialePostgresqlSenzaFine =
    "SELECT codice_conto, descrizione FROM conti"
    " WHERE azienda = ?1 AND codice_mastro = ?2 AND descrizione_maiuscola >= ?3"
    " AND ?4 = '' AND utilizzabile = 1 ORDER BY codice_conto LIMIT ?5";
inline constexpr const char* SqlRicercaInternaPostgresql =
    "SELECT codice_conto, descrizione FROM conti"
    " WHERE azienda = ? AND codice_mastro = ? AND strpos(descrizione_maiuscola, ?) > 0"
    " AND utilizzabile = 1 ORDER BY codice_conto LIMIT ?";
inline constexpr const char* SqlCompletaInizialePostgresql =
    "SELECT codice_mastro, codice_conto, descrizione FROM conti"
    " WHERE azienda = ?1 AND utilizzabile = 1 AND descrizione_normalizzata >= ?3 AND descrizione_normalizzata < "
    "?4" ZEFA_SOLO_BANCHE " ORDER BY descrizione_normalizzata, codice_mastro, codice_conto LIMIT ?5";
inline constexpr const char* SqlCompletaInizialePostgresqlSenzaFine =
    "SELECT codice_mastro, codice_conto, descrizione FROM conti"
    " WHERE azienda = ?1 AND utilizzabile = 1 AND descrizione_normalizzata >= ?3 AND ?4 = ''" ZEFA_SOLO_BANCHE
    " ORDER BY descrizione_normalizzata, codice_mastro, codice_conto LIMIT ?5";
// ?4 is ''.
inline constexpr const char* SqlCompletaInternaPostgresql =
    "SELECT codice_mastro, codice_conto, descrizione FROM conti"
    " WHERE azienda = ?1 AND utilizzabile = 1 AND strpos(descrizione_normalizzata, ?3) > 1 AND ?4 = ''" ZEFA_SOLO_BANCHE
    " ORDER BY descrizione_normalizzata, codice_mastro, codice_conto LIMIT ?5";
#undef ZEFA_SOLO_BANCHE

}  // namespace pandexd::vb0002
