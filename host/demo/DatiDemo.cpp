// See DatiDemo.h. Names and descriptions are invented; any likeness is chance.
#include "demo/DatiDemo.h"

#include <cstdio>
#include <string>
#include <vector>

#include "programmi/vb0002/Comune.h"
#include "store/Magazzino.h"
#include "store/Maiuscole.h"

namespace pandexd {

namespace {

// Fills a store with a demonstration company: its chart of accounts, two fiscal years with their
// series settings, and five sample movements. Piano holds the chart as a constant table, and
// CreaDatiDemo walks it inside one Scrivi call, deriving each account's code from its position in
// the ledger's list. The movements come last because they refer to accounts and fiscal years by
// codes created earlier in the same call. CodiceEsercizio supplies the fiscal year code both when
// the years are inserted and when the movements are, so the two match.
struct Mastro {
    // Two characters, and it must stay so: an account is named elsewhere by ledger and account
    // code run together, and the tombstone query of ScriviConti splits such a key after the second
    // character.
    const char* codice;
    const char* descrizione;
    // "BANCA" for ledgers 20 and 21, empty text for the others. It is stored with the ledger and
    // reaches the export as TipoMastro of each of its accounts.
    const char* tipo;
    std::vector<const char*> conti;  // a leading '!' marks an account not usable
};

// The order of the accounts within a ledger is part of the data, since codes are given by
// position. A new account goes at the end of its list: put in the middle, it would shift the codes
// after it, and the sample movements, which spell their codes out, would point to other accounts.
const std::vector<Mastro>& Piano() {
    // Built once, at the first call, and kept until the program ends, so the reference returned
    // stays valid. The pointers inside lead to string literals and need no owner.
    static const std::vector<Mastro> piano = {
        {"01",
         "Immobilizzazioni immateriali",
         "",
         {"Costi di impianto e ampliamento", "Diritti di brevetto industriale", "Concessioni, licenze e marchi",
          "Avviamento", "Software di proprietà", "!Immobilizzazioni immateriali in corso"}},
        {"02",
         "Immobilizzazioni materiali",
         "",
         {"Terreni e fabbricati", "Impianti e macchinari", "Attrezzature industriali e commerciali",
          "Macchine elettroniche d'ufficio", "Mobili e arredi", "Autovetture", "Automezzi da trasporto",
          "Costruzioni leggere", "!Fondo ammortamento fabbricati", "!Fondo ammortamento impianti"}},
        {"03",
         "Immobilizzazioni finanziarie",
         "",
         {"Partecipazioni in società controllate", "Partecipazioni in società collegate",
          "Crediti verso società controllate", "Titoli di Stato", "Depositi cauzionali attivi"}},
        {"05", "Rimanenze", "", {"Materie prime", "Semilavorati", "Prodotti finiti", "Merci in viaggio"}},
        {"10",
         "Crediti verso clienti",
         "",
         {"Rossi Mario & C. S.n.c.",
          "Bianchi Forniture S.p.A.",
          "Caffè Nerò S.r.l.",
          "Pasticceria Città di Bra",
          "Università degli Studi di Pavia",
          "Ferramenta Sant'Agata",
          "Società Agricola Le Querce",
          "Trattoria Da Nicolò",
          "Libreria Mondo Più",
          "Verdi Costruzioni S.r.l.",
          "Esposito Gennaro",
          "Colombo Arredamenti",
          "Ricci & Figli S.a.s.",
          "Marino Elettronica",
          "Greco Tessuti S.p.A.",
          "Bruno Trasporti Srl",
          "Gallo Impianti Termici",
          "Conti Editore",
          "De Luca Gioielli",
          "Mancini Ottica",
          "Costa Navigazione S.p.A.",
          "Giordano Alimentari",
          "Rizzo Calzature",
          "Lombardi Vini e Liquori",
          "Moretti Birra Artigianale",
          "Barbieri Parrucchieri",
          "Fontana Idraulica",
          "Santoro Studio Dentistico",
          "Mariani Assicurazioni",
          "Rinaldi Informatica",
          "Caruso Pneumatici",
          "Ferrara Ceramiche",
          "Galli Cartoleria",
          "Martini Agenzia Viaggi",
          "Leone Farmacia Comunale",
          "Longo Cantieri Navali",
          "Gentile Floricoltura",
          "Martinelli Acciai",
          "Vitale Lavanderia Città Alta",
          "!Clienti cessati - non usare",
          "Clienti diversi"}},
        {"12",
         "Altri crediti",
         "",
         {"Crediti verso l'Erario per IVA", "Crediti per acconti IRES", "Crediti per acconti IRAP",
          "Anticipi a fornitori", "Crediti verso dipendenti", "Crediti verso INAIL", "Ratei e risconti attivi",
          "!Conto transitorio - non usare"}},
        {"20",
         "Banche c/c attivi",
         "BANCA",
         {"Banca Nazionale del Lavoro c/c 1234", "Intesa Sanpaolo c/c 55012", "UniCredit c/c 778899",
          "Banco BPM c/c 40021", "Monte dei Paschi di Siena c/c 12", "Credem c/c 3301",
          "Banca Popolare di Sondrio c/c 910", "BPER Banca c/c 2207", "Cassa di Risparmio di Asti c/c 88",
          "!Banca Popolare dell'Etruria c/c estinto"}},
        {"21",
         "Banche c/anticipi e finanziamenti",
         "BANCA",
         {"Intesa Sanpaolo c/anticipi fatture", "UniCredit c/anticipi SBF", "Banco BPM mutuo chirografario",
          "Credem finanziamento a medio termine", "BPER Banca c/anticipi export", "Mediocredito Centrale"}},
        {"22", "Cassa e valori", "", {"Cassa contanti", "Cassa valori bollati", "Carte prepagate aziendali"}},
        {"30",
         "Patrimonio netto",
         "",
         {"Capitale sociale", "Riserva legale", "Riserva straordinaria", "Utili portati a nuovo",
          "!Perdite portate a nuovo", "Utile dell'esercizio"}},
        {"40",
         "Debiti verso fornitori",
         "",
         {"Enel Energia S.p.A.",
          "Telecom Italia S.p.A.",
          "Acqua Pubblica Città di Torino",
          "Cartiere Riunite del Garda",
          "Officina Meccanica Bellè",
          "Trasporti Veloci S.r.l.",
          "Studio Legale Parodi",
          "Studio Commercialista Ferrè",
          "Pulizie Splendor",
          "Tipografia Novità",
          "Autonoleggio Sirio",
          "Vigilanza Notturna S.r.l.",
          "Consorzio Agrario di Cuneo",
          "Imballaggi Padani",
          "Metalli Ferrosi Brescia",
          "Plastica Più S.p.A.",
          "Chimica Fine Varese",
          "Logistica Nord-Est",
          "Ristorante Al Caminetto",
          "Hotel Bellavista",
          "Cancelleria Moderna",
          "Software Gestionali S.r.l.",
          "Manutenzioni Edili Zanè",
          "Assicurazioni Generose",
          "Elettroforniture Lucà",
          "Gas e Luce Domani",
          "Corrieri Espressi Italia",
          "Grafica Pubblicità Snc",
          "Formazione Qualità S.r.l.",
          "Consulenze Sicurezza Lavoro",
          "Carburanti Autostrada",
          "Noleggio Macchine Ufficio",
          "Carpenteria Metallica Sartò",
          "Vetreria Artistica Murano",
          "Tessitura Biellese",
          "Laboratorio Analisi Città",
          "Servizi Informatici Cloud",
          "Mensa Aziendale Buongusto",
          "!Fornitori cessati - non usare",
          "Fornitori diversi"}},
        {"42",
         "Debiti tributari e previdenziali",
         "",
         {"Erario c/IVA", "Erario c/ritenute lavoro dipendente", "Erario c/ritenute lavoro autonomo", "Debiti per IRES",
          "Debiti per IRAP", "INPS c/contributi", "INAIL c/premi", "Fondo pensione complementare",
          "Imposta municipale propria (IMU)", "Tassa sui rifiuti (TARI)"}},
        {"45",
         "Altri debiti",
         "",
         {"Dipendenti c/retribuzioni", "Amministratori c/compensi", "Soci c/finanziamenti",
          "Debiti per cauzioni ricevute", "Ratei e risconti passivi", "Debiti diversi"}},
        {"60",
         "Ricavi",
         "",
         {"Ricavi per vendite di prodotti", "Ricavi per prestazioni di servizi", "Ricavi per vendite all'estero",
          "Provvigioni attive", "Affitti attivi", "Contributi in conto esercizio", "Plusvalenze ordinarie",
          "Sopravvenienze attive"}},
        {"70",
         "Costi per materie e servizi",
         "",
         {"Acquisti di materie prime",
          "Acquisti di merci",
          "Materiale di consumo",
          "Energia elettrica",
          "Gas e riscaldamento",
          "Acqua",
          "Spese telefoniche e internet",
          "Carburanti e lubrificanti",
          "Manutenzioni e riparazioni",
          "Consulenze legali e notarili",
          "Consulenze fiscali e amministrative",
          "Pubblicità e promozione",
          "Spese di rappresentanza e omaggi",
          "Viaggi e trasferte",
          "Trasporti su acquisti",
          "Assicurazioni",
          "Canoni di leasing",
          "Affitti passivi",
          "Spese di pulizia",
          "Vigilanza",
          "Formazione del personale",
          "Caffè e bevande per il personale",
          "Abbonamenti a riviste e banche dati",
          "Servizi informatici e cloud",
          "Commissioni e spese bancarie"}},
        {"75",
         "Costi del personale",
         "",
         {"Salari e stipendi", "Oneri sociali INPS", "Premi INAIL", "Trattamento di fine rapporto", "Buoni pasto",
          "Rimborsi chilometrici"}},
        {"80",
         "Proventi e oneri finanziari",
         "",
         {"Interessi attivi bancari", "Interessi attivi su titoli", "Interessi passivi bancari",
          "Interessi passivi su mutui", "Oneri su anticipi fatture", "Differenze cambio", "Perdite su crediti"}},
    };
    return piano;
}

}  // namespace

// The last three digits of the year, padded with zeros: 2025 gives 2025 % 1000 = 25 and so "025".
// Years a thousand apart share a code.
const char* CodiceEsercizio(int anno) {
    // One buffer per thread, overwritten by the next call on that thread. A caller that needs the
    // code for longer than that must copy it, as CreaDatiDemo does into a std::string.
    static thread_local char buf[8];
    std::snprintf(buf, sizeof buf, "%03d", anno % 1000);
    return buf;
}

// `anno` is the first of the two fiscal years created; the other is the one after it. Every step
// is a plain INSERT, with no look at what the store already holds for this company.
void CreaDatiDemo(Magazzino& magazzino, int anno) {
    magazzino.Scrivi([&](Connessione& db) {
        db.Prepara("INSERT INTO aziende (codice, ragione_sociale) VALUES (?, ?)")
            .LegaTutti(AziendaDemo, "Zefa Dimostrazione S.r.l.")
            .Esegui();
        for (const Mastro& m : Piano()) {
            db.Prepara("INSERT INTO mastri (azienda, codice, descrizione, tipo) VALUES (?, ?, ?, ?)")
                .LegaTutti(AziendaDemo, m.codice, m.descrizione, m.tipo)
                .Esegui();
            // Starts again for each ledger, so account codes are unique only together with the
            // ledger's code.
            int n = 0;
            for (const char* conto : m.conti) {
                bool utilizzabile = conto[0] != '!';
                // Skips the mark, so that it ends up in none of the description columns: "!Fondo
                // ammortamento fabbricati" is stored without its first character and with
                // utilizzabile 0.
                std::string descrizione = utilizzabile ? conto : conto + 1;
                char codice[16];
                // Accounts not usable take a number like the others. In ledger 02 the second entry
                // becomes "00002", and the ninth, which is marked, "00009".
                std::snprintf(codice, sizeof codice, "%05d", ++n);
                // The description goes in as it is and in the two forms made by Maiuscole and
                // MaiuscoleSenzaAccenti; whoever changes one column must change all three. Binding
                // and execution stay in a single expression, so the temporary strings live until
                // the statement has run.
                db.Prepara(
                      "INSERT INTO conti (azienda, codice_mastro, codice_conto, descrizione, descrizione_maiuscola,"
                      " descrizione_normalizzata, utilizzabile) VALUES (?, ?, ?, ?, ?, ?, ?)")
                    .LegaTutti(AziendaDemo, m.codice, std::string(codice), descrizione, Maiuscole(descrizione),
                               MaiuscoleSenzaAccenti(descrizione), utilizzabile ? 1 : 0)
                    .Esegui();
            }
        }
        // Both years are needed: the last sample movement falls in anno + 1.
        for (int a : {anno, anno + 1}) {
            std::string codice = CodiceEsercizio(a);
            std::string y = std::to_string(a);
            // The calendar year as yyyymmdd text: for 2025, from "20250101" to "20251231". DataIso
            // in the export expects these eight digits to write 2025-01-01.
            db.Prepara("INSERT INTO esercizi (azienda, codice, data_inizio, data_fine) VALUES (?, ?, ?, ?)")
                .LegaTutti(AziendaDemo, codice, y + "0101", y + "1231")
                .Esegui();
            // Each year gets its own row for series G1. The first number, 40001, is repeated in
            // the ProssimoNumero call below, and the two are to be kept equal.
            db.Prepara(
                  "INSERT INTO impostazioni_serie (azienda, esercizio, serie, impegnata, primo_numero)"
                  " VALUES (?, ?, 'G1', 0, 40001)")
                .LegaTutti(AziendaDemo, codice)
                .Esegui();
        }
        // `data` and `scadenza` hold only mmdd; the year in `anno` is put before both, so a due
        // date always falls in the same year as its movement.
        struct Esempio {
            int anno;
            const char *data, *causale, *dare, *avere, *banca, *descrizione, *scadenza;
            std::int64_t importo;
            const char *periodicita, *mesi;
        };
        // Accounts are written as ledger plus position: "7000012" is the twelfth account of ledger
        // 70, "Pubblicità e promozione". Where `banca` is not empty it repeats whichever of `dare`
        // and `avere` is the bank's account.
        const Esempio esempi[] = {
            {anno, "0115", "00001", "7000012", "2000002", "2000002", "Campagna pubblicitaria, primo trimestre", "0228",
             450000, "3", "3"},
            {anno, "0310", "00003", "2000001", "1000003", "2000001", "Rientro credito Caffè Nerò", "0430", 128050, "M",
             "6"},
            {anno, "0601", "00006", "0200002", "2100003", "", "Acquisto impianto di imbottigliamento", "0915", 3500000,
             "A", "0"},
            {anno, "0920", "00009", "2100001", "1000005", "2100001", "Anticipo fatture Università di Pavia", "1031",
             980000, "M", ""},
            {anno + 1, "0210", "00004", "4000001", "2000003", "2000003", "Saldo fornitura energia, arretrati", "0331",
             215075, "2", "2"},
        };
        for (const Esempio& e : esempi) {
            std::string y = std::to_string(e.anno);
            std::string esercizio = CodiceEsercizio(e.anno);
            // Asked for one movement at a time, after the previous one has been inserted, and with
            // the movement's own fiscal year.
            std::int64_t numero = vb0002::ProssimoNumero(db, AziendaDemo, "G1", esercizio, 40001);
            // The series is a literal in the statement, so the values bound skip it: the second is
            // the fiscal year, not the series. With 2025 the first row is dated "20250115" and due
            // "20250228".
            db.Prepara(
                  "INSERT INTO movimenti_extra (azienda, serie, esercizio, numero, data, causale, conto_dare,"
                  " conto_avere, conto_banca, descrizione, scadenza, importo, periodicita, mesi, creato_il,"
                  " modificato_il) VALUES (?, 'G1', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                .LegaTutti(AziendaDemo, esercizio, numero, y + e.data, e.causale, e.dare, e.avere, e.banca,
                           e.descrizione, y + e.scadenza, e.importo, e.periodicita, e.mesi, IstanteUtc(), IstanteUtc())
                .Esegui();
        }
    });
}

}  // namespace pandexd
