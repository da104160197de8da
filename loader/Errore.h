#pragma once

#include <stdexcept>

namespace caricatoredb2 {

// A failure of the loader with its Italian description (never a password).
class ErroreCaricamento : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace caricatoredb2
