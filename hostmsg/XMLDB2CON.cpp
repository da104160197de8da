// The replication reply class: only MSGDIRECTORY is read.
#include <hostmsg/XMLDB2CON.h>

#include <hostmsg/Risposte.h>

namespace zefa {

void XMLDB2CON::Parse(const pandex::Nodo& nodo) { LeggiCampi(nodo, {{"MSGDIRECTORY", &MsgDirectory}}); }

}  // namespace zefa
