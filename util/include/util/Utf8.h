// UTF-8, one way for the whole tree (component, host access library, reference host), on
// utfcpp. A sequence is valid when it is the shortest form of a Unicode scalar value: no
// overlong forms, no surrogates, nothing beyond U+10FFFF, nothing cut short.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zefa::utf8 {

// The character at byte i: its code point and its length in bytes; lunghezza 0 when the
// bytes there are no valid sequence.
struct Carattere {
    char32_t cp = 0;
    std::size_t lunghezza = 0;
};
Carattere Leggi(std::string_view testo, std::size_t i);

bool Valido(std::string_view testo);

// A character XML 1.0 allows in a document (tab, LF, CR, and from U+0020 on, but U+FFFE and
// U+FFFF).
bool AmmessoInXml(char32_t cp);

// The byte offset of the first invalid sequence, or with ancheXml of the first character XML
// forbids; npos when there is none.
std::size_t PrimoNonValido(std::string_view testo, bool ancheXml);

// Appends the encoding of cp (a Unicode scalar value).
void Aggiungi(std::string& uscita, char32_t cp);

}  // namespace zefa::utf8
