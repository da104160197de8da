// What a reply may cost once parsed. Private to the library.
#pragma once

#include <cstdint>
#include <string_view>

namespace pandex {

// The number of nodes the reply parser builds from `testo` (elements, texts, CDATA sections,
// comments, processing instructions, attributes), read without building any: exact for a
// well-formed document, and for any other an upper bound of what is built before the error
// is found. Stops counting once past `limite`, returning a number above it.
std::uint64_t ContaNodiXml(std::string_view testo, std::uint64_t limite);

}  // namespace pandex
