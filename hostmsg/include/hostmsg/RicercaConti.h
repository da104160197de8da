// The two requests of the account search window: the ledger table and the account search.
#pragma once

#include <string>

namespace zefa {

inline constexpr const char* RicercaIniziale = "INIZIALE";  // names that begin with the text
inline constexpr const char* RicercaInterna = "INTERNA";    // names that contain it

// The message shown when an account search gives no usable reply (the host cuts a list that
// is too long by leaving "MESSAGGIO" out).
inline constexpr const char* ListaCodiciTroppoGrande = "Errore, forse lista codici troppo grande. Raffina la ricerca";

// Asks for the ledger table: all ledgers (tipoMastro "") or the bank ones ("BANCA"). On
// return the session's RispostaMastri holds it, whatever arrived. Returns the reply's
// message; "" (after the box "error") when the reply carries none.
std::string ExtraMastri(const std::string& tipoMastro);

// Asks for the accounts of one ledger whose name begins with (RicercaIniziale) or contains
// (RicercaInterna) the text; the text is sent upper-cased, otherwise as typed. On return the
// session's RispostaCodici holds the account table. Returns the reply's message; "" (after
// the box ListaCodiciTroppoGrande) when the reply carries none.
std::string ExtraRicercaConto(const std::string& codiceMastro, const std::string& testoRicerca,
                              const std::string& tipoRicerca, const std::string& tipoMastro);

}  // namespace zefa
