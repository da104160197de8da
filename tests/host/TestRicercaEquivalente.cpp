// EXTRARICERCACONTO chooses its plan from counts of the matches; whatever it chooses, the
// reply must be the one the original single query gave: the same rows, in the same order,
// with the same texts, and the same cut at the limit. Checked on a generated store (random
// descriptions, accents, unusable accounts, a small and a large ledger) against the original
// SQL, kept here as it was, run directly on the same store.
#include <gtest/gtest.h>

#include <memory>

#include "store/Maiuscole.h"
#include "strumenti/Generatore.h"
#include "SupportoHost.h"

namespace zefa::test::host {
namespace {

// The original queries, each the only plan of its search: parameters azienda, mastro,
// testo (upper-cased), [testo + 0xFF,] limit.
constexpr const char* VecchiaIniziale =
    "SELECT codice_conto, descrizione FROM conti INDEXED BY conti_per_descrizione"
    " WHERE azienda = ? AND codice_mastro = ? AND descrizione_maiuscola >= ?"
    " AND descrizione_maiuscola < ? AND utilizzabile = 1"
    " ORDER BY codice_conto LIMIT ?";
constexpr const char* VecchiaInterna =
    "SELECT codice_conto, descrizione FROM conti"
    " WHERE azienda = ? AND codice_mastro = ? AND instr(descrizione_maiuscola, ?) > 0"
    " AND utilizzabile = 1 ORDER BY codice_conto LIMIT ?";

// Accounts the generator does not make: the same letters with and without accents (the
// trigram index, which has no accents, finds both), a combining accent, and the characters
// that a LIKE pattern would take for wildcards; and rows whose writer left the text without
// accents to its default, empty (so not in the trigram index).
struct ContoAggiunto {
    const char* mastro;
    const char* codice;
    const char* descrizione;
    int utilizzabile;
    bool senzaNormalizzata = false;
};
constexpr ContoAggiunto Aggiunti[] = {
    {"03", "90001", "Bar Caffè Forlì", 1},
    {"03", "90002", "Bar Caffe Forli", 1},
    {"03", "90003", "Bar Cafe\xCC\x81 Nardo", 1},
    {"03", "90004", "Sconto 10% clienti", 1},
    {"03", "90005", "Sconto 100 clienti", 1},
    {"03", "90006", "Conto_tecnico", 1},
    {"03", "90007", "Conto tecnico", 1},
    {"03", "90008", "Sconto 10% fornitori", 0},
    {"99", "A0001", "Caffè 50% _ riserva", 1},
    {"99", "A0002", "Caffe 50 riserva", 1},
    {"03", "90009", "Caffè Rossi Milano 10% scritto da fuori", 1, true},
    {"99", "A0003", "Cliente Rossi Milano 1 scritto da fuori", 1, true},
};

class RicercaEquivalente : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        cartella_ = new CartellaTemporanea("zefa-ricerca");
        pandexd::strumenti::OpzioniGeneratore g;
        g.cartellaDati = *cartella_ / "dati";
        g.conti = 6000;               // ten ledgers of 600
        g.contiMastroGrande = 20000;  // ledger "99"
        g.movimenti = 0;
        g.seme = 21;
        pandexd::strumenti::Genera(g);
        pandexd::Magazzino m(g.cartellaDati);
        m.Scrivi([](pandexd::Connessione& db) {
            for (const ContoAggiunto& c : Aggiunti) {
                db.Prepara(
                      "INSERT INTO conti (azienda, codice_mastro, codice_conto, descrizione, descrizione_maiuscola,"
                      " descrizione_normalizzata, utilizzabile) VALUES ('504', ?, ?, ?, ?, ?, ?)")
                    .LegaTutti(c.mastro, c.codice, c.descrizione, pandexd::Maiuscole(c.descrizione),
                               c.senzaNormalizzata ? std::string() : pandexd::MaiuscoleSenzaAccenti(c.descrizione),
                               c.utilizzabile)
                    .Esegui();
            }
        });
    }
    static void TearDownTestSuite() {
        delete cartella_;
        cartella_ = nullptr;
    }

    static std::unique_ptr<HostProva> Host(std::int64_t massimo) {
        return std::make_unique<HostProva>(
            [massimo](pandexd::Configurazione& c) {
                c.cartellaDati = *cartella_ / "dati";
                c.massimoContiRicerca = massimo;
            },
            false);
    }

    static CartellaTemporanea* cartella_;
};

CartellaTemporanea* RicercaEquivalente::cartella_ = nullptr;

struct Riga {
    std::string codice, descrizione;
    bool operator==(const Riga&) const = default;
};

void PrintTo(const Riga& r, std::ostream* os) { *os << r.codice << " " << r.descrizione; }

// What the original query answers, up to massimo + 1 rows (one more tells the cut).
std::vector<Riga> Attese(pandexd::Magazzino& m, const std::string& mastro, const std::string& testo,
                         const std::string& tipo, std::int64_t massimo) {
    const std::string maiuscolo = pandexd::Maiuscole(testo);
    return m.Leggi([&](pandexd::Connessione& db) {
        std::vector<Riga> righe;
        auto q = db.Prepara(tipo == "INIZIALE" ? VecchiaIniziale : VecchiaInterna);
        if (tipo == "INIZIALE") {
            q.LegaTutti("504", mastro, maiuscolo, maiuscolo + '\xFF', massimo + 1);
        } else {
            q.LegaTutti("504", mastro, maiuscolo, massimo + 1);
        }
        while (q.Passo()) righe.push_back({q.Testo(0), q.Testo(1)});
        return righe;
    });
}

