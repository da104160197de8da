// The marker texts results and replies are compared with, exactly (case-sensitive).
#pragma once

namespace zefa::marcatori {

inline constexpr const char* Errore = "error";     // an operation failed
inline constexpr const char* Chiudi = "chiudi";    // the window was closed by the user
inline constexpr const char* Letto = "OK";         // a movement was read; a reply's outcome
inline constexpr const char* DataRifiutata = " ";  // the date check refused the text
inline constexpr const char* ContoErrato = "ERR";  // an account code was refused
inline constexpr const char* Inserimento = "I";    // TipoGestione: insert a movement
inline constexpr const char* Modifica = "M";       // TipoGestione: modify a movement
inline constexpr const char* Banca = "BANCA";      // account type of the bank account

}  // namespace zefa::marcatori
