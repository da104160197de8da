// The replication reply: the host folder that holds the export files, or the host's reason
// for giving none.
#pragma once

#include <pandex/XMLParser.h>
#include <string>

namespace zefa {

class XMLDB2CON : public pandex::XMLParser {
public:
    std::string MsgDirectory;
    // Why the host named no folder (MESSAGGIO of a refusal), when it says so.
    std::string Messaggio;
    void Parse(const pandex::Nodo& nodo) override;
};

}  // namespace zefa
