// A random name part for test objects (databases, users): lower-case letters and digits.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace zefa::test {

inline std::string Casuale(std::size_t n) {
    static constexpr char cifre[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device rd;
    std::uniform_int_distribution<std::size_t> d(0, sizeof cifre - 2);
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += cifre[d(rd)];
    return s;
}

}  // namespace zefa::test
