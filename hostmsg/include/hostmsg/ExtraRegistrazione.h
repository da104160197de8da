// Registering a new movement: the host chooses series, number and year.
#pragma once

#include <string>

#include <pandex/XMLParser.h>

namespace zefa {

class XMLRegistrazione : public pandex::XMLParser {
public:
    std::string Serie;
    std::string Numero;
    std::string Esercizio;
    std::string Messaggio;
    // Why the host refused, when it says so (a reply without MESSAGGIO).
    std::string Motivo;
    void Parse(const pandex::Nodo& nodo) override;
};

// Sends the session's movement. Returns the host's confirmation, or "error" after its message.
std::string ExtraRegistrazione();

}  // namespace zefa
