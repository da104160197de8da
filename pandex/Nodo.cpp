/*
 * Reads names, text and children from the pugixml node on each call, storing no copy; a null node
 * gives empty results.
 */
#include "pandex/Nodo.h"

namespace pandex {

std::string Nodo::NomeNodo() const {
    if (nodo_.type() != pugi::node_element) return {};
    return nodo_.name();
}

std::string Nodo::Valore() const {
    if (!nodo_) return {};
    switch (nodo_.type()) {
        case pugi::node_element:
        // Only elements and documents gather text from below; other kinds return their own value.
        case pugi::node_document: break;
        default: return nodo_.value();
    }
    // Walks the subtree through parent/sibling links instead of recursing, so that however
    // deep a reply nests it cannot exhaust the stack.
    std::string valore;
    pugi::xml_node corrente = nodo_.first_child();
    while (corrente) {
        const auto tipo = corrente.type();
        // Comments and instructions add nothing: <a>1<!--x--><b>2</b></a> gives "12".
        if (tipo == pugi::node_pcdata || tipo == pugi::node_cdata) valore += corrente.value();
        if (corrente.first_child()) {
            corrente = corrente.first_child();
            continue;
        }
        while (corrente != nodo_ && !corrente.next_sibling()) corrente = corrente.parent();
        // Climbing back to the starting node means its subtree is finished; going on would read
        // its siblings.
        if (corrente == nodo_) break;
        corrente = corrente.next_sibling();
    }
    return valore;
}

std::vector<Nodo> Nodo::Figli() const {
    std::vector<Nodo> figli;
    for (pugi::xml_node figlio = nodo_.first_child(); figlio; figlio = figlio.next_sibling())
        figli.emplace_back(figlio);
    return figli;
}

}  // namespace pandex
