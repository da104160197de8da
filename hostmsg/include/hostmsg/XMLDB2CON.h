// The replication reply: the host folder that holds the export files.
#pragma once

#include <pandex/XMLParser.h>
#include <string>

namespace zefa {

class XMLDB2CON : public pandex::XMLParser {
public:
    std::string MsgDirectory;
    void Parse(const pandex::Nodo& nodo) override;
};

}  // namespace zefa
