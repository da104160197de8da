// EXTRACOMPLETACONTO: the account completion as the user types, over every ledger of the
// company (or its bank ledgers), at most `massimo` rows.
//   [azienda, "EXTRACOMPLETACONTO", "" | "BANCA", testo, massimo (1..50), ""]
//
// Only digits (2 to 7): the accounts whose code begins with them, by code (the primary key).
// Anything else: the accounts whose description, upper-cased and without accents, contains
// the text; those that begin with it first (a range on conti_per_normalizzata, already in
// order), then the others: a walk of the same index that stops at the limit, or for a text
// of three or more characters with few matches the trigram index and the sort of its
// matches. No step sorts the whole ledger.
#include <array>

#include "programmi/Xml.h"
#include "programmi/vb0002/Comune.h"
#include "programmi/vb0002/VB0002.h"
#include "store/Magazzino.h"
#include "store/Maiuscole.h"

namespace pandexd::vb0002 {

namespace {

constexpr std::size_t LunghezzaTesto = 200;
constexpr std::int64_t RigheMassime = 50;

// Parameters of every query: ?1 azienda, ?2 "" or "BANCA", ?3 and ?4 the text's bounds, ?5 limit.
#define ZEFA_SOLO_BANCHE \
    " AND (?2 = '' OR codice_mastro IN (SELECT codice FROM mastri WHERE azienda = ?1 AND tipo = 'BANCA'))"

constexpr const char* SqlPerCodiceMastro =
    "SELECT codice_mastro, codice_conto, descrizione FROM conti"
    " WHERE azienda = ?1 AND codice_mastro = ?3 AND utilizzabile = 1" ZEFA_SOLO_BANCHE
    " ORDER BY codice_mastro, codice_conto LIMIT ?5";
constexpr const char* SqlPerCodiceConto =
    "SELECT codice_mastro, codice_conto, descrizione FROM conti"
    " WHERE azienda = ?1 AND codice_mastro = ?3 AND codice_conto >= ?4 AND codice_conto < ?4 || x'FF'"
    " AND utilizzabile = 1" ZEFA_SOLO_BANCHE " ORDER BY codice_mastro, codice_conto LIMIT ?5";
// PostgreSQL's text holds no 0xFF byte.
constexpr const char* SqlPerCodiceContoPostgresql =
    "SELECT codice_mastro, codice_conto, descrizione FROM conti"
    " WHERE azienda = ?1 AND codice_mastro = ?3 AND codice_conto >= ?4 AND starts_with(codice_conto, ?4)"
    " AND utilizzabile = 1" ZEFA_SOLO_BANCHE " ORDER BY codice_mastro, codice_conto LIMIT ?5";

#undef ZEFA_SOLO_BANCHE

std::string_view SenzaSpazi(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool SoloCifre(std::string_view s) {
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return !s.empty();
}

// "1".."50", decimal, no sign or leading zero; 0 for anything else.
std::int64_t LeggiMassimo(std::string_view s) {
    if (s.empty() || s.size() > 2 || !SoloCifre(s) || s[0] == '0') return 0;
    std::int64_t n = 0;
    for (char c : s) n = n * 10 + (c - '0');
    return n <= RigheMassime ? n : 0;
}

class Tabella {
public:
    explicit Tabella(std::int64_t massimo) : massimo_(massimo), w_(corpo_) {
        w_.Apri("RISPOSTA").Elemento("TIPOMESSAGGIO", "OK").Apri("TABELLACODICI");
    }
    std::int64_t Mancanti() const { return massimo_ - righe_; }
    // Adds the rows of q (codice_mastro, codice_conto, descrizione).
    void Aggiungi(Istruzione& q) {
        while (righe_ < massimo_ && q.Passo()) {
            w_.Apri("CONTO")
                .Elemento("CODICEMASTRO", q.Vista(0))
                .Elemento("CODICECONTO", q.Vista(1))
                .Elemento("DESCRIZIONECONTO", q.Vista(2))
                .Chiudi();
            ++righe_;
        }
    }
    RispostaProgramma Risposta() && {
        w_.Termina();
        return RispostaProgramma::Xml(std::move(corpo_), "OK");
    }

private:
    std::int64_t massimo_;
    std::int64_t righe_ = 0;
    std::string corpo_;
    ScrittoreXml w_;
};

void PerCodice(Connessione& db, std::string_view azienda, std::string_view tipoMastro, std::string_view cifre,
               Tabella& t) {
    auto q = db.Prepara(cifre.size() == 2 ? SqlPerCodiceMastro
                        : db.Postgresql() ? SqlPerCodiceContoPostgresql
                                          : SqlPerCodiceConto);
    q.LegaTutti(azienda, tipoMastro, cifre.substr(0, 2), cifre.substr(2), t.Mancanti());
    t.Aggiungi(q);
}

void PerDescrizione(Connessione& db, std::string_view azienda, std::string_view tipoMastro, std::string_view testo,
                    Tabella& t) {
    const std::string normale = MaiuscoleSenzaAccenti(testo);
    const bool pg = db.Postgresql();
    {
        const std::string fine = pg ? FinePrefisso(normale) : normale + '\xFF';
        auto q = db.Prepara(!pg            ? SqlCompletaIniziale
                            : fine.empty() ? SqlCompletaInizialePostgresqlSenzaFine
                                           : SqlCompletaInizialePostgresql);
        q.LegaTutti(azienda, tipoMastro, normale, fine, t.Mancanti());
        t.Aggiungi(q);
    }
    if (t.Mancanti() == 0) return;
    // The trigram index needs three characters and sorts all its matches: it serves the rarer
    // texts; a frequent one is met early by the walk in description order.
    bool trigrammi = false;
    if (!pg && ContaCaratteri(normale) >= 3) {
        auto conta = db.Prepara(SqlContaTrigrammi);
        conta.LegaTutti(Frase(normale), MassimoTrigrammi);
        trigrammi = conta.Passo() && conta.Intero(0) < MassimoTrigrammi;
    }
    auto q = db.Prepara(pg ? SqlCompletaInternaPostgresql : trigrammi ? SqlCompletaTrigrammi : SqlCompletaInterna);
    q.LegaTutti(azienda, tipoMastro, normale, trigrammi ? Frase(normale) : std::string(), t.Mancanti());
    t.Aggiungi(q);
}

}  // namespace

RispostaProgramma ExtraCompletaConto(const Parametri& p, ContestoProgramma& c) {
    const std::string& azienda = p[0];
    const std::string& tipoMastro = p[2];
    if (tipoMastro != "" && tipoMastro != "BANCA") {
        return RispostaProgramma::Malformata("EXTRACOMPLETACONTO: tipo di mastro non valido (atteso vuoto o BANCA)");
    }
    const std::int64_t massimo = LeggiMassimo(p[4]);
    if (massimo == 0)
        return RispostaProgramma::Malformata("EXTRACOMPLETACONTO: numero di righe non valido (da 1 a 50)");
    // A text that cannot match (too long, odd bytes) gives an empty list, not a refusal: the
    // window would turn the completion off for the rest of the run.
    const std::string_view testo = SenzaSpazi(p[3]);
    const bool cercabile = testo.size() <= LunghezzaTesto && TestoAmmesso(testo) && ContaCaratteri(testo) >= 2;

    return c.magazzino.Leggi([&](Connessione& db) {
        if (!AziendaEsiste(db, azienda)) return RifiutoTabella(MessaggioAziendaInesistente(azienda), "TABELLACODICI");
        Tabella t(massimo);
        if (cercabile && SoloCifre(testo) && testo.size() <= 7) {
            PerCodice(db, azienda, tipoMastro, testo, t);
        } else if (cercabile) {
            PerDescrizione(db, azienda, tipoMastro, testo, t);
        }
        return std::move(t).Risposta();
    });
}

}  // namespace pandexd::vb0002
