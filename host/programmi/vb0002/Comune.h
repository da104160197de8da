// What the VB0002 message handlers share: reply shapes, look-ups of companies, accounts and
// fiscal years, and the checks of a movement's fields in the forms the window sends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "programmi/Programma.h"

namespace pandexd {
class Connessione;
}

namespace pandexd::vb0002 {

// <RISPOSTA><TIPOMESSAGGIO>tipo</TIPOMESSAGGIO><MESSAGGIO>messaggio</MESSAGGIO></RISPOSTA>
RispostaProgramma Esito(std::string_view tipo, std::string_view messaggio);

// A refused table request: the refusal with an empty table element, so MESSAGGIO is always
// there and the window never mistakes a refusal for a lost reply.
RispostaProgramma RifiutoTabella(std::string_view messaggio, const char* elementoTabella);

// A value quoted in a message: itself when short printable ASCII, otherwise nothing
// useful ("(valore non valido)"), so that messages never carry megabytes or odd bytes.
std::string Citazione(std::string_view valore);

bool AziendaEsiste(Connessione& db, std::string_view azienda);
std::string MessaggioAziendaInesistente(std::string_view azienda);

struct InfoConto {
    bool trovato = false;
    bool utilizzabile = false;
    bool banca = false;  // its ledger is a bank ledger
    std::string descrizione;
};
// Account code of 7 characters: ledger (2) + account (5). Anything else is not found.
InfoConto CercaConto(Connessione& db, std::string_view azienda, std::string_view codice);

struct Esercizio {
    std::string codice;
    std::string inizio, fine;  // yyyymmdd
};
std::optional<Esercizio> EsercizioDellaData(Connessione& db, std::string_view azienda, std::string_view data);

struct ImpostazioneSerie {
    std::string serie;  // empty: no series set
    bool impegnata = false;
    std::int64_t primoNumero = 1;
};
std::optional<ImpostazioneSerie> SerieDellEsercizio(Connessione& db, std::string_view azienda,
                                                    std::string_view esercizio);

// Hands out the next number of (azienda, serie, esercizio) inside the caller's write
// transaction; the counter never goes back, so numbers are never given twice.
std::int64_t ProssimoNumero(Connessione& db, std::string_view azienda, std::string_view serie,
                            std::string_view esercizio, std::int64_t primoNumero);

// Eight-digit host date yyyymmdd that is a real calendar day in 1951-2050 (the years the
// six-digit form of the replies can express).
bool DataValida(std::string_view data);
// dd/mm/yyyy of a valid yyyymmdd, for messages.
std::string DataLeggibile(std::string_view data);

// Integer and decimal parts as the window splits an amount; hundredths, or the reason of
// the refusal.
struct Importo {
    std::int64_t centesimi = 0;
    std::string errore;
};
Importo LeggiImporto(std::string_view intero, std::string_view decimali);

// The fields common to a registration and a modification, as received.
struct CampiMovimento {
    std::string_view data, causale, contoDare, contoAvere, descrizione, contoBanca, scadenza, intero, decimali;
};
// The same fields checked and in store form (the description with its commas back).
struct Movimento {
    std::string data, causale, contoDare, contoAvere, descrizione, contoBanca, scadenza;
    std::int64_t importo = 0;
    Esercizio esercizio;
};

// Checks every field and finds the fiscal year of the date. Returns the Italian reason of the
// first refusal, or nothing and fills `esito`.
std::optional<std::string> ConvalidaMovimento(Connessione& db, std::string_view azienda, const CampiMovimento& campi,
                                              Movimento& esito);

// A description as the user typed it: the component sends every comma as '@', so each '@'
// becomes ',' again before the host stores it.
std::string RipristinaVirgole(std::string_view descrizione);

// Text the host may store and send back: valid UTF-8 without control characters.
bool TestoAmmesso(std::string_view testo);
std::size_t ContaCaratteri(std::string_view utf8);
// The smallest text above every text that begins with `prefisso` (UTF-8, in byte order: its
// last character raised by one code point), for a range on PostgreSQL, where text holds no
// 0xFF byte. Empty when there is none (an empty prefix).
std::string FinePrefisso(std::string_view prefisso);
// A phrase of the full-text syntax: the text itself, whatever characters it has.
std::string Frase(std::string_view testo);

// Parses a registration number ("40001"); nothing for anything but 1 to 9 digits.
std::optional<std::int64_t> LeggiNumero(std::string_view testo);

inline constexpr std::size_t LunghezzaDescrizione = 60;

}  // namespace pandexd::vb0002

namespace pandexd::vb0002 {

struct Identita {
    std::string serie;
    std::string esercizio;
    std::int64_t numero = 0;
};

// Adds the change to the modification scratch state, in the caller's write transaction.
void AnnotaModifica(Connessione& db, std::string_view azienda, std::string_view operazione, std::int64_t idMovimento,
                    const Identita& dopo, const Identita& prima);

// Periodicity and months as the window produces them: "M" with up to two digits, otherwise
// "2"/"2", "3"/"3", "4"/"4", "6"/"6", "A"/"0". Returns the reason of a refusal.
std::optional<std::string> ConvalidaPeriodicita(std::string_view periodicita, std::string_view mesi);

}  // namespace pandexd::vb0002
