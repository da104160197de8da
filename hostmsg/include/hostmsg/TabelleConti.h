// The two replies that carry lists: the ledger table ("EXTRAMASTRI") and the account table
// ("EXTRARICERCACONTO"). Each table holds its rows in an ordered collection, indexed from 1,
// in the reply's document order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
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

// One account of the account table, as its texts: valid while the table that gave it lives
// and is not changed.
struct ContoTrovato {
    std::string_view CodiceMastro;
    std::string_view CodiceConto;
    std::string_view DescrizioneConto;
};

// The account table's rows, held compactly: every text in one buffer and a small record a
// row, so that a reply of 100,000 rows costs less than its own bytes. Indexed from 1 as a
// collection (Item), from 0 for the list that shows it (Riga).
class TabellaConti {
public:
    std::size_t Count() const { return righe_.size(); }
    // Row i, 1 <= i <= Count(); any other index is error 9, as for a collection.
    ContoTrovato Item(std::size_t indice) const {
        if (indice < 1 || indice > righe_.size()) throw ErroreZefa(errori::IndiceFuoriIntervallo);
        return Riga(indice - 1);
    }
    ContoTrovato Riga(std::size_t i) const {
        const Voce& v = righe_[i];
        const std::string_view t(testi_);
        return {t.substr(v.inizio, v.mastro), t.substr(v.inizio + v.mastro, v.conto),
                t.substr(v.inizio + v.mastro + v.conto, v.descrizione)};
    }
    void Aggiungi(std::string_view mastro, std::string_view conto, std::string_view descrizione);
    // Room for about `byte` bytes of text, so that a long reply's texts are never moved.
    void RiservaTesti(std::size_t byte) { testi_.reserve(byte); }
    // The rows of `altra` after these.
    void Accoda(TabellaConti&& altra);

    class Iteratore {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ContoTrovato;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = ContoTrovato;
        Iteratore(const TabellaConti* tabella, std::size_t i) : tabella_(tabella), i_(i) {}
        ContoTrovato operator*() const { return tabella_->Riga(i_); }
        Iteratore& operator++() {
            ++i_;
            return *this;
        }
        bool operator==(const Iteratore& altro) const { return i_ == altro.i_; }
        bool operator!=(const Iteratore& altro) const { return i_ != altro.i_; }

    private:
        const TabellaConti* tabella_;
        std::size_t i_;
    };
    Iteratore begin() const { return {this, 0}; }
    Iteratore end() const { return {this, righe_.size()}; }

private:
    struct Voce {
        std::size_t inizio;  // of the ledger code in testi_; the account code and the description follow it
        std::uint32_t mastro, conto, descrizione;
    };
    std::string testi_;
    std::vector<Voce> righe_;
};

// The account search's reply. Read as events from a plain reply, without its parsed document;
// otherwise through Parse, with the same rows and message either way.
class XMLTabCodici : public pandex::XMLParser, public pandex::XMLEventi {
public:
    TabellaConti TabellaCodici;
    std::string Messaggio;
    void Parse(const pandex::Nodo& nodo) override;

    void IniziaEventi(std::size_t dimensione) override;
    void ApreElemento(std::string_view nome) override;
    void Testo(std::string_view testo) override;
    void ChiudeElemento() override;
    void ConfermaEventi() override;
    void AnnullaEventi() override;

private:
    // What the events have read so far, made the reply's content only at the end.
    struct Lettura {
        TabellaConti tabella;
        std::string messaggio;
        bool conMessaggio = false;
        int profondita = 0;  // of the innermost open element; the root is 1
        enum class Dove { Altrove, Messaggio, Tabella } dove = Dove::Altrove;
        bool inRiga = false;
        std::string* campo = nullptr;  // the row's field being read, if any
        std::string campi[3];          // the row's ledger code, account code, description
    };
    std::unique_ptr<Lettura> lettura_;
};

}  // namespace zefa
