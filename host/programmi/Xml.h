// Writing the XML the host answers with: UTF-8, element names as given (upper case by
// convention), text escaped. Characters XML 1.0 cannot carry (control characters other than
// tab, line feed and carriage return, invalid UTF-8) are written as U+FFFD, so a reply is
// always well-formed whatever the store holds.
//
// The writer appends to a string; a streaming writer (large export files) may hand the
// string's content to its file and clear it between elements.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pandexd {

// Appends testo to uscita, escaped for element content and double-quoted attribute values.
void AggiungiTestoXml(std::string& uscita, std::string_view testo);

class ScrittoreXml {
public:
    // Starts with the XML declaration unless dichiarazione is false.
    explicit ScrittoreXml(std::string& uscita, bool dichiarazione = true);

    ScrittoreXml& Apri(std::string_view nome);
    ScrittoreXml& Chiudi();
    // <nome>testo</nome>
    ScrittoreXml& Elemento(std::string_view nome, std::string_view testo);
    // Closes every element still open.
    void Termina();
    std::size_t Profondita() const { return aperti_.size(); }

private:
    std::string& uscita_;
    std::vector<std::string> aperti_;
};

}  // namespace pandexd
