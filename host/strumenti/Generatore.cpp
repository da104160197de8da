// See Generatore.h.
#include "strumenti/Generatore.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string_view>
#include <variant>
#include <vector>

#include "store/Magazzino.h"
#include "store/Maiuscole.h"
#include "store/postgresql/MigrazioniPostgresql.h"

namespace pandexd::strumenti {

namespace {

namespace cr = std::chrono;

// Fills a new store with made-up accounts and movements, repeatable from a seed. The rows go
// through batches that send themselves when full and must be flushed by hand at the end, in the
// order ledgers, accounts, financial years, movements. Accounts that may be used are collected
// while they are written, and movements then choose from those lists. On PostgreSQL all batches
// share one journal counter, which is written back before the triggers return; on SQLite the
// triggers do that work. Every random draw comes from one generator, so the order of the draws is
// part of the result.
struct Mastro {
    const char* codice;
    const char* descrizione;
    const char* tipo;
};
// The type "BANCA" sends a ledger's accounts to the list that conto_banca is drawn from. The list
// must have exactly MastriGenerati entries: a shorter one would still compile, with null codes at
// its end.
constexpr std::array<Mastro, MastriGenerati> Mastri = {{
    {"01", "Immobilizzazioni materiali", ""},
    {"02", "Immobilizzazioni immateriali", ""},
    {"03", "Crediti verso clienti", ""},
    {"04", "Debiti verso fornitori", ""},
    {"05", "Ricavi delle vendite", ""},
    {"06", "Costi per servizi", ""},
    {"07", "Costi del personale", ""},
    {"08", "Proventi e oneri finanziari", ""},
    {"11", "Banche c/c attivi", "BANCA"},
    {"12", "Banche c/c passivi", "BANCA"},
}};

// The first word of an account's description: a search "begins with" on one of these finds
// about one account in thirty of the ledger.
constexpr std::array<std::string_view, 30> Prime = {
    "Cliente",     "Fornitore",   "Società",   "Studio",   "Città",     "Agenzia", "Banca",      "Cassa",
    "Consorzio",   "Cooperativa", "Ditta",     "Ente",     "Farmacia",  "Garage",  "Hotel",      "Impresa",
    "Laboratorio", "Magazzino",   "Negozio",   "Officina", "Panificio", "Qualità", "Ristorante", "Servizi",
    "Tipografia",  "Università",  "Verifiche", "Zecca",    "Ènergia",   "Àncora"};
// Used for accounts and for movements. Adding or removing a word changes the range of the draws,
// and with it what a seed produces. Apostrophes and the ampersand put characters into the data
// that quoting and escaping must handle.
constexpr std::array<std::string_view, 40> Nomi = {
    "Rossi",    "Bianchi", "Esposito", "Romano",    "Colombo",  "Ricci",     "Marino",     "Greco",
    "Bruno",    "Gallo",   "Conti",    "De Luca",   "Mancini",  "Costa",     "Giordano",   "Rizzo",
    "Lombardi", "Moretti", "Barbieri", "Fontana",   "Santoro",  "Mariani",   "Rinaldi",    "Caruso",
    "Ferrara",  "Galli",   "Martini",  "Leone",     "Longo",    "Gentile",   "Martinelli", "Vitale",
    "Lombardo", "Serra",   "Coppola",  "De Santis", "D'Angelo", "Marchetti", "Parisi",     "Villa & Figli"};
constexpr std::array<std::string_view, 16> Luoghi = {"Milano",  "Torino",  "Forlì",   "Cantù",   "Napoli",     "Bari",
                                                     "Genova",  "Bologna", "Firenze", "Palermo", "Sant'Agata", "Nardò",
                                                     "Paternò", "Lecce",   "Verona",  "Trieste"};
constexpr std::array<std::string_view, 12> Oggetti = {
    "Acquisto macchinari",      "Incasso fattura",     "Pagamento fornitore",    "Rata mutuo",
    "Canone di locazione",      "Anticipo su fatture", "Rimborso finanziamento", "Vendita cespite",
    "Contributi previdenziali", "Imposte e tasse",     "Interessi attivi",       "Premio assicurativo"};

// A periodicity code and the months that go with it; empty months mean that they are drawn for
// each movement.
struct Periodo {
    const char* codice;
    const char* mesi;
};
constexpr std::array<Periodo, 6> Periodi = {{{"M", ""}, {"2", "2"}, {"3", "3"}, {"4", "4"}, {"6", "6"}, {"A", "0"}}};

// Year, month and day without separators, as 20250101, so that text order is date order.
std::string DataHost(cr::sys_days giorno) {
    const cr::year_month_day d{giorno};
    char s[16];
    std::snprintf(s, sizeof s, "%04d%02u%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                  static_cast<unsigned>(d.day()));
    return s;
}

// Keeps the time between 08:00:00 and 17:59:59: 3725 seconds give 09:02:05, and 35999 give
// 17:59:59.
std::string Istante(cr::sys_days giorno, int secondi) {
    const cr::year_month_day d{giorno};
    char s[32];
    std::snprintf(s, sizeof s, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(d.year()),
                  static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()), 8 + secondi / 3600 % 10,
                  secondi / 60 % 60, secondi % 60);
    return s;
}

// 42 becomes "00042". A number above 99999 would come out longer, which is why Genera limits the
// accounts of a ledger.
std::string Cinque(std::int64_t n) {
    char s[24];
    std::snprintf(s, sizeof s, "%05lld", static_cast<long long>(n));
    return s;
}

// Rows of one table sent in batches. On PostgreSQL every statement is a round trip, so one
// INSERT carries many rows (prepared once for a full batch, once for the last, shorter one),
// and the journal's seq is given here (the triggers are off: SospendiGiornalePostgresql). On
// SQLite a statement costs no round trip and the triggers give seq: one row per statement.
class Lotto {
public:
    // `tabella` with its column list, "conti (azienda, ...)"; `sequenza`, when not null, is
    // the company's last journal sequence, advanced for every row into the seq column.
    Lotto(Connessione& db, std::string tabella, int colonne, std::int64_t* sequenza)
        : db_(db),
          tabella_(std::move(tabella)),
          colonne_(colonne + (sequenza ? 1 : 0)),
          massimo_(db.Postgresql() ? RighePerInvio : 1),
          sequenza_(sequenza) {
        // Goes in before the closing parenthesis, so the column list must end with one: "conti
        // (azienda, codice)" becomes "conti (azienda, codice, seq)".
        if (sequenza_) tabella_.insert(tabella_.size() - 1, ", seq");
        // Room for a full batch, used again by each following one, since clear keeps the capacity.
        valori_.reserve(static_cast<std::size_t>(massimo_ * colonne_));
    }

