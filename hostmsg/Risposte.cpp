// The reply walking every reply class shares: direct children only, element names in ASCII
// upper case compared exactly, the typed value as text, the last occurrence winning.
#include <hostmsg/Risposte.h>

#include <cstring>

#include <common/Testo.h>

namespace zefa {

void LeggiCampi(const pandex::Nodo& nodo, std::initializer_list<CampoRisposta> campi) {
    if (nodo.Nullo() || !nodo.HaFigli()) return;
    for (const auto& figlio : nodo.Figli()) {
        if (!figlio.Elemento()) continue;
        const std::string nome = testo::MaiuscoloAscii(figlio.NomeNodo());
        for (const auto& [elemento, proprieta] : campi) {
            if (nome == elemento) *proprieta = figlio.Valore();
        }
    }
}

void XMLMessaggio::Parse(const pandex::Nodo& nodo) {
    LeggiCampi(nodo, {{"TIPOMESSAGGIO", &TipoMessaggio}, {"MESSAGGIO", &Messaggio}});
}

}  // namespace zefa
