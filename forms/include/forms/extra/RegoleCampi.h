// The entry window's field rules as the window uses them: the plain rules of forms/regole,
// with the box for a refused date and the host for an account.
#pragma once

#include <string>

#include <common/Marcatori.h>
#include <forms/regole/Regole.h>

namespace zefa {

// Reads a typed date and returns it as dd/MM/yyyy. A text that is no usable date is reported
// with MostraErrore and gives a single space. A date without year stands for one in the
// current year (annoCorrente, for the overload that takes it).
std::string ControllaData(const std::string& testo);
std::string ControllaData(const std::string& testo, int annoCorrente);

// The account's description from the host, or marcatori::ContoErrato. Only a
// seven-character code of digits (blanks allowed) reaches the host, exactly as typed.
std::string ControllaConto(const std::string& codice, const std::string& tipo);

using regole::ControllaNumero;

}  // namespace zefa
