// Well-formedness as a strict XML 1.0 parser sees it (expat): unlike the DOM used to read
// values, it refuses characters XML cannot carry and byte sequences that are not UTF-8.
#pragma once

#include <expat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace provadb2con {

// "" when the file is well-formed, otherwise what expat says and where.
inline std::string ErroreXmlRigoroso(const std::filesystem::path& percorso) {
    std::ifstream in(percorso, std::ios::binary);
    if (!in) return "impossibile aprire " + percorso.string();
    XML_Parser parser = XML_ParserCreate(nullptr);
    std::vector<char> blocco(1 << 16);
    std::string errore;
    for (;;) {
        in.read(blocco.data(), static_cast<std::streamsize>(blocco.size()));
        const auto letti = static_cast<int>(in.gcount());
        const bool fine = letti == 0;
        if (XML_Parse(parser, blocco.data(), letti, fine) == XML_STATUS_ERROR) {
            errore = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " alla riga " +
                     std::to_string(XML_GetCurrentLineNumber(parser));
            break;
        }
        if (fine) break;
    }
    XML_ParserFree(parser);
    return errore;
}

}  // namespace provadb2con
