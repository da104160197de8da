// EXTRAREGISTRAZIONE: registers a new extra movement with the next number of the series set
// for the fiscal year of its date.
//   [azienda, "EXTRAREGISTRAZIONE", data, causale, conto dare, conto avere, descrizione,
//    conto banca, scadenza, intero, decimali, periodicità, mesi, ""]
// Answers SERIE, NUMERO, ESERCIZIO and a confirmation; "NOSERIEPARAME" / "SERIEIMPEGNATA" in
// MESSAGGIO when the series settings forbid it. Any other refusal is TIPOMESSAGGIO "ERRORE"
// with the reason in MOTIVO and no MESSAGGIO: a client reads any MESSAGGIO but those two as
// the confirmation of a registration, and would clear the movement it was refused. Every
// refusal, the two keywords included, says why in MOTIVO.
#include "programmi/Xml.h"
#include "programmi/vb0002/Comune.h"
#include "programmi/vb0002/VB0002.h"
#include "store/Magazzino.h"

namespace pandexd::vb0002 {

namespace {

RispostaProgramma Rifiuto(std::string_view motivo) {
    std::string corpo;
    ScrittoreXml w(corpo);
    w.Apri("RISPOSTA").Elemento("TIPOMESSAGGIO", "ERRORE").Elemento("MOTIVO", motivo).Termina();
    return RispostaProgramma::Xml(std::move(corpo), "ERRORE");
}

// A refusal by the series settings: the keyword the window knows in MESSAGGIO, the reason in
// MOTIVO.
RispostaProgramma RifiutoSerie(std::string_view parola, std::string_view motivo) {
    std::string corpo;
    ScrittoreXml w(corpo);
    w.Apri("RISPOSTA")
        .Elemento("TIPOMESSAGGIO", "ERRORE")
        .Elemento("MESSAGGIO", parola)
        .Elemento("MOTIVO", motivo)
        .Termina();
    return RispostaProgramma::Xml(std::move(corpo), std::string(parola));
}

}  // namespace

RispostaProgramma ExtraRegistrazione(const Parametri& p, ContestoProgramma& c) {
    const std::string& azienda = p[0];
    CampiMovimento campi{p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10]};
    const std::string& periodicita = p[11];
    const std::string& mesi = p[12];
    if (auto errore = ConvalidaPeriodicita(periodicita, mesi)) return Rifiuto(*errore);

    return c.magazzino.Scrivi([&](Connessione& db) {
        if (!AziendaEsiste(db, azienda)) return Rifiuto(MessaggioAziendaInesistente(azienda));
        Movimento m;
        if (auto errore = ConvalidaMovimento(db, azienda, campi, m)) return Rifiuto(*errore);
        auto impostazione = SerieDellEsercizio(db, azienda, m.esercizio.codice);
        if (!impostazione || impostazione->serie.empty()) {
            return RifiutoSerie("NOSERIEPARAME",
                                "L'esercizio " + m.esercizio.codice + " non ha una serie impostata su PARAME");
        }
        if (impostazione->impegnata) {
            return RifiutoSerie("SERIEIMPEGNATA", "La serie " + impostazione->serie + " dell'esercizio " +
                                                      m.esercizio.codice + " non è disponibile");
        }
        Identita id{impostazione->serie, m.esercizio.codice,
                    ProssimoNumero(db, azienda, impostazione->serie, m.esercizio.codice, impostazione->primoNumero)};
        const std::string adesso = IstanteUtc();
        auto inserisci = db.Prepara(
            "INSERT INTO movimenti_extra (azienda, serie, esercizio, numero, data, causale, conto_dare, conto_avere,"
            " conto_banca, descrizione, scadenza, importo, periodicita, mesi, creato_il, modificato_il)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id");
        inserisci.LegaTutti(azienda, id.serie, id.esercizio, id.numero, m.data, m.causale, m.contoDare, m.contoAvere,
                            m.contoBanca, m.descrizione, m.scadenza, m.importo, periodicita, mesi, adesso, adesso);
        inserisci.Passo();
        const std::int64_t idMovimento = inserisci.Intero(0);
        inserisci.Esegui();
        AnnotaModifica(db, azienda, "REGISTRAZIONE", idMovimento, id, id);

        std::string numero = std::to_string(id.numero);
        std::string corpo;
        ScrittoreXml w(corpo);
        w.Apri("RISPOSTA")
            .Elemento("TIPOMESSAGGIO", "OK")
            .Elemento("SERIE", id.serie)
            .Elemento("NUMERO", numero)
            .Elemento("ESERCIZIO", id.esercizio)
            .Elemento("MESSAGGIO",
                      "Movimento registrato: serie " + id.serie + " numero " + numero + " esercizio " + id.esercizio)
            .Termina();
        return RispostaProgramma::Xml(std::move(corpo), "OK");
    });
}

}  // namespace pandexd::vb0002
