// The reply walking every reply class shares: direct children only, element names in ASCII
// upper case compared exactly, the typed value as text, the last occurrence winning.
#include <hostmsg/Risposte.h>

namespace zefa {

bool ElementoDiNome(const pandex::Nodo& nodo, const char* maiuscolo) {
    if (!nodo.Elemento()) return false;
    // Compared in place: a reply of many rows makes no copy of any name.
    const char* nome = nodo.Grezzo().name();
    for (; *nome != '\0' && *maiuscolo != '\0'; ++nome, ++maiuscolo) {
        char c = *nome;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != *maiuscolo) return false;
    }
    return *nome == '\0' && *maiuscolo == '\0';
}

void LeggiCampi(const pandex::Nodo& nodo, std::initializer_list<CampoRisposta> campi) {
    if (nodo.Nullo() || !nodo.HaFigli()) return;
    for (pugi::xml_node grezzo = nodo.Grezzo().first_child(); grezzo; grezzo = grezzo.next_sibling()) {
        const pandex::Nodo figlio(grezzo);
        for (const auto& [elemento, proprieta] : campi) {
            if (ElementoDiNome(figlio, elemento)) *proprieta = figlio.Valore();
        }
    }
}

void XMLMessaggio::Parse(const pandex::Nodo& nodo) {
    LeggiCampi(nodo, {{"TIPOMESSAGGIO", &TipoMessaggio}, {"MESSAGGIO", &Messaggio}});
}

}  // namespace zefa
