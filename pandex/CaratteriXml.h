// The characters of XML's syntax that the reply's scanners test: the reply limits' count and
// the event reader read names and blanks the same way.
#pragma once

namespace pandex::xml {

inline bool Spazio(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The characters a name may begin with, and those it may go on with.
inline bool InizioNome(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || u >= 0x80;
}
inline bool CarattereNome(char c) { return InizioNome(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

}  // namespace pandex::xml
