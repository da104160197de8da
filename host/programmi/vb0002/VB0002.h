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

// The account searches, within one ledger, by account code. Each answer has a plan that
// reads the ledger's slice of the primary key, in the answer's order, and one that reads only
// the matches and sorts them; the matches are counted first (below) to choose.
// "Begins with" (parameters: azienda, mastro, testo, testo + 0xFF, limite): a range on the
// upper-cased descriptions of the ledger, read in the index, or tested on each row of the
// walk (the unary + keeps the description index out of it).
inline constexpr const char* SqlRicercaIniziale =
    "SELECT codice_conto, descrizione FROM conti INDEXED BY conti_per_descrizione"
    " WHERE azienda = ? AND codice_mastro = ? AND descrizione_maiuscola >= ?"
    " AND descrizione_maiuscola < ? AND utilizzabile = 1"
    " ORDER BY codice_conto LIMIT ?";
inline constexpr const char* SqlRicercaInizialeInOrdine =
    "SELECT codice_conto, descrizione FROM conti"
    " WHERE azienda = ? AND codice_mastro = ? AND +descrizione_maiuscola >= ?"
    " AND +descrizione_maiuscola < ? AND utilizzabile = 1"
    " ORDER BY codice_conto LIMIT ?";
// "Contains" (parameters: azienda, mastro, testo, limite): the walk of the ledger's slice.
inline constexpr const char* SqlRicercaInterna =
    "SELECT codice_conto, descrizione FROM conti"
    " WHERE azienda = ? AND codice_mastro = ? AND instr(descrizione_maiuscola, ?) > 0"
    " AND utilizzabile = 1 ORDER BY codice_conto LIMIT ?";
// "Contains" driven by the trigram index (?1 azienda, ?2 mastro, ?3 testo, ?4 the phrase of
// the text without accents, ?5 limite). The index holds the descriptions without accents, so
// it finds a superset (the text's letters with any accents); the instr on the upper-cased
// description keeps exactly the rows of the walk. A row whose writer left the text without
// accents empty (its default) is not in the index: those rows are read apart.
inline constexpr const char* SqlRicercaInternaTrigrammi =
    "SELECT codice_conto, descrizione FROM ("
    "SELECT c.codice_conto, c.descrizione FROM conti_trigrammi t CROSS JOIN conti c"
    " ON c.azienda = t.azienda AND c.codice_mastro = t.codice_mastro AND c.codice_conto = t.codice_conto"
    " WHERE conti_trigrammi MATCH ?4 AND t.azienda = ?1 AND t.codice_mastro = ?2 AND c.utilizzabile = 1"
    " AND instr(c.descrizione_maiuscola, ?3) > 0"
    " UNION ALL SELECT codice_conto, descrizione FROM conti INDEXED BY conti_per_normalizzata"
    " WHERE azienda = ?1 AND utilizzabile = 1 AND descrizione_normalizzata = '' AND codice_mastro = ?2"
    " AND instr(descrizione_maiuscola, ?3) > 0"
    ") ORDER BY codice_conto LIMIT ?5";
// What that query reads: the trigram matches and the rows without the text (?1 the phrase,
// ?2 azienda, ?3 the limit of each count).
inline constexpr const char* SqlContaRicercaTrigrammi =
    "SELECT (SELECT count(*) FROM (SELECT 1 FROM conti_trigrammi WHERE conti_trigrammi MATCH ?1 LIMIT ?3))"
    " + (SELECT count(*) FROM (SELECT 1 FROM conti INDEXED BY conti_per_normalizzata"
    " WHERE azienda = ?2 AND utilizzabile = 1 AND descrizione_normalizzata = '' LIMIT ?3))";
// The counts that choose, each stopping at its LIMIT: the description index's entries in the
// range (parameters as SqlRicercaIniziale), the ledger's accounts (azienda, mastro, limite).
inline constexpr const char* SqlContaRicercaIniziale =
    "SELECT count(*) FROM (SELECT 1 FROM conti INDEXED BY conti_per_descrizione"
    " WHERE azienda = ? AND codice_mastro = ? AND descrizione_maiuscola >= ? AND descrizione_maiuscola < ? LIMIT ?)";
inline constexpr const char* SqlContaContiMastro =
    "SELECT count(*) FROM (SELECT 1 FROM conti WHERE azienda = ? AND codice_mastro = ? LIMIT ?)";
// Reading one match through an index and sorting it costs about as much as walking this many
// rows of the ledger.
inline constexpr std::int64_t CostoRelativoIndice = 16;
// Above this many matches, the walk, without counting the ledger.
inline constexpr std::int64_t MassimoRicercaIndice = 4096;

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
