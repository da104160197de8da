// Reading the parameter string of a call.
#pragma once

#include <string>
#include <vector>

namespace zefa {

struct ParametriDB2 {
    std::string DB2Source;
    std::string DB2User;
    std::string DB2Pass;
    std::string DB2Schema;
};

// Splits at every single space: adjacent spaces give empty tokens, nothing is trimmed.
std::vector<std::string> DividiParametri(const std::string& parametri);

// Fills the parameter fields of this thread's Sessione and warns for each missing one.
// An option that needs a value as the last token raises ErroreZefa(9).
void LeggiParametri(const std::string& parametri);

ParametriDB2 LeggiParametriDB2(const std::string& parametri);

// The -T selector in upper case, "" when absent; a trailing -T raises ErroreZefa(9).
std::string SelettoreTest(const std::string& parametri);

}  // namespace zefa
