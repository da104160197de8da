// A registration is refused only by the two series keywords or by an empty reply; any other
// text is the host's confirmation, whatever it reads like.
#include <hostmsg/ExtraRegistrazione.h>

#include <common/Marcatori.h>
#include <common/Messaggi.h>
#include <common/Sessione.h>
#include <hostmsg/CodificheHost.h>
#include <hostmsg/Richiesta.h>
#include <hostmsg/Risposte.h>

namespace zefa {

void XMLRegistrazione::Parse(const pandex::Nodo& nodo) {
    LeggiCampi(nodo, {{"SERIE", &Serie},
                      {"NUMERO", &Numero},
                      {"ESERCIZIO", &Esercizio},
                      {"MESSAGGIO", &Messaggio},
                      {"MOTIVO", &Motivo}});
}

std::string ExtraRegistrazione() {
    auto& sessione = SessioneCorrente();
    Movimento& m = sessione.Movimento;
    std::string intero;
    std::string decimali;
    SeparaImporto(m.Importo, intero, decimali);
    const auto risposta = InviaRichiesta(
        sessione.RispostaRegistrazione, ProgrammaMovimenti,
        ParametriRichiesta("EXTRAREGISTRAZIONE",
                           {Passo([&] { return DataPerHost(m.Data); }), m.Causale, m.ContoDare, m.ContoAvere,
                            SostituisciVirgole(m.Descrizione), m.ContoBanca,
                            Passo([&] { return DataPerHost(m.Scadenza); }), intero, decimali, m.Periodicita, m.Mesi}));
    if (risposta->Messaggio == "SERIEIMPEGNATA") {
        MostraErrore("La serie non è disponibile", "");
        return marcatori::Errore;
    }
    if (risposta->Messaggio == "NOSERIEPARAME") {
        MostraErrore("Inserire una serie su PARAME", "");
        return marcatori::Errore;
    }
    if (risposta->Messaggio.empty()) {
        // A refusal the host explains: the reason under the usual text, so the user can act.
        MostraErrore(risposta->Motivo.empty() ? ConMotivo(marcatori::Errore)
                                              : std::string(marcatori::Errore) + "\r\n" + risposta->Motivo,
                     "");
        return marcatori::Errore;
    }
    m.SerieRegistrazione = risposta->Serie;
    m.EsercizioRegistrazione = risposta->Esercizio;
    m.NumeroRegistrazione = risposta->Numero;
    sessione.RegistrazioneEseguita = true;
    sessione.UltimaChiamata.Registrazioni.push_back({risposta->Serie, risposta->Numero, risposta->Esercizio});
    return risposta->Messaggio;
}

}  // namespace zefa