    template <class... T>
    void Aggiungi(const T&... valori) {
        (valori_.emplace_back(Valore(valori)), ...);
        // Last in the row, where the constructor put the seq column. The counter moves before it
        // is used: after a last value of 0 the first row gets 1.
        if (sequenza_) valori_.emplace_back(++*sequenza_);
        // Sends just full batches. The destructor sends nothing, so the caller ends with Invia or
        // loses the remainder.
        if (++righe_ == massimo_) Invia();
    }

    // Sends the rows still held.
    void Invia() {
        // A statement with no rows after VALUES would not be valid SQL.
        if (righe_ == 0) return;
        // The text depends on the row count alone, so full batches reuse one prepared statement.
        auto q = db_.Prepara(Sql(righe_));
        int i = 0;
        // Values lie row after row in column order, the same order in which the placeholders are
        // numbered.
        for (const auto& v : valori_) {
            if (const auto* testo = std::get_if<std::string>(&v)) {
                q.Lega(++i, *testo);
            } else {
                q.Lega(++i, std::get<std::int64_t>(v));
            }
        }
        q.Esegui();
        valori_.clear();
        righe_ = 0;
    }

private:
    // Far below PostgreSQL's 65,535 parameters of a statement for any table here.
    static constexpr int RighePerInvio = 1000;
    using Dato = std::variant<std::string, std::int64_t>;

