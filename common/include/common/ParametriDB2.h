// The four database parameters of a call, read for the database write test.
#pragma once

#include <string>

namespace zefa {

struct ParametriDB2 {
    std::string DB2Source;
    std::string DB2User;
    std::string DB2Pass;
    std::string DB2Schema;
};

}  // namespace zefa
