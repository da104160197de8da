// The one interface every reply class implements: the host access library hands it the
// reply's top element once the whole reply has arrived and parsed.
#pragma once

#include <cstddef>
#include <string_view>

#include "pandex/Esporta.h"
#include "pandex/Nodo.h"

namespace pandex {

class PANDEX_API XMLParser {
public:
    virtual ~XMLParser() = default;
    virtual void Parse(const Nodo& nodo) = 0;
};

// What a reply class implements beside XMLParser to be read without the parsed document, so
// that a reply of many rows costs little more than its bytes: the library then scans the
// reply once and hands the class its elements and texts in document order. Only a plain
// document is read this way (elements without attributes, texts with the predefined and
// numeric character references, an XML declaration first): a reply with anything else, or
// one that is not well-formed, is dropped by AnnullaEventi and read through Parse as usual,
// with the same checks and the same messages. Either way the class's content changes only
// when the whole reply was good: ConfermaEventi, or Parse.
class PANDEX_API XMLEventi {
public:
    // Before the first event. dimensione: the document's bytes, a bound of all its text.
    virtual void IniziaEventi(std::size_t dimensione) = 0;
    virtual void ApreElemento(std::string_view nome) = 0;
    // One text node whole, as Nodo::Valore would give it: references resolved, line ends as
    // line feeds; a text of blanks only when it is its element's only child.
    virtual void Testo(std::string_view testo) = 0;
    virtual void ChiudeElemento() = 0;
    // The whole document has been read: what the events built becomes the reply's content.
    virtual void ConfermaEventi() = 0;
    // The reply is read through Parse instead: whatever the events built is dropped.
    virtual void AnnullaEventi() = 0;

protected:
    ~XMLEventi() = default;
};

}  // namespace pandex
