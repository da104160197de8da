// The two replies that carry lists: the ledger table ("EXTRAMASTRI") and the account table
// ("EXTRARICERCACONTO"). Each table holds its rows in an ordered collection, indexed from 1,
// in the reply's document order.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <pandex/XMLParser.h>

#include <common/Errori.h>

namespace zefa {

// An ordered collection that owns its items: 1-based index, count and append. The count is
// a size, not a 16-bit counter: a table of 100,000 rows is read whole.
template <class T>
class Collezione {
public:
    std::size_t Count() const { return elementi_.size(); }
    // Item i, 1 <= i <= Count(); any other index is error 9, as for a collection.
    const T& Item(std::size_t indice) const {
        if (indice < 1 || indice > elementi_.size()) throw ErroreZefa(errori::IndiceFuoriIntervallo);
        return elementi_[indice - 1];
    }
    T& Add() { return elementi_.emplace_back(); }
    // Room for n more items, so that a long reply is read without moving its rows around.
    void Riserva(std::size_t n) { elementi_.reserve(elementi_.size() + n); }

    auto begin() const { return elementi_.begin(); }
    auto end() const { return elementi_.end(); }

private:
    std::vector<T> elementi_;
};

class XMLMastro : public pandex::XMLParser {
public:
    std::string CodiceMastro;
    std::string DescrizioneMastro;
    void Parse(const pandex::Nodo& nodo) override;
};

class XMLTabMastri : public pandex::XMLParser {
public:
    Collezione<XMLMastro> TabellaMastri;
    std::string Messaggio;
    void Parse(const pandex::Nodo& nodo) override;
};

class XMLCodice : public pandex::XMLParser {
public:
    std::string CodiceMastro;
    std::string CodiceConto;
    std::string DescrizioneConto;
    void Parse(const pandex::Nodo& nodo) override;
};

class XMLTabCodici : public pandex::XMLParser {
public:
    Collezione<XMLCodice> TabellaCodici;
    std::string Messaggio;
    void Parse(const pandex::Nodo& nodo) override;
};

}  // namespace zefa
