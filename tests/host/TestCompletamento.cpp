// EXTRACOMPLETACONTO against pandexd on loopback over the demo store, and the schema step
// that gives an older store its normalized descriptions.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "SupportoHost.h"
#include "store/Maiuscole.h"
#include "store/Migrazioni.h"
#include "store/Sql.h"

namespace zefa::test::host {
namespace {

std::vector<std::string> Codici(const Risposta& r) {
    std::vector<std::string> c;
    for (const auto& riga : r.righe) c.push_back(riga.at("CODICEMASTRO") + riga.at("CODICECONTO"));
    return c;
}

struct Caso {
    std::string tipoMastro, testo, massimo;
    std::vector<std::string> attesi;
};

TEST(HostCompletamento, TabellaDiCasi) {
    HostProva host;
    const std::vector<Caso> casi = {
        // Case and accents ignored; the account that begins with the text first.
        {"", "ross", "20", {"1000001"}},
        {"", "  ROSS ", "20", {"1000001"}},
        {"", "citta", "20", {"4000003", "4000036", "1000004", "1000039"}},
        {"", "CITTÀ", "20", {"4000003", "4000036", "1000004", "1000039"}},
        {"", "citta", "2", {"4000003", "4000036"}},
        {"", "nero", "20", {"4000024", "1000003"}},  // Assicurazioni GeNEROse, Caffè NERò
        {"", "ricci", "20", {"1000013"}},
        {"", "conti", "20", {"1000018", "1200003", "1200002", "1200007", "4500005"}},
        // Two letters: the walk of the index, begins-with first, then by description.
        {"", "zz", "20", {"0200003", "0200007", "4000030", "1000023"}},
        {"", "ri", "3", {"6000002", "6000003", "6000001"}},  // RICAVI before RICCI
        {"", "qx", "20", {}},
        // Digits: the code's beginning, by code; unusable accounts are left out.
        {"",
         "2000",
         "20",
         {"2000001", "2000002", "2000003", "2000004", "2000005", "2000006", "2000007", "2000008", "2000009"}},
        {"", "21", "3", {"2100001", "2100002", "2100003"}},
        {"", "1000040", "20", {}},
        {"", "1000041", "20", {"1000041"}},
        // BANCA: only the bank ledgers.
        {"BANCA", "intesa", "20", {"2100001", "2000002"}},  // "C/A" before "C/C"
        {"BANCA", "ross", "20", {}},
        {"BANCA", "10", "20", {}},
        // At most the rows asked for.
        {"", "2000", "2", {"2000001", "2000002"}},
        // Fewer than two characters.
        {"", "r", "20", {}},
        {"", "  ", "20", {}},
        {"", "7", "20", {}},
    };
    for (const Caso& k : casi) {
        Risposta r = Chiedi(host.Indirizzo(), {"504", "EXTRACOMPLETACONTO", k.tipoMastro, k.testo, k.massimo, ""});
        ASSERT_TRUE(r.ricevuta) << k.testo;
        EXPECT_EQ(r["TIPOMESSAGGIO"], "OK") << k.testo;
        EXPECT_EQ(Codici(r), k.attesi) << "\"" << k.testo << "\" " << k.tipoMastro;
    }
}

TEST(HostCompletamento, DescrizioneERigaComeRicercaConto) {
    HostProva host;
    Risposta r = Chiedi(host.Indirizzo(), {"504", "EXTRACOMPLETACONTO", "", "ross", "20", ""});
    ASSERT_EQ(r.righe.size(), 1u);
    EXPECT_EQ(r.righe[0].at("CODICEMASTRO"), "10");
    EXPECT_EQ(r.righe[0].at("CODICECONTO"), "00001");
    EXPECT_EQ(r.righe[0].at("DESCRIZIONECONTO"), "Rossi Mario & C. S.n.c.");
}

TEST(HostCompletamento, RichiesteMalformateSono400EAziendaIgnotaComeRicerca) {
    HostProva host;
    const std::vector<std::vector<std::string>> malformate = {
        {"504", "EXTRACOMPLETACONTO", "", "ross", "20"},
        {"504", "EXTRACOMPLETACONTO", "", "ross", "20", "", ""},
        {"504", "EXTRACOMPLETACONTO", "", "ross", "0", ""},
        {"504", "EXTRACOMPLETACONTO", "", "ross", "51", ""},
        {"504", "EXTRACOMPLETACONTO", "", "ross", "020", ""},
        {"504", "EXTRACOMPLETACONTO", "", "ross", "", ""},
        {"504", "EXTRACOMPLETACONTO", "", "ross", "-5", ""},
        {"504", "EXTRACOMPLETACONTO", "banca", "ross", "20", ""},
        {"504", "EXTRACOMPLETACONTO", "CASSA", "ross", "20", ""},
    };
    httplib::Client c("127.0.0.1", host.Porta());
    for (const auto& p : malformate) {
        const std::string corpo = nlohmann::json{{"parametri", p}}.dump();
        auto r = c.Post("/pandex/v1/programmi/VB0002", corpo, "application/json");
        ASSERT_TRUE(r) << corpo;
        EXPECT_EQ(r->status, 400) << corpo;
    }
    Risposta ignota = Chiedi(host.Indirizzo(), {"999", "EXTRACOMPLETACONTO", "", "ross", "20", ""});
    Risposta ricerca = Chiedi(host.Indirizzo(), {"999", "EXTRARICERCACONTO", "10", "ROSS", "INIZIALE", "", ""});
    EXPECT_EQ(ignota["TIPOMESSAGGIO"], "ERRORE");
    EXPECT_EQ(ignota["MESSAGGIO"], ricerca["MESSAGGIO"]);
    EXPECT_TRUE(ignota.righe.empty());
    // A text that can match nothing is an empty list, not a refusal.
    Risposta lungo = Chiedi(host.Indirizzo(), {"504", "EXTRACOMPLETACONTO", "", std::string(300, 'a'), "20", ""});
    EXPECT_EQ(lungo["TIPOMESSAGGIO"], "OK");
    Risposta virgolette = Chiedi(host.Indirizzo(), {"504", "EXTRACOMPLETACONTO", "", "\"ro\" OR *", "20", ""});
    EXPECT_EQ(virgolette["TIPOMESSAGGIO"], "OK");
    EXPECT_TRUE(virgolette.righe.empty());
}

TEST(HostCompletamento, MaiuscoleSenzaAccenti) {
    EXPECT_EQ(pandexd::MaiuscoleSenzaAccenti("Città Nerò ça Ünß"), "CITTA NERO CA UNSS");
    EXPECT_EQ(pandexd::MaiuscoleSenzaAccenti("E\xCC\x81"
                                             "a"),
              "EA");  // a combining accent
    EXPECT_EQ(pandexd::MaiuscoleSenzaAccenti("Łódź Øre"), "LODZ ORE");
}

// A store as the host of version 4 left it gets the normalized descriptions and the index
// when opened, and its accounts' change sequences stay as they were.
TEST(HostCompletamento, MigrazioneDiUnArchivioEsistente) {
    CartellaTemporanea cartella;
    const std::string file = (cartella.Percorso() / "vecchio.sqlite").string();
    {
        pandexd::Connessione db(file, pandexd::Connessione::Modo::Scrittura, 1000, false);
        pandexd::ApplicaMigrazioni(db, 4);
        db.EseguiTesto(
            "INSERT INTO aziende (codice, ragione_sociale) VALUES ('504', 'Prova');"
            "INSERT INTO mastri (azienda, codice, descrizione) VALUES ('504', '10', 'Clienti');"
            "INSERT INTO conti (azienda, codice_mastro, codice_conto, descrizione, descrizione_maiuscola)"
            " VALUES ('504', '10', '00001', 'Caffè Città', 'CAFFÈ CITTÀ');");
    }
    pandexd::Connessione db(file, pandexd::Connessione::Modo::Scrittura, 1000, false);
    auto seq = [&] {
        auto q = db.Prepara("SELECT seq FROM conti");
        q.Passo();
        return q.Intero(0);
    };
    const std::int64_t prima = seq();
    pandexd::ApplicaMigrazioni(db);
    auto q = db.Prepara("SELECT descrizione_normalizzata FROM conti");
    ASSERT_TRUE(q.Passo());
    EXPECT_EQ(q.Testo(0), "CAFFE CITTA");
    EXPECT_EQ(seq(), prima);
    auto t = db.Prepara("SELECT count(*) FROM conti_trigrammi WHERE conti_trigrammi MATCH '\"FE CIT\"'");
    t.Passo();
    EXPECT_EQ(t.Intero(0), 1);
}

}  // namespace
}  // namespace zefa::test::host
