// EXTRASCRIVIMODIFICA: writes the window's values over an existing movement.
//   [azienda, "EXTRASCRIVIMODIFICA", serie, esercizio, numero, data, causale, conto dare,
//    conto avere, descrizione, conto banca, scadenza, intero, decimali, ""]
// When the new date falls in another fiscal year the movement moves to a new registration
// of that year (its series, its next number) and MESSAGGIO is "CAMBIOREGISTRAZIONE"; the new
// identity is also given in SERIE, NUMERO, ESERCIZIO and, for a component that reads it under
// names no other reply uses, in NUOVASERIE, NUOVONUMERO, NUOVOESERCIZIO. Periodicity and months
// stay as they were: the window does not send them.
#include "programmi/Xml.h"
#include "programmi/vb0002/Comune.h"
#include "programmi/vb0002/VB0002.h"
#include "store/Magazzino.h"

namespace pandexd::vb0002 {

RispostaProgramma ExtraScriviModifica(const Parametri& p, ContestoProgramma& c) {
    const std::string& azienda = p[0];
    const std::string& serie = p[2];
    const std::string& esercizio = p[3];
    CampiMovimento campi{p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12], p[13]};
    auto numero = LeggiNumero(p[4]);
    if (!numero) return Esito("ERRORE", "Numero di registrazione non valido: " + Citazione(p[4]));
    const Identita prima{serie, esercizio, *numero};
    const std::string chi = "La registrazione " + Citazione(serie) + " " + std::to_string(*numero) +
                            " dell'esercizio " + Citazione(esercizio);

    return c.magazzino.Scrivi([&](Connessione& db) {
        if (!AziendaEsiste(db, azienda)) return Esito("ERRORE", MessaggioAziendaInesistente(azienda));
        // On a shared store the row is locked here: a host that changes it meanwhile is waited
        // for, and a movement it moved away is then no longer found (as one writer at a time
        // would see it).
        auto trova = db.Prepara(
            db.Postgresql()
                ? "SELECT id FROM movimenti_extra WHERE azienda = ? AND serie = ? AND esercizio = ? AND numero = ?"
                  " FOR UPDATE"
                : "SELECT id FROM movimenti_extra WHERE azienda = ? AND serie = ? AND esercizio = ? AND numero = ?");
        trova.LegaTutti(azienda, serie, esercizio, *numero);
        if (!trova.Passo()) return Esito("ERRORE", chi + " non esiste");
        const std::int64_t id = trova.Intero(0);

        Movimento m;
        if (auto errore = ConvalidaMovimento(db, azienda, campi, m)) return Esito("ERRORE", *errore);

        Identita dopo = prima;
        bool cambio = m.esercizio.codice != esercizio;
        if (cambio) {
            auto imp = SerieDellEsercizio(db, azienda, m.esercizio.codice);
            if (!imp || imp->serie.empty()) {
                return Esito("ERRORE", "La data cade nell'esercizio " + m.esercizio.codice +
                                           ", che non ha una serie impostata su PARAME");
            }
            if (imp->impegnata) {
                return Esito("ERRORE", "La data cade nell'esercizio " + m.esercizio.codice + ", la cui serie " +
                                           imp->serie + " non è disponibile");
            }
            dopo = Identita{imp->serie, m.esercizio.codice,
                            ProssimoNumero(db, azienda, imp->serie, m.esercizio.codice, imp->primoNumero)};
        }
        db.Prepara(
              "UPDATE movimenti_extra SET serie = ?, esercizio = ?, numero = ?, data = ?, causale = ?,"
              " conto_dare = ?, conto_avere = ?, conto_banca = ?, descrizione = ?, scadenza = ?, importo = ?,"
              " modificato_il = ? WHERE id = ?")
            .LegaTutti(dopo.serie, dopo.esercizio, dopo.numero, m.data, m.causale, m.contoDare, m.contoAvere,
                       m.contoBanca, m.descrizione, m.scadenza, m.importo, IstanteUtc(), id)
            .Esegui();
        AnnotaModifica(db, azienda, cambio ? "CAMBIOREGISTRAZIONE" : "MODIFICA", id, dopo, prima);

        std::string corpo;
        ScrittoreXml w(corpo);
        w.Apri("RISPOSTA").Elemento("TIPOMESSAGGIO", "OK");
        if (cambio) {
            w.Elemento("MESSAGGIO", "CAMBIOREGISTRAZIONE")
                .Elemento("SERIE", dopo.serie)
                .Elemento("NUMERO", std::to_string(dopo.numero))
                .Elemento("ESERCIZIO", dopo.esercizio)
                .Elemento("NUOVASERIE", dopo.serie)
                .Elemento("NUOVONUMERO", std::to_string(dopo.numero))
                .Elemento("NUOVOESERCIZIO", dopo.esercizio);
        } else {
            w.Elemento("MESSAGGIO", "Movimento modificato: serie " + dopo.serie + " numero " +
                                        std::to_string(dopo.numero) + " esercizio " + dopo.esercizio);
        }
        w.Termina();
        auto r = RispostaProgramma::Xml(std::move(corpo), cambio ? "CAMBIOREGISTRAZIONE" : "OK");
        return r;
    });
}

}  // namespace pandexd::vb0002
