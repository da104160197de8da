// Conversions between the window's forms of dates and amounts and the host's forms.
#pragma once

#include <string>

namespace zefa {

// The host's form of "no date", sent and received.
inline constexpr const char* NessunaData = "00000000";

// dd/mm/yyyy (or d/m/yy) to yyyymmdd; "" and "00000000" give "00000000". Another date without
// two "/" raises ErroreZefa(9): the request that calls it leaves its element empty.
std::string DataPerHost(const std::string& data);

// yymmdd to dd/mm/yyyy (00-50 are 2000-2050, 51-99 are 1951-1999); "" gives "00000000".
std::string DataDaHost(const std::string& data);

// Splits at the first ",", else at the first "."; no separator gives decimals "00"; one
// decimal digit gets a "0" appended.
void SeparaImporto(const std::string& importo, std::string& intero, std::string& decimali);

std::string SostituisciVirgole(const std::string& testo);

// Host amount in hundredths (12345) to the window form (123,45). Fewer than two digits raises
// ErroreZefa(5): the caller leaves its amount unchanged.
std::string ImportoDaHost(const std::string& centesimi);

}  // namespace zefa