struct Caso {
    std::string mastro, testo, tipo, tipoMastro;
};

// Texts of every kind in a small ledger ("03", 600 accounts and the added ones), a large one
// ("99", 20,000) and a bank ledger: so that each search meets both of its plans.
const std::vector<Caso>& Casi() {
    static const std::vector<Caso> casi = [] {
        std::vector<Caso> v;
        for (const char* mastro : {"03", "99"}) {
            for (const char* tipo : {"INIZIALE", "INTERNA"}) {
                for (const char* testo : {"",  // the whole ledger
                                          "C",
                                          "o",  // one letter
                                          "CLIENTE",
                                          "cliente",  // a common beginning
                                          "CLIENTE ROSSI M",
                                          "BAR CAFF",
                                          "ZECCA VILLA & FIGLI",  // rare beginnings
                                          "XYZZY",
                                          "QQ",  // nothing
                                          "ROSSI",
                                          "MILANO",
                                          "LI ",
                                          " DE ",  // common inside
                                          "ROSSI MILANO 1",
                                          "GALLI TRIESTE",
                                          "VILLA & FIGLI CANT",  // rare inside
                                          "CAFFÈ",
                                          "caffè",
                                          "CAFFE",
                                          "FORLÌ",
                                          "ÈNERGIA",
                                          "CITTÀ",
                                          "NARDÒ",
                                          "CAFE\xCC\x81",  // accents
                                          "E\xCC\x81",     // a combining accent alone
                                          "10%",
                                          "%",
                                          "_",
                                          "O_T",
                                          "50% _",
                                          "% CLIENTI",  // not wildcards
                                          "D'ANGELO",
                                          "\"",
                                          "SANT'AGATA 1",
                                          "SCRITTO DA FUORI",
                                          "ROSSI MILANO 10"}) {
                    v.push_back({mastro, testo, tipo, ""});
                }
            }
        }
        for (const char* tipo : {"INIZIALE", "INTERNA"}) {
            for (const char* testo : {"", "BANCA", "ROSSI", "ROSSI MILANO 2"})
                v.push_back({"11", testo, tipo, "BANCA"});
        }
        return v;
    }();
    return casi;
}

void Confronta(HostProva& host, std::int64_t massimo) {
    for (const Caso& c : Casi()) {
        SCOPED_TRACE(c.tipo + " \"" + c.testo + "\" nel mastro " + c.mastro + ", al massimo " +
                     std::to_string(massimo));
        std::vector<Riga> attese = Attese(host.Archivio(), c.mastro, c.testo, c.tipo, massimo);
        const bool troncata = static_cast<std::int64_t>(attese.size()) > massimo;
        if (troncata) attese.resize(static_cast<std::size_t>(massimo));

        Risposta r =
            Chiedi(host.Indirizzo(), {"504", "EXTRARICERCACONTO", c.mastro, c.testo, c.tipo, c.tipoMastro, ""});
        ASSERT_EQ(r["TIPOMESSAGGIO"], "OK") << r["MESSAGGIO"];
        std::vector<Riga> avute;
        for (const auto& riga : r.righe) {
            EXPECT_EQ(riga.at("CODICEMASTRO"), c.mastro);
            avute.push_back({riga.at("CODICECONTO"), riga.at("DESCRIZIONECONTO")});
        }
        EXPECT_EQ(avute, attese);
        if (troncata) {
            EXPECT_FALSE(r.Ha("MESSAGGIO"));
        } else if (attese.empty()) {
            EXPECT_EQ(r["MESSAGGIO"], "Nessun conto trovato");
        } else if (attese.size() == 1) {
            EXPECT_EQ(r["MESSAGGIO"], "Trovato 1 conto");
        } else {
            EXPECT_EQ(r["MESSAGGIO"], "Trovati " + std::to_string(attese.size()) + " conti");
        }
    }
}

// The sets the cases rely on are there: otherwise a case would compare two empty lists.
TEST_F(RicercaEquivalente, IlNegozioHaICasiCheServono) {
    auto host = Host(200000);
    for (const auto& [mastro, testo, tipo, minimo] :
         std::vector<std::tuple<std::string, std::string, std::string, std::size_t>>{
             {"99", "", "INIZIALE", 17000},
             {"99", "C", "INIZIALE", 2000},
             {"99", "CLIENTE", "INIZIALE", 300},
             {"99", "ROSSI", "INTERNA", 300},
             {"99", "MILANO", "INTERNA", 800},
             {"03", "ROSSI MILANO 1", "INTERNA", 1},
             {"03", "CAFFÈ", "INTERNA", 1},
             {"03", "10%", "INTERNA", 1},
             {"03", "O_T", "INTERNA", 1},
             {"03", "SCRITTO DA FUORI", "INTERNA", 1},
             {"99", "SCRITTO DA FUORI", "INTERNA", 1}}) {
        EXPECT_GE(Attese(host->Archivio(), mastro, testo, tipo, 200000).size(), minimo) << tipo << " " << testo;
    }
}

TEST_F(RicercaEquivalente, StesseRigheDellaQueryOriginale) {
    auto host = Host(200000);
    Confronta(*host, 200000);
}

// A limit below many of the lists: the same first rows, and no MESSAGGIO.
TEST_F(RicercaEquivalente, StessoTaglioAlMassimo) {
    auto host = Host(40);
    Confronta(*host, 40);
}

}  // namespace
}  // namespace zefa::test::host
