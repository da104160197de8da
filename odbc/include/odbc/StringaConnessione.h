// The ODBC connection string, built from key/value pairs. Each value is quoted by the ODBC
// rules, so that no value (a password above all) can end its attribute early or add another.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace odbc {

// A value as it may follow "KEY=": as it is when it holds nothing the grammar treats
// specially, otherwise wrapped in braces with every "}" doubled.
std::string ValoreQuotato(std::string_view valore);

// "K1=V1;K2=V2" with every value quoted. Keys are the caller's own constants.
std::string StringaConnessione(const std::vector<std::pair<std::string, std::string>>& coppie);

}  // namespace odbc
