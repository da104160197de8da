// Any bytes as the body of a program's reply, through the host access library's own checks
// and parse, then through every reply class's Parse. A refused body raises ErrorePandex with
// RispostaNonValida before any reply class sees it; anything else escaping is a fault.
//
// The node budget is also checked: for a body the parser accepts, the count made before
// parsing is exactly the number of nodes the parser built.
#include <cstddef>
#include <cstdint>
#include <string>

#include <hostmsg/ExtraRegistrazione.h>
#include <hostmsg/Modifica.h>
#include <hostmsg/Risposte.h>
#include <hostmsg/TabelleConti.h>
#include <pandex/Errore.h>
#include <pandex/XMLParser.h>
#include <hostmsg/XMLDB2CON.h>

#include "LimitiRisposta.h"
#include "Risposta.h"
#include "comune/Controlli.h"

using zefa::fuzz::Verifica;

namespace {

constexpr std::uint64_t NodiMassimi = 1u << 20;

std::uint64_t ContaCostruiti(pugi::xml_node nodo) {
    std::uint64_t n = 0;
    for (pugi::xml_attribute a = nodo.first_attribute(); a; a = a.next_attribute()) ++n;
    for (pugi::xml_node figlio = nodo.first_child(); figlio; figlio = figlio.next_sibling())
        n += 1 + ContaCostruiti(figlio);
    return n;
}

// Hands the one parsed root to every reply class of the component.
struct TutteLeRisposte : pandex::XMLParser {
    std::uint64_t costruiti = 0;
    bool letta = false;
    void Parse(const pandex::Nodo& nodo) override {
        letta = true;
        costruiti = ContaCostruiti(nodo.Grezzo().root());
        zefa::XMLMessaggio messaggio;
        messaggio.Parse(nodo);
        zefa::XMLRegistrazione registrazione;
        registrazione.Parse(nodo);
        zefa::XMLDatiModifica modifica;
        modifica.Parse(nodo);
        zefa::XMLDB2CON db2con;
        db2con.Parse(nodo);
        // The table replies: every row they hold is reachable by its 1-based index.
        zefa::XMLTabMastri mastri;
        mastri.Parse(nodo);
        for (std::size_t i = 1; i <= mastri.TabellaMastri.Count(); ++i) (void)mastri.TabellaMastri.Item(i);
        zefa::XMLTabCodici codici;
        codici.Parse(nodo);
        for (std::size_t i = 1; i <= codici.TabellaCodici.Count(); ++i) (void)codici.TabellaCodici.Item(i);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione) {
    std::string corpo = zefa::fuzz::Testo(dati, dimensione);
    const std::string originale = corpo;
    TutteLeRisposte risposte;
    try {
        pandex::LeggiRisposta(corpo, "application/xml; charset=utf-8", NodiMassimi, "fuzz", risposte);
    } catch (const pandex::ErrorePandex& e) {
        Verifica(e.Numero() == pandex::errori::RispostaNonValida, "errore diverso da RispostaNonValida");
        Verifica(!risposte.letta, "risposta rifiutata dopo averla letta");
        return 0;
    }
    Verifica(risposte.letta, "risposta accettata ma non letta");
    Verifica(pandex::ContaNodiXml(originale, NodiMassimi) == risposte.costruiti,
             "nodi contati prima della lettura diversi da quelli costruiti");
    return 0;
}
