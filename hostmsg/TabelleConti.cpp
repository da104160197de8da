// The table replies: "MESSAGGIO" as in every reply; every child node of the table element,
// whatever its name or kind, is one row, so the collection holds as many items as the host
// sent rows, in order. A second table element appends its rows after the first one's.
#include <hostmsg/TabelleConti.h>

#include <common/Testo.h>
#include <hostmsg/Risposte.h>

namespace zefa {

namespace {

template <class Riga>
void LeggiTabella(const pandex::Nodo& nodo, const char* elementoTabella, Collezione<Riga>& tabella,
                  std::string& messaggio) {
    if (nodo.Nullo() || !nodo.HaFigli()) return;
    for (const auto& figlio : nodo.Figli()) {
        if (!figlio.Elemento()) continue;
        const std::string nome = testo::MaiuscoloAscii(figlio.NomeNodo());
        if (nome == "MESSAGGIO") {
            messaggio = figlio.Valore();
        } else if (nome == elementoTabella) {
            for (const auto& riga : figlio.Figli()) tabella.Add().Parse(riga);
        }
    }
}

}  // namespace

void XMLMastro::Parse(const pandex::Nodo& nodo) {
    LeggiCampi(nodo, {{"CODICEMASTRO", &CodiceMastro}, {"DESCRIZIONEMASTRO", &DescrizioneMastro}});
}

void XMLTabMastri::Parse(const pandex::Nodo& nodo) { LeggiTabella(nodo, "TABELLAMASTRI", TabellaMastri, Messaggio); }

void XMLCodice::Parse(const pandex::Nodo& nodo) {
    LeggiCampi(nodo, {{"CODICEMASTRO", &CodiceMastro},
                      {"CODICECONTO", &CodiceConto},
                      {"DESCRIZIONECONTO", &DescrizioneConto}});
}

void XMLTabCodici::Parse(const pandex::Nodo& nodo) { LeggiTabella(nodo, "TABELLACODICI", TabellaCodici, Messaggio); }

}  // namespace zefa
