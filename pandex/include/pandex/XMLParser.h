// The one interface every reply class implements: the host access library hands it the
// reply's top element once the whole reply has arrived and parsed.
#pragma once

#include "pandex/Esporta.h"
#include "pandex/Nodo.h"

namespace pandex {

class PANDEX_API XMLParser {
public:
    virtual ~XMLParser() = default;
    virtual void Parse(const Nodo& nodo) = 0;
};

}  // namespace pandex
