// A reply parser that keeps everything the top element carried, for tests to look at: its
// name and text, its direct children by upper-cased name (the last one wins, as the
// component reads them) with how many times each name occurred, and one map per row of the
// table children (TABELLA...).
#pragma once

#include <map>
#include <string>
#include <vector>

#include <pandex/XMLParser.h>

namespace zefa::test {

struct RispostaRegistrata : pandex::XMLParser {
    void Parse(const pandex::Nodo& nodo) override;

    bool Ha(const std::string& nome) const { return campi.count(nome) != 0; }
    std::string Campo(const std::string& nome) const;
    std::string operator[](const std::string& nome) const { return Campo(nome); }

    bool ricevuta = false;  // Parse was called
    int chiamate = 0;
    std::string radice;  // the top element's name
    std::string valore;  // and its text
    std::map<std::string, std::string> campi;
    std::map<std::string, int> occorrenze;
    std::vector<std::map<std::string, std::string>> righe;
};

}  // namespace zefa::test
