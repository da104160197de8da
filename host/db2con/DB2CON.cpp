// The host program DB2CON. Message type "EXTRA" (array: company, "EXTRA", four empty
// elements, "EXTRAMOD", empty) writes the company's export (Esportazione.h: the changes after
// the request's position when it has one the store can serve, else complete) and answers the
// folder in MSGDIRECTORY; then removes the exports past their retention and prunes the
// company's old tombstones.
//
// Any other message type is answered with a refusal rather than a 400: the program is
// there, it only has nothing to export for that kind of request.
#include <exception>
#include <string>

#include "Configurazione.h"
#include "db2con/Esportazione.h"
#include "db2con/Giornale.h"
#include "programmi/Programma.h"
#include "programmi/Xml.h"

namespace pandexd {

namespace {

RispostaProgramma Rifiuto(std::string_view messaggio) {
    std::string corpo;
    ScrittoreXml w(corpo);
    w.Apri("RISPOSTA").Elemento("TIPOMESSAGGIO", "ERRORE").Elemento("MESSAGGIO", messaggio).Termina();
    return RispostaProgramma::Xml(std::move(corpo), "ERRORE");
}

RispostaProgramma Extra(const Parametri& p, ContestoProgramma& contesto) {
    if (auto errata = VerificaLunghezza(p, 8, "EXTRA")) return *errata;
    for (std::size_t i = 2; i <= 5; ++i) {
        if (!p[i].empty())
            return RispostaProgramma::Malformata("Richiesta EXTRA: gli elementi da 2 a 5 devono essere vuoti");
    }
    if (p[6] != "EXTRAMOD") return Rifiuto("Esportazione non prevista: l'elemento 6 deve essere EXTRAMOD");
    const std::string& azienda = p[0];
    if (azienda.empty()) return Rifiuto("Codice azienda mancante");

    const auto area = contesto.configurazione.Esportazioni();
    const db2con::EsitoEsportazione esito = db2con::Esporta(contesto.magazzino, area, azienda, contesto.posizione,
                                                            contesto.configurazione.conservazioneLapidi);
    if (!esito.aziendaTrovata) return Rifiuto("Azienda sconosciuta");

    db2con::RimuoviEsportazioniScadute(esito.cartella.parent_path(), contesto.configurazione.conservazioneEsportazioni,
                                       esito.cartella);
    // After the export, which has read its snapshot: a pruning that fails now (the store busy)
    // is done by the next export, and the answer stands.
    try {
        db2con::PotaLapidi(contesto.magazzino, azienda, contesto.configurazione.conservazioneLapidi);
    } catch (const std::exception&) {
    }

    std::string corpo;
    ScrittoreXml w(corpo);
    w.Apri("RISPOSTA").Elemento("MSGDIRECTORY", esito.cartella.generic_string()).Termina();
    return RispostaProgramma::Xml(std::move(corpo), "OK");
}

RispostaProgramma DB2CON(const Parametri& p, ContestoProgramma& contesto) {
    if (p.size() < 2) return RispostaProgramma::Malformata("Richiesta DB2CON: attesi almeno due elementi");
    if (p[1] == "EXTRA") return Extra(p, contesto);
    return Rifiuto("Tipo di messaggio non gestito dal programma DB2CON");
}

}  // namespace

void RegistraDB2CON(RegistroProgrammi& registro) { registro.Registra("DB2CON", DB2CON); }

}  // namespace pandexd
