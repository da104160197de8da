// Sessione: the per-thread state every part of the component shares. Created empty the first
// time the component runs in a thread, kept for as long as the component stays loaded there.
#pragma once

#include <memory>
#include <string>

#include "common/Resoconto.h"

namespace zefa {

class XMLTabMastri;
class XMLTabCodici;
class XMLMessaggio;
class XMLRegistrazione;
class XMLDatiModifica;
class XMLDB2CON;

// The movement on screen; every field is text, as typed or as encoded by the window.
struct Movimento {
    std::string SerieRegistrazione;
    std::string EsercizioRegistrazione;
    std::string NumeroRegistrazione;
    std::string Data;
    std::string Causale;
    std::string IndiceCausale;
    std::string ContoDare;
    std::string ContoAvere;
    std::string Descrizione;
    std::string ContoBanca;
    std::string Scadenza;
    std::string Importo;
    std::string Periodicita;
    std::string Mesi;
};

struct Sessione {
    // Parameter fields, written only by LeggiParametri.
    std::string CodiceAzienda;
    std::string HostIP;
    std::string TipoGestione;
    std::string Serie;
    std::string Numero;
    std::string Esercizio;
    std::string DB2Source;
    std::string DB2User;
    std::string DB2Pass;

    std::string Risultato;
    bool RegistrazioneEseguita = false;

    // What this call did; emptied when a call starts.
    ResocontoChiamata UltimaChiamata;

    zefa::Movimento Movimento;

    // The account picked in the search window.
    std::string ContoScelto;
    std::string DescrizioneScelta;

    // The host refused the account suggestions' request: none is asked again in this run.
    bool CompletamentoSpento = false;

    // Reply references: each holds the reply object of the last request of its kind.
    std::shared_ptr<XMLTabMastri> RispostaMastri;
    std::shared_ptr<XMLTabCodici> RispostaCodici;
    std::shared_ptr<XMLMessaggio> RispostaMessaggio;
    std::shared_ptr<XMLRegistrazione> RispostaRegistrazione;
    std::shared_ptr<XMLDatiModifica> RispostaDatiModifica;
    std::shared_ptr<XMLDB2CON> RispostaDB2CON;
};

// This thread's session.
Sessione& SessioneCorrente();

// Empties the twelve movement fields a call starts without; Periodicita and Mesi stay.
void AzzeraMovimento();

}  // namespace zefa
