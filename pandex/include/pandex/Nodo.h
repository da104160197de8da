// The XML DOM node handed to XMLParser::Parse: a small value type over a pugixml node.
// It is only valid while the document that holds it is alive (during Parse).
#pragma once

#include <pugixml.hpp>

#include "pandex/Esporta.h"
#include <string>
#include <vector>

namespace pandex {

class PANDEX_API Nodo {
public:
    Nodo() = default;
    explicit Nodo(pugi::xml_node nodo) : nodo_(nodo) {}

    // A default-built node, or one taken from nowhere, is null.
    bool Nullo() const { return !nodo_; }
    bool Elemento() const { return nodo_.type() == pugi::node_element; }

    // Element name as written in the document; empty for text, comment and other nodes.
    std::string NomeNodo() const;

    // The typed value as text. Replies declare no data types, so this is the concatenated
    // text of every descendant text and CDATA node, untrimmed.
    std::string Valore() const;

    // Any child node counts: elements, text, CDATA, comments.
    bool HaFigli() const { return static_cast<bool>(nodo_.first_child()); }

    // Child nodes of every kind, in document order.
    std::vector<Nodo> Figli() const;

    pugi::xml_node Grezzo() const { return nodo_; }

private:
    pugi::xml_node nodo_;
};

}  // namespace pandex