    // Copies the text: a row may wait for many others before it is sent, and callers reuse their
    // strings in the meantime.
    static Dato Valore(std::string_view v) { return std::string(v); }
    static Dato Valore(std::int64_t v) { return v; }

    // With three columns and two rows the values part reads "(?, ?, ?), (?, ?, ?)".
    std::string Sql(int righe) const {
        std::string riga = "(";
        for (int c = 0; c < colonne_; ++c) riga += c == 0 ? "?" : ", ?";
        riga += ")";
        std::string sql = "INSERT INTO " + tabella_ + " VALUES ";
        for (int r = 0; r < righe; ++r) {
            if (r > 0) sql += ", ";
            sql += riga;
        }
        return sql;
    }

    Connessione& db_;
    std::string tabella_;
    int colonne_;
    int massimo_;
    // Points at a counter shared by several batches, so the numbers run on from one table to the
    // next; null leaves the seq column out.
    std::int64_t* sequenza_;
    std::vector<Dato> valori_;
    int righe_ = 0;
};

}  // namespace

EsitoGeneratore Genera(const OpzioniGeneratore& o) {
    namespace fs = std::filesystem;
    const auto inizio = cr::steady_clock::now();
    constexpr std::int64_t massimoPerMastro = 99999;
    if (o.conti < 2 * MastriGenerati)
        throw std::runtime_error("Servono almeno " + std::to_string(2 * MastriGenerati) + " conti");
    if (o.conti > massimoPerMastro * MastriGenerati)
        throw std::runtime_error("Al massimo " + std::to_string(massimoPerMastro * MastriGenerati) + " conti");
    if (o.contiMastroGrande < 0 || o.contiMastroGrande > MassimoContiMastroGrande)
        throw std::runtime_error("Il mastro grande ha da 0 a " + std::to_string(MassimoContiMastroGrande) + " conti");
    if (o.movimenti < 0) throw std::runtime_error("Il numero di movimenti non può essere negativo");
    if (o.azienda.empty()) throw std::runtime_error("Codice azienda mancante");

    // One commit at the end: the durability of every single row is of no use here.
    OpzioniMagazzino opzioni;
    opzioni.sincronizzazioneCompleta = false;
    opzioni.archivio = o.archivio;
    opzioni.passwordArchivio = o.passwordArchivio;
    if (Magazzino::Esiste(o.cartellaDati, opzioni)) {
        if (!o.sovrascrivi)
            throw std::runtime_error("Esiste già un archivio in " +
                                     (o.archivio.empty() ? o.cartellaDati.string() : o.archivio) +
                                     " (usare --sovrascrivi per sostituirlo)");
        Magazzino::Elimina(o.cartellaDati, opzioni);
    }
    Magazzino magazzino(o.cartellaDati, opzioni);

    EsitoGeneratore esito;
    // The whole store in one write. On PostgreSQL the store may run a write again (after a
    // conflict or a broken connection): everything it depends on starts here, the random
    // sequence too, so that a second run makes the same rows.
    magazzino.Scrivi([&](Connessione& db) {
        esito = {};
        std::mt19937_64 caso(o.seme);
        const auto tra = [&](std::int64_t a, std::int64_t b) {
            return std::uniform_int_distribution<std::int64_t>(a, b)(caso);
        };
        const bool postgresql = db.Postgresql();
        std::int64_t sequenza = 0;  // the company's last journal sequence, when given here
        std::int64_t* giornale = nullptr;
        if (postgresql) {
            SospendiGiornalePostgresql(db);
            auto q = db.Prepara("SELECT ultima FROM sequenze WHERE azienda = ?");
            q.Lega(1, o.azienda);
            if (q.Passo()) sequenza = q.Intero(0);
            giornale = &sequenza;
        } else {
            db.EseguiTesto("PRAGMA cache_size = -65536");
        }
        db.Prepara("INSERT INTO aziende (codice, ragione_sociale) VALUES (?, ?)")
            .LegaTutti(o.azienda, std::string("Azienda generata ") + o.azienda)
            .Esegui();
        Lotto mastri(db, "mastri (azienda, codice, descrizione, tipo)", 4, giornale);
        for (const Mastro& m : Mastri) mastri.Aggiungi(o.azienda, m.codice, m.descrizione, m.tipo);
        if (o.contiMastroGrande > 0) {
            mastri.Aggiungi(o.azienda, std::string_view(MastroGrandeGenerato), std::string_view("Clienti diversi"),
                            std::string_view(""));
        }
        mastri.Invia();

        // One account of a random description, one in ten (by code) not usable; true if usable.
        std::string descrizione;
        Lotto conti(db,
                    "conti (azienda, codice_mastro, codice_conto, descrizione, descrizione_maiuscola, "
                    "descrizione_normalizzata, utilizzabile)",
                    7, giornale);
        const auto conto = [&](const char* mastro, std::int64_t n) {
            descrizione.assign(Prime[static_cast<std::size_t>(tra(0, Prime.size() - 1))]);
            descrizione += ' ';
            descrizione += Nomi[static_cast<std::size_t>(tra(0, Nomi.size() - 1))];
            descrizione += ' ';
            descrizione += Luoghi[static_cast<std::size_t>(tra(0, Luoghi.size() - 1))];
            descrizione += ' ';
            descrizione += std::to_string(n);
            const bool utilizzabile = n % 10 != 0;
            conti.Aggiungi(o.azienda, std::string_view(mastro), Cinque(n), descrizione, Maiuscole(descrizione),
                           MaiuscoleSenzaAccenti(descrizione), std::int64_t{utilizzabile ? 1 : 0});
            return utilizzabile;
        };

        // Accounts, and the usable ones that movements may take.
        std::vector<std::string> ordinari, banche;
        for (std::size_t i = 0; i < Mastri.size(); ++i) {
            const Mastro& m = Mastri[i];
            const std::int64_t quanti =
                o.conti / MastriGenerati + (static_cast<std::int64_t>(i) < o.conti % MastriGenerati ? 1 : 0);
            const bool banca = std::string_view(m.tipo) == "BANCA";
            for (std::int64_t n = 1; n <= quanti; ++n) {
                if (conto(m.codice, n)) (banca ? banche : ordinari).push_back(std::string(m.codice) + Cinque(n));
            }
        }
        conti.Invia();
        esito.conti = o.conti;

        struct Anno {
            const char* codice;
            int anno;
        };
        constexpr std::array<Anno, 2> anni = {{{"025", 2025}, {"026", 2026}}};
        for (const Anno& a : anni) {
            const cr::sys_days primo{cr::year{a.anno} / 1 / 1}, ultimo{cr::year{a.anno} / 12 / 31};
            Lotto esercizio(db, "esercizi (azienda, codice, data_inizio, data_fine)", 4, giornale);
            esercizio.Aggiungi(o.azienda, a.codice, DataHost(primo), DataHost(ultimo));
            esercizio.Invia();
            db.Prepara(
                  "INSERT INTO impostazioni_serie (azienda, esercizio, serie, impegnata, primo_numero) "
                  "VALUES (?, ?, ?, 0, 1)")
                .LegaTutti(o.azienda, a.codice, SerieGenerata)
                .Esegui();
        }

        // Movements in (series, year, number) order, which is also date order within a year:
        // every index grows at its end, as it does on a real host.
        Lotto movimenti(db,
                        "movimenti_extra (azienda, serie, esercizio, numero, data, causale, conto_dare, "
                        "conto_avere, conto_banca, descrizione, scadenza, importo, periodicita, mesi, creato_il, "
                        "modificato_il)",
                        16, giornale);
        const auto scegli = [&](const std::vector<std::string>& v) -> const std::string& {
            return v[static_cast<std::size_t>(tra(0, static_cast<std::int64_t>(v.size()) - 1))];
        };
        for (std::size_t k = 0; k < anni.size(); ++k) {
            const Anno& a = anni[k];
            const std::int64_t quanti = o.movimenti / 2 + (k == 0 ? o.movimenti % 2 : 0);
            const cr::sys_days primo{cr::year{a.anno} / 1 / 1};
            for (std::int64_t numero = 1; numero <= quanti; ++numero) {
                const cr::sys_days giorno = primo + cr::days{(numero - 1) * 365 / quanti};
                const Periodo& p = Periodi[static_cast<std::size_t>(tra(0, Periodi.size() - 1))];
                const std::string mesi = p.codice[0] == 'M' ? std::to_string(tra(1, 12)) : p.mesi;
                descrizione.assign(Oggetti[static_cast<std::size_t>(tra(0, Oggetti.size() - 1))]);
                descrizione += ", ";
                descrizione += Nomi[static_cast<std::size_t>(tra(0, Nomi.size() - 1))];
                descrizione += " rif. ";
                descrizione += std::to_string(numero);
                const std::string banca = tra(0, 4) == 0 ? std::string() : scegli(banche);
                const std::string scadenza = tra(0, 2) == 0 ? std::string() : DataHost(giorno + cr::days{tra(0, 180)});
                const std::string creato = Istante(giorno, static_cast<int>(numero % 36000));
                const std::string& dare = scegli(ordinari);
                const std::string* avere = &scegli(ordinari);
                while (*avere == dare) avere = &scegli(ordinari);
                // The amount is drawn before the reason, as always: a seed keeps making the same store.
                const std::int64_t importo = tra(100, 10'000'000);
                const std::string causale = "0000" + std::to_string(tra(1, 9));
                movimenti.Aggiungi(o.azienda, SerieGenerata, a.codice, numero, DataHost(giorno), causale, dare, *avere,
                                   banca, descrizione, scadenza, importo, p.codice, mesi, creato, creato);
            }
            movimenti.Invia();
            if (quanti > 0) {
                db.Prepara("INSERT INTO numeratori (azienda, serie, esercizio, ultimo_numero) VALUES (?, ?, ?, ?)")
                    .LegaTutti(o.azienda, SerieGenerata, a.codice, quanti)
                    .Esegui();
            }
            esito.movimenti += quanti;
        }

        // Last, so that the rest of the store is the same with or without it.
        for (std::int64_t n = 0; n < o.contiMastroGrande; ++n) conto(MastroGrandeGenerato, n);
        conti.Invia();
        esito.conti += o.contiMastroGrande;
        if (postgresql) {
            if (sequenza > 0) {
                db.Prepara(
                      "INSERT INTO sequenze (azienda, ultima) VALUES (?, ?) "
                      "ON CONFLICT (azienda) DO UPDATE SET ultima = excluded.ultima")
                    .LegaTutti(o.azienda, sequenza)
                    .Esegui();
            }
            // The journal's triggers, off, counted none of the company's rows.
            for (const char* tabella : {"conti", "movimenti_extra", "esercizi"}) {
                db.Prepara(std::string("INSERT INTO conteggi (azienda, tabella, righe) SELECT ?1, '") + tabella +
                           "', count(*) FROM " + tabella +
                           " WHERE azienda = ?1 ON CONFLICT (azienda, tabella) DO UPDATE SET righe = excluded.righe")
                    .LegaTutti(o.azienda)
                    .Esegui();
            }
            RiprendiGiornalePostgresql(db);
        }
    });
    esito.secondi = cr::duration<double>(cr::steady_clock::now() - inizio).count();
    return esito;
}

}  // namespace pandexd::strumenti
