// EXTRARICERCACONTO: the usable accounts of one ledger whose description begins with
// ("INIZIALE") or contains ("INTERNA") the text, ignoring case, by account code.
//   [azienda, "EXTRARICERCACONTO", mastro, testo, "INIZIALE" | "INTERNA", "" | "BANCA", ""]
//
// Both searches stay within the ledger's accounts and answer by account code. A few matches
// are read through an index and sorted: "INIZIALE" a range of the upper-cased descriptions'
// index, "INTERNA" the trigram index; otherwise the walk of the ledger's slice of the primary
// key, already in order, tests each row and stops at the limit. Counts with a LIMIT choose
// (see CostoRelativoIndice): a whole ledger or a frequent text takes the walk.
// At most massimo_conti_ricerca accounts (Configurazione.h) are answered; a longer list is
// cut there and its reply has no MESSAGGIO.
#include "Configurazione.h"
#include "programmi/Xml.h"
#include "programmi/vb0002/Comune.h"
#include "programmi/vb0002/VB0002.h"
#include "store/Magazzino.h"
#include "store/Maiuscole.h"

namespace pandexd::vb0002 {

namespace {

RispostaProgramma Rifiuto(std::string_view messaggio) { return RifiutoTabella(messaggio, "TABELLACODICI"); }

constexpr std::size_t LunghezzaTesto = 200;

std::int64_t Conta(Istruzione& q) { return q.Passo() ? q.Intero(0) : 0; }

// Whether `indice` matches (counted by `conta`, bound but for its limit, the last parameter)
// are few enough for the index to beat the walk of the ledger.
template <typename... Valori>
bool IndiceConviene(Connessione& db, std::string_view azienda, std::string_view mastro, const char* conta,
                    const Valori&... valori) {
    auto c = db.Prepara(conta);
    c.LegaTutti(valori..., MassimoRicercaIndice + 1);
    const std::int64_t corrispondenze = Conta(c);
    if (corrispondenze > MassimoRicercaIndice) return false;
    const std::int64_t soglia = corrispondenze * CostoRelativoIndice;
    auto m = db.Prepara(SqlContaContiMastro);
    m.LegaTutti(azienda, mastro, soglia + 1);
    return Conta(m) > soglia;
}

}  // namespace

RispostaProgramma ExtraRicercaConto(const Parametri& p, ContestoProgramma& c) {
    const std::string& azienda = p[0];
    const std::string& mastro = p[2];
    const std::string& tipoRicerca = p[4];
    const std::string& tipoMastro = p[5];
    if (tipoRicerca != "INIZIALE" && tipoRicerca != "INTERNA") {
        return Rifiuto("Tipo di ricerca non valido: atteso INIZIALE o INTERNA");
    }
    if (tipoMastro != "" && tipoMastro != "BANCA") return Rifiuto("Tipo di mastro non valido: atteso vuoto o BANCA");
    if (p[3].size() > LunghezzaTesto) return Rifiuto("Testo da ricercare troppo lungo");
    if (!TestoAmmesso(p[3])) return Rifiuto("Il testo da ricercare contiene caratteri non ammessi");
    // The window upper-cases already; doing it again costs nothing and serves other clients.
    const std::string testo = Maiuscole(p[3]);

    return c.magazzino.Leggi([&](Connessione& db) {
        if (!AziendaEsiste(db, azienda)) return Rifiuto(MessaggioAziendaInesistente(azienda));
        auto m = db.Prepara("SELECT tipo FROM mastri WHERE azienda = ? AND codice = ?");
        m.LegaTutti(azienda, mastro);
        if (!m.Passo()) return Rifiuto("Mastro " + Citazione(mastro) + " inesistente");
        if (tipoMastro == "BANCA" && m.Vista(0) != "BANCA") {
            return Rifiuto("Il mastro " + Citazione(mastro) + " non è un mastro banca");
        }

        // One buffer for the whole reply, of a list of any length: the rows are written into
        // it directly, and MESSAGGIO, which counts them, is slid in before the table at the
        // end (in place, in the room the buffer's growth leaves).
        const std::int64_t massimo = c.configurazione.massimoContiRicerca;
        std::string corpo;
        ScrittoreXml w(corpo);
        w.Apri("RISPOSTA").Elemento("TIPOMESSAGGIO", "OK");
        const std::size_t posizioneMessaggio = corpo.size();
        w.Apri("TABELLACODICI");
        std::int64_t n = 0;
        auto raccogli = [&](Istruzione& q) {
            while (q.Passo()) {
                if (n == massimo) {
                    ++n;
                    break;
                }
                w.Apri("CONTO")
                    .Elemento("CODICEMASTRO", mastro)
                    .Elemento("CODICECONTO", q.Vista(0))
                    .Elemento("DESCRIZIONECONTO", q.Vista(1))
                    .Chiudi();
                ++n;
            }
        };
        if (db.Postgresql()) {
            // PostgreSQL's planner chooses the plan; its text holds no 0xFF, so a range ends at
            // the prefix's successor.
            if (tipoRicerca == "INIZIALE") {
                const std::string fine = FinePrefisso(testo);
                auto q =
                    db.Prepara(fine.empty() ? SqlRicercaInizialePostgresqlSenzaFine : SqlRicercaInizialePostgresql);
                q.LegaTutti(azienda, mastro, testo, fine, massimo + 1);
                raccogli(q);
            } else {
                auto q = db.Prepara(SqlRicercaInternaPostgresql);
                q.LegaTutti(azienda, mastro, testo, massimo + 1);
                raccogli(q);
            }
        } else if (tipoRicerca == "INIZIALE") {
            // Every text that begins with `testo` sorts between it and `testo` + 0xFF, a byte
            // that never occurs in UTF-8.
            const std::string fine = testo + '\xFF';
            const bool indice =
                IndiceConviene(db, azienda, mastro, SqlContaRicercaIniziale, azienda, mastro, testo, fine);
            auto q = db.Prepara(indice ? SqlRicercaIniziale : SqlRicercaInizialeInOrdine);
            q.LegaTutti(azienda, mastro, testo, fine, massimo + 1);
            raccogli(q);
        } else {
            // The trigram index needs three characters. Its text drops accents, a many-to-one
            // mapping of each character on its own: a text contained in an upper-cased
            // description has its form without accents contained in the description's, so
            // the index finds a superset of the walk's rows and the instr keeps the walk's own.
            // That holds for a text that Maiuscole() leaves as it is (it was applied above).
            const std::string normale = MaiuscoleSenzaAccenti(testo);
            const bool trigrammi =
                ContaCaratteri(normale) >= 3 && Maiuscole(testo) == testo &&
                IndiceConviene(db, azienda, mastro, SqlContaRicercaTrigrammi, Frase(normale), azienda);
            if (trigrammi) {
                auto q = db.Prepara(SqlRicercaInternaTrigrammi);
                q.LegaTutti(azienda, mastro, testo, Frase(normale), massimo + 1);
                raccogli(q);
            } else {
                auto q = db.Prepara(SqlRicercaInterna);
                q.LegaTutti(azienda, mastro, testo, massimo + 1);
                raccogli(q);
            }
        }
        w.Termina();

        if (n > massimo) {
            // The first rows, and no MESSAGGIO: the window then tells the user that the list
            // is too large and to narrow the search, and still shows what arrived.
            return RispostaProgramma::Xml(std::move(corpo), "TRONCATA");
        }
        std::string messaggio;
        if (n == 0) {
            messaggio = "Nessun conto trovato";
        } else if (n == 1) {
            messaggio = "Trovato 1 conto";
        } else {
            messaggio = "Trovati " + std::to_string(n) + " conti";
        }
        std::string elemento;
        ScrittoreXml(elemento, false).Elemento("MESSAGGIO", messaggio);
        corpo.insert(posizioneMessaggio, elemento);
        return RispostaProgramma::Xml(std::move(corpo), "OK");
    });
}

}  // namespace pandexd::vb0002
