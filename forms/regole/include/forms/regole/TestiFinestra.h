// The entry window's messages, word for word as its users know them, in one table.
#pragma once

namespace zefa::testi {

// The ten confirmation checks, in their order.
inline constexpr const char* ScegliCausale = "Scegli una causale";
inline constexpr const char* ContoDareObbligatorio = "Conto Dare obbligatorio.";
inline constexpr const char* ContoAvereObbligatorio = "Conto Avere obbligatorio.";
inline constexpr const char* CodiceDareErrato = "Codice Dare Errato";
inline constexpr const char* CodiceAvereErrato = "Codice Avere Errato";
inline constexpr const char* CodiceBancaErrato = "Codice Banca Errato";
inline constexpr const char* DescrizioneObbligatoria = "Descrizione obbligatoria.";
inline constexpr const char* ScadenzaObbligatoria = "Scadenza obbligatoria.";
inline constexpr const char* ImportoObbligatorio = "Importo obbligatorio.";
inline constexpr const char* ImportoErrato = "Importo errato.";

// A refused account code as the field is left (the bank's differs from its check above).
inline constexpr const char* ContoBancaErrato = "Conto Banca Errato";

// The date check; a second line follows a lone CR.
inline constexpr const char* DataErrata = "Data errata: ";
inline constexpr const char* MeseErrato = "Mese errato: ";
inline constexpr const char* NonBisestile = "L'anno non è bisestile ";
inline constexpr const char* AnnoTroppoVecchio = "L'anno è inferiore a 1985 ";

}  // namespace zefa::testi
