// The replication reply class: MSGDIRECTORY, and MESSAGGIO for a refusal.
#include <hostmsg/XMLDB2CON.h>

#include <hostmsg/Risposte.h>

namespace zefa {

void XMLDB2CON::Parse(const pandex::Nodo& nodo) {
    LeggiCampi(nodo, {{"MSGDIRECTORY", &MsgDirectory}, {"MESSAGGIO", &Messaggio}});
}

}  // namespace zefa
