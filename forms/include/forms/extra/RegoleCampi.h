// The rules behind the entry window's fields, kept apart from the widgets so that they can be
// used and tested on their own: dates, account codes, digits and amounts.
#pragma once

#include <string>

namespace zefa {

// The answer of ControllaConto for a code that is malformed or refused by the host.
inline constexpr const char* ContoErrato = "ERR";

// Reads a typed date and returns it as dd/MM/yyyy. A text that is no usable date is reported
// with MostraErrore and gives a single space. A date without year stands for one in the
// current year (annoCorrente, for the overload that takes it).
std::string ControllaData(const std::string& testo);
std::string ControllaData(const std::string& testo, int annoCorrente);

// The account's description from the host, or ContoErrato. Only a seven-character code of
// digits (blanks allowed) reaches the host, exactly as typed.
std::string ControllaConto(const std::string& codice, const std::string& tipo);

// True when testo is not a valid number. Blanks and control characters are ignored; with
// conSegno a leading "-" or "+" is allowed; with conDecimali "." and "," are allowed and a
// valid non-blank text is rewritten in the amount form (integer part, ",", decimal part).
bool ControllaNumero(std::string& testo, bool conDecimali, bool conSegno);

}  // namespace zefa
