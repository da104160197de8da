// What the loader refuses and when it stops: an export older than the one loaded, an export
// of another company than the expected one, a load cancelled by its caller, and files built
// to exhaust the reader (deep nesting, huge names, texts, comments, many names), each with
// its Italian reason, before the database is touched and without memory that grows with
// them; and the configuration file of those limits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "SupportoCaricatore.h"

namespace {

using namespace provacaricatore;
using provadb::Ambiente;
using provadb::Motore;

class Controlli : public testing::TestWithParam<Motore> {
protected:
    std::string Riga() const { return Ambiente::Get().RigaComando(GetParam()); }
};

const std::string Vecchio = "2026-03-14T10:15:02Z";
const std::string Nuovo = "2026-03-15T08:00:00Z";
const std::string PiuNuovo = "2026-04-01T00:00:00Z";

// --- the export instant ---------------------------------------------------------------

// The sequence an export brings the replica to (its root's "a").
std::string Sequenza(const fs::path& cartella) {
    const std::string testa = LeggiFile(cartella / "ContiContabili.xml").substr(0, 400);
    const auto inizio = testa.find(" a=\"") + 4;
    return testa.substr(inizio, testa.find('"', inizio) - inizio);
}

TEST_P(Controlli, UnEsportazionePiuVecchiaNonSostituisceLaPiuNuova) {
    ZEFA_RICHIEDI_MOTORE(GetParam());
    HostLocale host(300);
    const auto vecchia = host.ConIstante(host.Esporta(), "vecchia", Vecchio);
    host.Sql("DELETE FROM movimenti_extra WHERE numero % 4 = 0");
    const auto nuova = host.ConIstante(host.Esporta(), "nuova", Nuovo);
    ASSERT_NE(AttesoDaiFile(vecchia), AttesoDaiFile(nuova));

    const Esito primo = Carica(Riga(), nuova);
    ASSERT_EQ(primo.codice, 0) << primo.testo;
    const Tabelle attese = AttesoDaiFile(nuova);
    ASSERT_EQ(LettoDalDatabase(GetParam()), attese);

    // Of one store, the sequences tell the order (the instants come from the hosts' clocks).
    const Esito rifiutato = Carica(Riga(), vecchia);
    EXPECT_EQ(rifiutato.codice, CARICATOREDB2_PIU_VECCHIA);
    EXPECT_EQ(rifiutato.testo, "L'esportazione dell'azienda 504 (sequenza " + Sequenza(vecchia) +
                                   ") è più vecchia di quella già caricata (sequenza " + Sequenza(nuova) +
                                   "): replica non aggiornata");
    EXPECT_TRUE(rifiutato.avanzamento.empty());
    EXPECT_EQ(LettoDalDatabase(GetParam()), attese);

    // The same export again is accepted, and so is a newer one; the table follows.
    const Esito ancora = Carica(Riga(), nuova);
    EXPECT_EQ(ancora.codice, 0) << ancora.testo;
    EXPECT_EQ(LettoDalDatabase(GetParam()), attese);
    // (Of the store as it is now: the older state under a newer instant would be older by
    // its sequence.)
    host.Sql("DELETE FROM movimenti_extra WHERE numero % 5 = 0");
    const auto piuNuova = host.ConIstante(host.Esporta(), "piu-nuova", PiuNuovo);
    ASSERT_NE(AttesoDaiFile(piuNuova), attese);
    const Esito dopo = Carica(Riga(), piuNuova);
    EXPECT_EQ(dopo.codice, 0) << dopo.testo;
    EXPECT_EQ(LettoDalDatabase(GetParam()), AttesoDaiFile(piuNuova));
    auto c = Ambiente::Get().Connetti(GetParam());
    EXPECT_EQ(provadb::Righe(*c, "SELECT Azienda, Istante FROM EsportazioniCaricate"),
              (std::vector<std::vector<std::string>>{{"504", PiuNuovo}}));
}

TEST_P(Controlli, LIstanteValePerAziendaEUnIstanteMalFattoERifiutato) {
    ZEFA_RICHIEDI_MOTORE(GetParam());
    HostLocale host;
    const auto nuova = host.ConIstante(host.Esporta(), "nuova", Nuovo);
    ASSERT_EQ(Carica(Riga(), nuova).codice, 0);
    // Company 777, older than 504's export: another company, its own instant.
    const auto altra = host.ConIstante(nuova, "altra", Vecchio);
    for (const auto& e : fs::directory_iterator(altra)) {
        std::string t = LeggiFile(e.path());
        for (const std::string da : {"azienda=\"504\"", "<Azienda>504</Azienda>"}) {
            const std::string a = da == "azienda=\"504\"" ? "azienda=\"777\"" : "<Azienda>777</Azienda>";
            for (auto p = t.find(da); p != std::string::npos; p = t.find(da, p + a.size())) t.replace(p, da.size(), a);
        }
        ScriviFile(e.path(), t);
    }
    const Esito e = Carica(Riga(), altra);
    EXPECT_EQ(e.codice, 0) << e.testo;

    const Tabelle prima = LettoDalDatabase(GetParam());
    const auto storta = host.ConIstante(nuova, "storta", "2026-3-15 08:00");
    const Esito rifiutata = Carica(Riga(), storta);
    EXPECT_NE(rifiutata.codice, 0);
    EXPECT_NE(rifiutata.testo.find("L'istante dell'esportazione non è valido (\"2026-3-15 08:00\""), std::string::npos)
        << rifiutata.testo;
    EXPECT_EQ(LettoDalDatabase(GetParam()), prima);
}

// Two loads at once, the newer one holding the lock when the older one starts: the older
// one must read the newer one's position after the lock (not before it), and be refused.
// On PostgreSQL under a server default of REPEATABLE READ, where a snapshot taken by the
// lock statement itself would not see the newer load either.
TEST_P(Controlli, LIstanteSiLeggeSottoIlBloccoDelCaricamento) {
    ZEFA_RICHIEDI_MOTORE(GetParam());
    auto& a = Ambiente::Get();
    struct Isolamento {
        bool attivo;
        ~Isolamento() {
            if (attivo)
                Ambiente::Get().Server().Amministratore()->Esegui("ALTER DATABASE " + Ambiente::Get().DatabasePg() +
                                                                  " RESET default_transaction_isolation");
        }
    } isolamento{GetParam() == Motore::PostgreSQL};
    if (isolamento.attivo)
        a.Server().Amministratore()->Esegui("ALTER DATABASE " + a.DatabasePg() +
                                            " SET default_transaction_isolation = 'repeatable read'");
    HostLocale host(2500);
    const auto vecchia = host.ConIstante(host.Esporta(), "vecchia", Vecchio);
    host.Sql("DELETE FROM movimenti_extra WHERE numero % 4 = 0");
    const auto nuova = host.ConIstante(host.Esporta(), "nuova", Nuovo);

    Esito esitoVecchia;
    {
        CaricoFiglio figlio(Riga(), nuova, "ContiContabili");
        std::string visto;
        ASSERT_TRUE(figlio.AttendiPausa(visto)) << visto;
        // The newer load holds the lock with its transaction open; the older one starts.
        std::thread t([&] { esitoVecchia = Carica(Riga(), vecchia); });
        if (GetParam() == Motore::PostgreSQL) {
            auto admin = a.Server().Amministratore();
            for (int i = 0; i < 400; ++i) {
                const auto righe = provadb::Righe(
                    *admin, "SELECT count(*) FROM pg_stat_activity WHERE datname = '" + a.DatabasePg() +
                                "' AND query LIKE '%pg_try_advisory_xact_lock%' AND pid <> pg_backend_pid()");
                if (righe.at(0).at(0) != "0") break;
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
        } else {
            // Nothing shows a load waiting for the SQLite lock: give it the time to get there.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        const int stato = figlio.Continua();
        t.join();
        EXPECT_TRUE(WIFEXITED(stato) && WEXITSTATUS(stato) == 0) << stato;
    }
    EXPECT_EQ(esitoVecchia.codice, CARICATOREDB2_PIU_VECCHIA);
    EXPECT_NE(esitoVecchia.testo.find("è più vecchia di quella già caricata (sequenza " + Sequenza(nuova) + ")"),
              std::string::npos)
        << esitoVecchia.testo;
    EXPECT_EQ(LettoDalDatabase(GetParam()), AttesoDaiFile(nuova));
}

// --- the expected company --------------------------------------------------------------

TEST_P(Controlli, UnEsportazioneDiUnAltraAziendaERifiutata) {
    ZEFA_RICHIEDI_MOTORE(GetParam());
    HostLocale host;
    const auto cartella = host.Esporta();
    OpzioniProva opzioni;
    opzioni.azienda = "999";
    const Esito e = Carica(Riga(), cartella, opzioni);
    EXPECT_NE(e.codice, 0);
    EXPECT_EQ(e.testo, "Esportazione dell'azienda 504, attesa 999: replica non aggiornata");
    EXPECT_TRUE(e.avanzamento.empty());
    // Refused before the database is touched: not even the tables are there.
    EXPECT_TRUE(LettoDalDatabase(GetParam()).empty());

    opzioni.azienda = "504";
    const Esito giusta = Carica(Riga(), cartella, opzioni);
    EXPECT_EQ(giusta.codice, 0) << giusta.testo;
    EXPECT_EQ(LettoDalDatabase(GetParam()), AttesoDaiFile(cartella));

    // NULL and "" mean any company.
    OpzioniProva nessuna;
    nessuna.aziendaNulla = true;
    EXPECT_EQ(Carica(Riga(), cartella, nessuna).codice, 0);
    OpzioniProva vuota;
    vuota.azienda = "";
    EXPECT_EQ(Carica(Riga(), cartella, vuota).codice, 0);
    EXPECT_NE(caricatoredb2_imposta_azienda(nullptr, "504"), 0);
}

// --- cancellation ----------------------------------------------------------------------

TEST_P(Controlli, UnCaricamentoAnnullatoLasciaLeTabelleComePrima) {
    ZEFA_RICHIEDI_MOTORE(GetParam());
    HostLocale host(4000);
    host.Sql("DELETE FROM movimenti_extra WHERE numero > 1000");
    const auto piccola = host.Esporta();
    ASSERT_EQ(Carica(Riga(), piccola).codice, 0);
    const Tabelle prima = LettoDalDatabase(GetParam());
    HostLocale grande(4000, 11);
    const auto cartella = grande.Esporta();
    const long long movimenti = static_cast<long long>(AttesoDaiFile(cartella).at("MovimentiContabili").size());

    struct Caso {
        const char* nome;
        std::function<bool(const Esito&)> annullato;
    };
    const std::vector<Caso> casi = {
        // Once the first batch of rows is in the database.
        {"DopoIlPrimoLotto",
         [](const Esito& e) {
             for (const auto& [tabella, righe] : e.avanzamento) {
                 if (righe > 0) return true;
             }
             return false;
         }},
        // In the middle of the largest table.
        {"NelMezzoDeiMovimenti",
         [movimenti](const Esito& e) {
             return !e.avanzamento.empty() && e.avanzamento.back().first == "MovimentiContabili" &&
                    e.avanzamento.back().second >= movimenti / 2;
         }},
        // Every row sent, right before the commit.
        {"PrimaDellaConferma",
         [](const Esito& e) {
             return !e.avanzamento.empty() && e.avanzamento.back().first == "EserciziContabili" &&
                    e.avanzamento.back().second > 0;
         }},
        // At once: the files are not even read.
        {"Subito", [](const Esito&) { return true; }},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        OpzioniProva opzioni;
        opzioni.annullato = caso.annullato;
        Chiamate chiamate;
        const Esito e = Carica(Riga(), cartella, opzioni, &chiamate);
        EXPECT_NE(e.codice, 0);
        EXPECT_EQ(e.testo, "Caricamento annullato");
        EXPECT_GT(chiamate.numero.load(), 0);
        EXPECT_FALSE(chiamate.altroThread.load()) << "chiamata fuori dal thread del caricamento";
        EXPECT_EQ(LettoDalDatabase(GetParam()), prima);
    }
    // A callback that never cancels is asked all along and changes nothing.
    OpzioniProva mai;
    mai.annullato = [](const Esito&) { return false; };
    Chiamate chiamate;
    const Esito e = Carica(Riga(), cartella, mai, &chiamate);
    ASSERT_EQ(e.codice, 0) << e.testo;
    EXPECT_GT(chiamate.numero.load(), 5);
    EXPECT_FALSE(chiamate.altroThread.load());
    EXPECT_EQ(LettoDalDatabase(GetParam()), AttesoDaiFile(cartella));
}

// Waiting for the lock of another load: the cancellation is seen while waiting. (On SQLite
// the driver itself waits, for its data source's Timeout, before the loader sees anything.)
TEST(CaricatorePostgres, UnCaricamentoInAttesaDelBloccoSiPuoAnnullare) {
    ZEFA_RICHIEDI_MOTORE(Motore::PostgreSQL);
    const auto Riga = [] { return Ambiente::Get().RigaComando(Motore::PostgreSQL); };
    const auto GetParam = [] { return Motore::PostgreSQL; };
    HostLocale host(300);
    const auto cartella = host.Esporta();
    ASSERT_EQ(Carica(Riga(), cartella).codice, 0);
    const Tabelle prima = LettoDalDatabase(GetParam());
    CaricoFiglio figlio(Riga(), cartella, "ContiContabili");
    std::string visto;
    ASSERT_TRUE(figlio.AttendiPausa(visto)) << visto;
    // Cancelled a while after it started (it is then waiting for the lock).
    const auto inizio = std::chrono::steady_clock::now();
    OpzioniProva opzioni;
    opzioni.annullato = [inizio](const Esito&) {
        return std::chrono::steady_clock::now() - inizio > std::chrono::milliseconds(700);
    };
    auto carico = std::async(std::launch::async, [&] { return Carica(Riga(), cartella, opzioni); });
    // A load that does not see the cancellation would wait for ever: the other load goes
    // away after a while, and this one then fails the test instead of hanging.
    const bool inTempo = carico.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(inTempo) << "l'annullamento non è stato visto durante l'attesa";
    figlio.Uccidi();
    const Esito e = carico.get();
    EXPECT_NE(e.codice, 0);
    EXPECT_EQ(e.testo, "Caricamento annullato");
    EXPECT_TRUE(e.avanzamento.empty());
    EXPECT_EQ(LettoDalDatabase(GetParam()), prima);
}

INSTANTIATE_TEST_SUITE_P(Motori, Controlli, testing::Values(Motore::SQLite, Motore::PostgreSQL),
                         provadb::NomeParametro);

// --- the user of the data source -----------------------------------------------------

// A PostgreSQL role whose name holds ";", "=", "}" and "{" (and a password that does too)
// loads through the loader's command line: user and password reach the driver as written.
TEST(CaricatorePostgres, UnUtenteConCaratteriSpecialiCarica) {
    ZEFA_RICHIEDI_MOTORE(Motore::PostgreSQL);
    auto& a = Ambiente::Get();
    const std::string nome = "zefa;c=" + provadb::Casuale(6) + "}{x";
    const std::string password = "p;w=d}1{+%41";
    auto quota = [](const std::string& t, char q) {
        std::string r(1, q);
        for (char ch : t) {
            r += ch;
            if (ch == q) r += q;
        }
        return r + q;
    };
    auto admin = a.Server().Amministratore();
    admin->Esegui("CREATE ROLE " + quota(nome, '"') + " LOGIN PASSWORD " + quota(password, '\''));
    admin->Esegui("GRANT ALL ON DATABASE " + a.DatabasePg() + " TO " + quota(nome, '"'));
    struct Togli {
        std::function<void()> f;
        ~Togli() { f(); }
    } togli{[&] {
        try {
            a.Azzera(Motore::PostgreSQL);  // the tables the role owns go with the schema
            admin->Esegui("REVOKE ALL ON DATABASE " + a.DatabasePg() + " FROM " + quota(nome, '"'));
            admin->Esegui("DROP ROLE IF EXISTS " + quota(nome, '"'));
        } catch (...) {
        }
    }};
    HostLocale host;
    const auto cartella = host.Esporta();
    const Esito e = Carica("-DB2SOURCE zefa_pg -DB2USER " + nome + " -DB2PASS " + password, cartella);
    ASSERT_EQ(e.codice, 0) << e.testo;
    EXPECT_EQ(LettoDalDatabase(Motore::PostgreSQL), AttesoDaiFile(cartella));
    const auto proprietari = provadb::Righe(*a.Server().Amministratore(a.DatabasePg()),
                                            "SELECT DISTINCT tableowner FROM pg_tables WHERE schemaname = 'public'");
    EXPECT_EQ(proprietari, (std::vector<std::vector<std::string>>{{nome}}));
    const Esito errata = Carica("-DB2SOURCE zefa_pg -DB2USER " + nome + " -DB2PASS " + password + "x", cartella);
    EXPECT_NE(errata.codice, 0);
    EXPECT_EQ(errata.testo.rfind("Connessione al database non riuscita", 0), 0u) << errata.testo;
    EXPECT_EQ(errata.testo.find(password), std::string::npos) << errata.testo;
}

// --- hostile files ---------------------------------------------------------------------

// Puts testo right after the root's start tag of EventiContabili.xml.
void Inserisci(const fs::path& cartella, const std::string& testo) {
    const fs::path file = cartella / "EventiContabili.xml";
    std::string t = LeggiFile(file);
    const auto p = t.find(">\n", t.find("<EventiContabili "));
    ASSERT_NE(p, std::string::npos);
    t.insert(p + 2, testo);
    ScriviFile(file, t);
}

std::string Ripeti(const std::string& s, std::size_t volte) {
    std::string r;
    r.reserve(s.size() * volte);
    for (std::size_t i = 0; i < volte; ++i) r += s;
    return r;
}

struct Ostile {
    const char* nome;
    std::string testo;
    const char* messaggio;
};

const std::vector<Ostile>& Ostili() {
    static const std::vector<Ostile> o = [] {
        std::vector<Ostile> v;
        v.push_back(
            {"AnnidamentoProfondo", Ripeti("<a>", 1000000) + Ripeti("</a>", 1000000) + "\n",
             "Elementi annidati troppo in profondità nel file EventiContabili.xml, riga 3 (più di 64 livelli)"});
        v.push_back({"NomeLungo", "<" + std::string(2000, 'n') + "/>\n",
                     "Nome di elemento troppo lungo nel file EventiContabili.xml, riga 3 (più di 1024 byte)"});
        v.push_back(
            {"NomeEnorme", "<" + std::string(8u << 20, 'n') + "/>\n",
             "Il file EventiContabili.xml contiene un tag (o un commento) lungo più di 1049600 byte dalla riga 3"});
        v.push_back({"NomeDiAttributoLungo", "<x " + std::string(2000, 'a') + "=\"1\"/>\n",
                     "Nome di attributo troppo lungo nel file EventiContabili.xml, riga 3 (più di 1024 byte)"});
        v.push_back({"ValoreDiAttributoLungo", "<x a=\"" + std::string((1u << 20) + 1, 'v') + "\"/>\n",
                     "Valore di attributo troppo lungo nel file EventiContabili.xml, riga 3 (più di 1048576 byte)"});
        v.push_back({"TestoLungoFuoriDaiCampi", "<ignoto>" + std::string(3u << 20, 't') + "</ignoto>\n",
                     "Valore troppo lungo nel file EventiContabili.xml, riga 3 (più di 1048576 byte)"});
        v.push_back(
            {"CommentoEnorme", "<!--" + std::string(4u << 20, 'c') + "-->\n",
             "Il file EventiContabili.xml contiene un tag (o un commento) lungo più di 1049600 byte dalla riga 3"});
        std::string nomi;
        for (int i = 0; i < 20000; ++i) nomi += "<n" + std::to_string(i) + "/>";
        v.push_back({"MoltiNomiDiversi", nomi + "\n",
                     "Troppi nomi di elemento diversi nel file EventiContabili.xml, riga 3 (più di 10000 che il "
                     "formato non conosce)"});
        return v;
    }();
    return o;
}

TEST(CaricatoreFileOstili, OgniFileOstileERifiutatoConLaSuaRagioneSenzaToccareIlDatabase) {
    ZEFA_RICHIEDI_MOTORE(Motore::SQLite);
    const std::string riga = Ambiente::Get().RigaComando(Motore::SQLite);
    HostLocale host;
    const auto buona = host.Esporta();
    ASSERT_EQ(Carica(riga, buona).codice, 0);
    const Tabelle prima = LettoDalDatabase(Motore::SQLite);
    for (const auto& o : Ostili()) {
        SCOPED_TRACE(o.nome);
        const auto cartella = host.Copia(buona, o.nome);
        Inserisci(cartella, o.testo);
        const Esito e = Carica(riga, cartella);
        EXPECT_NE(e.codice, 0);
        EXPECT_NE(e.testo.find(o.messaggio), std::string::npos) << e.testo;
        EXPECT_TRUE(e.avanzamento.empty());
        EXPECT_EQ(LettoDalDatabase(Motore::SQLite), prima);
        fs::remove_all(cartella);
    }
    // What the format allows around them still loads: unknown elements, a comment, texts.
    const auto ammessa = host.Copia(buona, "ammessa");
    Inserisci(ammessa,
              "<!-- nota -->\n<ignoto a=\"1\"><b>testo</b></ignoto>\n" + Ripeti("<a>", 60) + Ripeti("</a>", 60) + "\n");
    const Esito e = Carica(riga, ammessa);
    EXPECT_EQ(e.codice, 0) << e.testo;
}

// The peak memory of the whole load tool stays small on the files that cost the most
// before the limits: a million nested elements, a name of 8 MiB.
TEST(CaricatoreFileOstili, LaMemoriaNonCresceConIlFileOstile) {
    ZEFA_RICHIEDI_MOTORE(Motore::SQLite);
    const std::string riga = Ambiente::Get().RigaComando(Motore::SQLite);
    HostLocale host;
    const auto buona = host.Esporta();
    const EsitoStrumento base = EseguiStrumento(riga, buona);
    ASSERT_EQ(base.codice, 0) << base.uscita;
    ASSERT_GT(base.piccoKiB, 0) << base.uscita;
    for (const auto& o : Ostili()) {
        const std::string nome = o.nome;
        if (nome != "AnnidamentoProfondo" && nome != "NomeEnorme" && nome != "MoltiNomiDiversi") continue;
        SCOPED_TRACE(nome);
        const auto cartella = host.Copia(buona, nome);
        Inserisci(cartella, o.testo);
        const EsitoStrumento e = EseguiStrumento(riga, cartella);
        EXPECT_EQ(e.codice, 1) << e.uscita;
        EXPECT_NE(e.uscita.find(o.messaggio), std::string::npos) << e.uscita;
        // The file is read twice at most, a few MiB of expat's buffer each time.
        EXPECT_LT(e.piccoKiB, base.piccoKiB + 32 * 1024) << "base " << base.piccoKiB;
        fs::remove_all(cartella);
    }
}

// --- the configuration file ------------------------------------------------------------

TEST(CaricatoreConfigurazione, ILimitiVengonoDalFileDiConfigurazione) {
    ZEFA_RICHIEDI_MOTORE(Motore::SQLite);
    const std::string riga = Ambiente::Get().RigaComando(Motore::SQLite);
    HostLocale host;
    const auto buona = host.Esporta();
    const auto profonda = host.Copia(buona, "profonda");
    Inserisci(profonda, "<a><b><c><d>x</d></c></b></a>\n");
    ASSERT_EQ(Carica(riga, profonda).codice, 0);
    {
        ConfigurazioneDiProva c(
            "# limiti del caricatore\n"
            "profondita_massima = 4   # radice, a, b, c, d: la d e' di troppo\n"
            "\n"
            "LUNGHEZZA_MASSIMA_VALORE=100000\n"
            "lunghezza_massima_nome = 64\n"
            "nomi_diversi_massimi = 50\n");
        const Esito e = Carica(riga, profonda);
        EXPECT_NE(e.codice, 0);
        EXPECT_NE(e.testo.find("Elementi annidati troppo in profondità nel file EventiContabili.xml, riga 3 (più di "
                               "4 livelli)"),
                  std::string::npos)
            << e.testo;
        const auto lunga = host.Copia(buona, "lunga");
        Inserisci(lunga, "<" + std::string(65, 'n') + "/>\n");
        EXPECT_NE(Carica(riga, lunga)
                      .testo.find("Nome di elemento troppo lungo nel file EventiContabili.xml, riga 3 "
                                  "(più di 64 byte)"),
                  std::string::npos);
        // The exports of the host stay within such limits.
        EXPECT_EQ(Carica(riga, buona).codice, 0);
    }
    EXPECT_EQ(Carica(riga, profonda).codice, 0);
}

TEST(CaricatoreConfigurazione, UnValoreSbagliatoEUnErroreDelCaricamento) {
    ZEFA_RICHIEDI_MOTORE(Motore::SQLite);
    const std::string riga = Ambiente::Get().RigaComando(Motore::SQLite);
    HostLocale host;
    const auto buona = host.Esporta();
    struct Caso {
        const char* testo;
        const char* messaggio;
    };
    for (const Caso& caso : {
             Caso{"profondita_massima = 64\nprofondita_massima = molti\n",
                  ", riga 2): la chiave \"profondita_massima\" compare più volte"},
             Caso{"profondita_massima = molti\n",
                  ", riga 1): \"profondita_massima\" vuole un numero intero da 3 a 100000, trovato \"molti\""},
             Caso{"lunghezza_massima_valore = 0\n",
                  ", riga 1): \"lunghezza_massima_valore\" vuole un numero intero da 64 a 268435456, trovato \"0\""},
             Caso{"\n\nlunghezza_massima_nome = -5\n", ", riga 3): \"lunghezza_massima_nome\" vuole un numero intero"},
             Caso{"profondita = 10\n", ", riga 1): chiave sconosciuta \"profondita\""},
             Caso{"profondita_massima 10\n", ", riga 1): manca \"=\" in \"profondita_massima 10\""},
         }) {
        SCOPED_TRACE(caso.testo);
        ConfigurazioneDiProva c(caso.testo);
        const Esito e = Carica(riga, buona);
        EXPECT_NE(e.codice, 0);
        EXPECT_EQ(e.testo.rfind("Configurazione del caricatore non valida (" + c.Percorso().string(), 0), 0u)
            << e.testo;
        EXPECT_NE(e.testo.find(caso.messaggio), std::string::npos) << e.testo;
        EXPECT_TRUE(LettoDalDatabase(Motore::SQLite).empty());
    }
}

// Without CARICATOREDB2_CONFIG: $XDG_CONFIG_HOME/zefaextra/caricatoredb2.conf, else
// ~/.config/zefaextra/caricatoredb2.conf; a missing one is the defaults.
TEST(CaricatoreConfigurazione, IlPercorsoPredefinitoSegueXdg) {
    ZEFA_RICHIEDI_MOTORE(Motore::SQLite);
    const std::string riga = Ambiente::Get().RigaComando(Motore::SQLite);
    HostLocale host;
    const auto buona = host.Esporta();
    struct Ripristina {
        std::string xdg, casa;
        bool cCera, xCera;
        ~Ripristina() {
            ::setenv("CARICATOREDB2_CONFIG", ConfigurazioneAssente.c_str(), 1);
            if (xCera)
                ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
            else
                ::unsetenv("XDG_CONFIG_HOME");
            if (cCera) ::setenv("HOME", casa.c_str(), 1);
        }
    } ripristina{std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "",
                 std::getenv("HOME") ? std::getenv("HOME") : "", std::getenv("HOME") != nullptr,
                 std::getenv("XDG_CONFIG_HOME") != nullptr};
    ::unsetenv("CARICATOREDB2_CONFIG");
    const fs::path xdg = host.Cartella() / "xdg";
    const fs::path casa = host.Cartella() / "casa";
    ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    ::setenv("HOME", casa.c_str(), 1);
    EXPECT_EQ(Carica(riga, buona).codice, 0);  // no file: the defaults

    fs::create_directories(xdg / "zefaextra");
    ScriviFile(xdg / "zefaextra" / "caricatoredb2.conf", "profondita_massima = 2\n");
    Esito e = Carica(riga, buona);
    EXPECT_NE(e.testo.find("Configurazione del caricatore non valida (" +
                           (xdg / "zefaextra" / "caricatoredb2.conf").string() + ", riga 1)"),
              std::string::npos)
        << e.testo;

    // A relative XDG_CONFIG_HOME is ignored: the home's .config.
    ::setenv("XDG_CONFIG_HOME", "relativa", 1);
    fs::create_directories(casa / ".config" / "zefaextra");
    ScriviFile(casa / ".config" / "zefaextra" / "caricatoredb2.conf", "chiave_ignota = 1\n");
    e = Carica(riga, buona);
    EXPECT_NE(e.testo.find((casa / ".config" / "zefaextra" / "caricatoredb2.conf").string() +
                           ", riga 1): chiave sconosciuta"),
              std::string::npos)
        << e.testo;
}

}  // namespace
