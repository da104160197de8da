// The replication asks for the changes only: the replica's position goes with the DB2CON
// request, the real host answers with the changes after it, and a changes export that does
// not continue the replica is replaced by a complete one before the user hears of it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDate>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <random>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include <common/Sessione.h>
#include <pandex/Comunicazione.h>
#include <replication/Caricatore.h>
#include <replication/Replica.h>
#include "support/CartellaTemporanea.h"
#include "support/DatabaseDiProva.h"
#include "support/Impronta.h"
#include "support/MovimentoDemo.h"
#include "support/PandexdDiProva.h"
#include "support/PostgresDiProva.h"
#include "support/RispostaRegistrata.h"
#include "support/SessioneDiProva.h"

using namespace zefa;
using provadb::Motore;
namespace fs = std::filesystem;

namespace {

const char* const Nomi[] = {"ContiContabili.xml", "EventiContabili.xml", "MovimentiContabili.xml",
                            "TipiEventiContabili.xml", "EserciziContabili.xml"};
const char* const Tabelle[] = {"ContiContabili", "EventiContabili", "MovimentiContabili", "TipiEventiContabili",
                               "EserciziContabili"};

using Contenuto = std::map<std::string, std::vector<std::vector<std::string>>>;

// The five replica tables, rows sorted.
Contenuto LeggiReplica(Motore m) {
    auto c = provadb::Ambiente::Get().Connetti(m);
    Contenuto t;
    for (const char* tabella : Tabelle) {
        auto righe = provadb::Righe(*c, std::string("SELECT * FROM ") + tabella);
        std::sort(righe.begin(), righe.end());
        t[tabella] = std::move(righe);
    }
    return t;
}

std::string Posizione(Motore m) {
    return CaricatoreDB2::Crea()->PosizioneReplica(provadb::Ambiente::Get().RigaComando(m), "504");
}

// The work folder's file root attribute, as the last replication downloaded it.
std::string AttributoRadice(const fs::path& file, const char* nome) {
    pugi::xml_document doc;
    if (!doc.load_file(file.c_str())) return "<illeggibile>";
    return doc.document_element().attribute(nome).value();
}

// The loader's environment for every test here: the real loader, a work folder of its own.
class ConCaricatore {
public:
    explicit ConCaricatore(const fs::path& cartella) {
        fs::create_directories(cartella / "lavoro");
        std::ofstream(cartella / "pandex.conf") << "cartella_lavoro = " << (cartella / "lavoro").string() << "\n";
        ::setenv("PANDEX_CONFIG", (cartella / "pandex.conf").c_str(), 1);
        ::setenv("ZEFAEXTRA_CARICATORE", ZEFA_CARICATORE, 1);
        ::setenv("ZEFAEXTRA_CONFIG", (cartella / "zefaextra.conf").c_str(), 1);
        pandex::AzzeraGlobali();
    }
    ~ConCaricatore() {
        ::unsetenv("ZEFAEXTRA_CARICATORE");
        ::unsetenv("ZEFAEXTRA_CONFIG");
        pandex::AzzeraGlobali();
    }
};

void SessioneSu(const std::string& indirizzo, Motore m) {
    auto& s = test::NuovaSessione(indirizzo);
    const auto& db = provadb::Ambiente::Get();
    s.DB2Source = db.Dsn(m);
    s.DB2User = db.Utente(m);
    s.DB2Pass = db.Password(m);
}

// ---- Against the real host ----

// pandexd with a fresh demo store, the real loader, a session on one replica database.
class ConPandexd : public testing::Test {
protected:
    void Prepara(Motore m) {
        if (!attivo->Pronto()) GTEST_SKIP() << attivo->Errore();
        SessioneSu(attivo->Indirizzo(), m);
    }
    fs::path Lavoro() const { return temporanea.Percorso() / "lavoro" / "DB2CON"; }

    void InviaVB0002(const std::vector<std::string>& parametri, test::RispostaRegistrata& risposta) {
        pandex::ComunicazioneGlobale().InviaRichiesta(attivo->Indirizzo(), "VB0002", parametri, risposta);
    }

    // A movement of this year registered on the host, as the entry window sends it.
    void Registra(const std::string& descrizione) {
        const std::string anno = std::to_string(QDate::currentDate().year());
        test::RispostaRegistrata risposta;
        InviaVB0002({"504", "EXTRAREGISTRAZIONE", anno + "0315", "00001", "7000012", "1000003", descrizione, "2000002",
                     anno + "0430", "100", "50", "M", "3", ""},
                    risposta);
        ASSERT_FALSE(risposta["NUMERO"].empty()) << attivo->Log();
    }

    // A replication after the first: the host sends the changes only, and they load.
    void ReplicaLeModifiche() {
        const std::string esito = RichiediReplica();
        ASSERT_EQ(esito.rfind("Modifiche caricate per l'azienda 504", 0), 0u)
            << esito << (registro.Testi().empty() ? "" : registro.Testi()[0]);
        for (const char* nome : Nomi) ASSERT_EQ(AttributoRadice(Lavoro() / nome, "tipo"), "modifiche") << nome;
    }

    // The replica as the changes left it equals, table by table and in position, what one
    // complete export loads into an emptied database.
    void ConfrontaConUnaCompleta(Motore m) {
        const Contenuto incrementale = LeggiReplica(m);
        const std::string posizione = Posizione(m);
        provadb::Ambiente::Get().Azzera(m);
        ASSERT_EQ(RichiediReplica().rfind("Replica caricata", 0), 0u);
        EXPECT_EQ(AttributoRadice(Lavoro() / "EventiContabili.xml", "tipo"), "completa");
        const Contenuto completa = LeggiReplica(m);
        for (const char* tabella : Tabelle) EXPECT_EQ(incrementale.at(tabella), completa.at(tabella)) << tabella;
        // The same store and sequence; the point is the new export's own.
        const auto senzaPunto = [](const std::string& p) { return p.substr(0, p.rfind(':')); };
        EXPECT_EQ(senzaPunto(Posizione(m)), senzaPunto(posizione));
    }

    test::PandexdDiProva host;
    // The host the helpers above talk to: `host`, or one a test starts on another store.
    test::PandexdDiProva* attivo = &host;
    test::RegistroMessaggi registro;
    test::CartellaTemporanea temporanea{"zefa-incrementale"};
    ConCaricatore caricatore{temporanea.Percorso()};
};

class ReplicaIncrementale : public ConPandexd, public testing::WithParamInterface<Motore> {
protected:
    void SetUp() override { Prepara(GetParam()); }
};

// A second replication brings only the changes, and they leave the replica exactly as a
// complete load into an empty one does.
TEST_P(ReplicaIncrementale, LaSecondaReplicaPortaSoloLeModificheEDaLaStessaReplica) {
    ZEFA_RICHIEDI_MOTORE(GetParam());
    ASSERT_EQ(RichiediReplica().rfind("Replica caricata", 0), 0u)
        << (registro.Testi().empty() ? "" : registro.Testi()[0]);
    EXPECT_EQ(AttributoRadice(Lavoro() / "EventiContabili.xml", "tipo"), "completa");
    const std::string prima = Posizione(GetParam());
    std::smatch parti;
    ASSERT_TRUE(std::regex_match(prima, parti, std::regex("([0-9a-f]{32}):([0-9]+):[0-9a-f]{32}"))) << prima;
    const std::string archivio = parti[1];
    const long long sequenza = std::stoll(parti[2]);

    ASSERT_NO_FATAL_FAILURE(Registra("Arriva con le sole modifiche"));
    ASSERT_NO_FATAL_FAILURE(ReplicaLeModifiche());
    for (const char* nome : Nomi) EXPECT_EQ(AttributoRadice(Lavoro() / nome, "da"), std::to_string(sequenza)) << nome;
    const std::string dopo = Posizione(GetParam());
    ASSERT_TRUE(std::regex_match(dopo, parti, std::regex("([0-9a-f]{32}):([0-9]+):[0-9a-f]{32}"))) << dopo;
    EXPECT_EQ(parti[1], archivio);
    EXPECT_GT(std::stoll(parti[2]), sequenza);
    const Contenuto incrementale = LeggiReplica(GetParam());
    bool trovato = false;
    for (const auto& riga : incrementale.at("EventiContabili"))
        trovato = trovato || std::find(riga.begin(), riga.end(), "Arriva con le sole modifiche") != riga.end();
    EXPECT_TRUE(trovato);

    ConfrontaConUnaCompleta(GetParam());
    EXPECT_TRUE(registro.Testi().empty());
}

// The host's store copied with SQLite's online backup, and copied back over the live store,
// as the operations guide's backup and restore do while pandexd runs.
std::string CopiaArchivio(const std::string& da, const std::string& a) {
    sqlite3* sorgente = nullptr;
    sqlite3* destinazione = nullptr;
    std::string errore;
    if (sqlite3_open_v2(da.c_str(), &sorgente, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_open_v2(a.c_str(), &destinazione, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        errore = "apertura non riuscita";
    } else {
        sqlite3_busy_timeout(destinazione, 10000);
        sqlite3_backup* b = sqlite3_backup_init(destinazione, "main", sorgente, "main");
        if (b == nullptr) {
            errore = sqlite3_errmsg(destinazione);
        } else {
            int rc;
            while ((rc = sqlite3_backup_step(b, -1)) == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
                sqlite3_sleep(10);
            if (rc != SQLITE_DONE) errore = sqlite3_errstr(rc);
            sqlite3_backup_finish(b);
        }
    }
    sqlite3_close(sorgente);
    sqlite3_close(destinazione);
    return errore;
}

bool Contiene(const Contenuto& c, const std::string& descrizione) {
    for (const auto& riga : c.at("EventiContabili"))
        if (std::find(riga.begin(), riga.end(), descrizione) != riga.end()) return true;
    return false;
}

// A store restored from a backup taken before the replica's last replication reuses the
// sequences and the numbers the replica already has, with other data. The replica must not
// take the restored store's changes for the continuation of what it holds: the first
// replication after the restore brings it back to the store's picture, and every later one
// keeps it there.
TEST_P(ReplicaIncrementale, DopoIlRipristinoDiUnBackupLaReplicaTornaQuellaDellArchivio) {
    ZEFA_RICHIEDI_MOTORE(GetParam());
    ASSERT_EQ(RichiediReplica().rfind("Replica caricata", 0), 0u);
    const std::string copia = (temporanea.Percorso() / "backup.sqlite").string();
    ASSERT_EQ(CopiaArchivio(host.Store().toStdString(), copia), "");
    ASSERT_NO_FATAL_FAILURE(Registra("PRIMA A"));
    ASSERT_NO_FATAL_FAILURE(Registra("PRIMA B"));
    ASSERT_NO_FATAL_FAILURE(ReplicaLeModifiche());
    ASSERT_TRUE(Contiene(LeggiReplica(GetParam()), "PRIMA A"));

    ASSERT_EQ(CopiaArchivio(copia, host.Store().toStdString()), "");
    const std::string dopoRipristino = RichiediReplica();
    EXPECT_EQ(dopoRipristino.rfind("Replica caricata", 0), 0u) << dopoRipristino;
    EXPECT_FALSE(Contiene(LeggiReplica(GetParam()), "PRIMA A"));
    ASSERT_NO_FATAL_FAILURE(Registra("DOPO C"));
    ASSERT_NO_FATAL_FAILURE(Registra("DOPO D"));
    ASSERT_NO_FATAL_FAILURE(Registra("DOPO E"));
    ASSERT_NO_FATAL_FAILURE(ReplicaLeModifiche());
    const Contenuto replica = LeggiReplica(GetParam());
    EXPECT_FALSE(Contiene(replica, "PRIMA A"));
    EXPECT_FALSE(Contiene(replica, "PRIMA B"));
    EXPECT_TRUE(Contiene(replica, "DOPO C"));
    EXPECT_TRUE(Contiene(replica, "DOPO E"));
    ConfrontaConUnaCompleta(GetParam());
    EXPECT_TRUE(registro.Testi().empty()) << registro.Testi().front();
}

// A replica whose own record of where it stands was altered (by hand, by a tool, by an export
// of a hostile host that it loaded) is never wedged: the host finds the position outside its
// history and answers a complete export made for it, which loads; the replica is then the
// store's and the changes follow again.
TEST_P(ReplicaIncrementale, UnaPosizioneAlterataNonBloccaLaReplica) {
    ZEFA_RICHIEDI_MOTORE(GetParam());
    const std::vector<std::pair<const char*, std::string>> casi = {
        {"sequenza alzata", "UPDATE EsportazioniCaricate SET Sequenza = 999999999999999999"},
        {"sequenza abbassata", "UPDATE EsportazioniCaricate SET Sequenza = 1"},
        {"istante nel futuro", "UPDATE EsportazioniCaricate SET Istante = '2999-01-01T00:00:00Z'"},
        {"punto alterato", "UPDATE EsportazioniCaricate SET Punto = 'ffffffffffffffffffffffffffffffff'"},
    };
    int n = 0;
    for (const auto& [nome, alterazione] : casi) {
        SCOPED_TRACE(nome);
        provadb::Ambiente::Get().Azzera(GetParam());
        ASSERT_EQ(RichiediReplica().rfind("Replica caricata", 0), 0u);
        provadb::Ambiente::Get().Connetti(GetParam())->Esegui(alterazione);
        ASSERT_NO_FATAL_FAILURE(Registra("Dopo l'alterazione " + std::to_string(++n)));
        const std::string esito = RichiediReplica();
        EXPECT_TRUE(esito.rfind("Replica caricata", 0) == 0 || esito.rfind("Modifiche caricate", 0) == 0) << esito;
        EXPECT_TRUE(Contiene(LeggiReplica(GetParam()), "Dopo l'alterazione " + std::to_string(n)));
        ASSERT_NO_FATAL_FAILURE(Registra("Poi le sole modifiche " + std::to_string(n)));
        ASSERT_NO_FATAL_FAILURE(ReplicaLeModifiche());
        ConfrontaConUnaCompleta(GetParam());
        EXPECT_TRUE(registro.Testi().empty()) << registro.Testi().front();
    }
}

// A replica row another program removed is found at the next replication on PostgreSQL,
// where the loader's triggers follow the replica's rows: the changes export would not bring the
// replica to the store's picture, so it is refused as not aligned and a complete export made
// for the replica's position follows, without a box. (On SQLite the recount finds it:
// caricatoredb2-carica --verifica, tested with the loader.)
TEST_P(ReplicaIncrementale, UnaRigaTagliataDaUnAltroProgrammaSiRipara) {
    ZEFA_RICHIEDI_MOTORE(GetParam());
    if (GetParam() != Motore::PostgreSQL) GTEST_SKIP() << "solo PostgreSQL segue le righe degli altri programmi";
    ASSERT_EQ(RichiediReplica().rfind("Replica caricata", 0), 0u);
    provadb::Ambiente::Get().Connetti(GetParam())->Esegui("DELETE FROM EventiContabili WHERE Numero = 40002");
    ASSERT_NO_FATAL_FAILURE(Registra("Dopo il taglio"));
    const std::string esito = RichiediReplica();
    EXPECT_EQ(esito.rfind("Replica caricata", 0), 0u) << esito;
    EXPECT_TRUE(Contiene(LeggiReplica(GetParam()), "Dopo il taglio"));
    ConfrontaConUnaCompleta(GetParam());
    EXPECT_TRUE(registro.Testi().empty()) << registro.Testi().front();
}

INSTANTIATE_TEST_SUITE_P(Motori, ReplicaIncrementale, testing::Values(Motore::SQLite, Motore::PostgreSQL),
                         provadb::NomeParametro);

// The same restore on a PostgreSQL store, as the operations guide has it: pg_dump -Fc while
// the host runs, then pg_restore --clean over the live database.
class RipristinoPostgres : public ConPandexd {
protected:
    void SetUp() override {
        auto server = test::ServerPostgres::DallAmbiente();
        if (!server) {
            if (test::ServerPostgres::Richiesto()) FAIL() << "ZEFA_PG_* non impostate";
            GTEST_SKIP() << "nessun server PostgreSQL";
        }
        db_ = std::make_unique<test::DatabasePostgres>(*server, "zefa_ripristino");
        pg_ = std::make_unique<test::PandexdDiProva>(
            test::EseguibilePandexd(), std::string(),
            std::vector<std::string>{"--archivio", db_->Uri(), "--file-password-archivio",
                                     db_->FilePassword().string()});
        attivo = pg_.get();
        Prepara(Motore::SQLite);
    }
    void TearDown() override {
        pg_.reset();
        ::unsetenv("PGPASSWORD");
    }

    // pg_dump or pg_restore on the store's database, its password through the environment.
    int Strumento(const std::string& nome, std::vector<std::string> argomenti) {
        std::ifstream f(db_->FilePassword());
        std::string password;
        std::getline(f, password);
        ::setenv("PGPASSWORD", password.c_str(), 1);
        const char* bin = std::getenv("ZEFA_PG_BIN");
        argomenti.insert(argomenti.begin(), (bin ? std::string(bin) + "/" : std::string("/usr/bin/")) + nome);
        test::ProcessoFiglio p(argomenti, temporanea.Percorso() / (nome + ".log"));
        return p.Attendi(std::chrono::seconds(120));
    }

    std::unique_ptr<test::DatabasePostgres> db_;
    std::unique_ptr<test::PandexdDiProva> pg_;
};

TEST_F(RipristinoPostgres, DopoPgRestoreLaReplicaTornaQuellaDellArchivio) {
    ASSERT_EQ(RichiediReplica().rfind("Replica caricata", 0), 0u)
        << (registro.Testi().empty() ? "" : registro.Testi()[0]);
    const std::string copia = (temporanea.Percorso() / "pandexd.dump").string();
    ASSERT_EQ(Strumento("pg_dump", {"-Fc", "-f", copia, "-d", db_->Uri()}), 0)
        << test::CodaDelFile(temporanea.Percorso() / "pg_dump.log");
    ASSERT_NO_FATAL_FAILURE(Registra("PRIMA A"));
    ASSERT_NO_FATAL_FAILURE(Registra("PRIMA B"));
    ASSERT_NO_FATAL_FAILURE(ReplicaLeModifiche());
    ASSERT_TRUE(Contiene(LeggiReplica(Motore::SQLite), "PRIMA A"));

    ASSERT_EQ(Strumento("pg_restore", {"--clean", "--if-exists", "-d", db_->Uri(), copia}), 0)
        << test::CodaDelFile(temporanea.Percorso() / "pg_restore.log");
    const std::string dopoRipristino = RichiediReplica();
    EXPECT_EQ(dopoRipristino.rfind("Replica caricata", 0), 0u)
        << dopoRipristino << (registro.Testi().empty() ? "" : registro.Testi()[0]);
    EXPECT_FALSE(Contiene(LeggiReplica(Motore::SQLite), "PRIMA A"));
    ASSERT_NO_FATAL_FAILURE(Registra("DOPO C"));
    ASSERT_NO_FATAL_FAILURE(Registra("DOPO D"));
    ASSERT_NO_FATAL_FAILURE(Registra("DOPO E"));
    ASSERT_NO_FATAL_FAILURE(ReplicaLeModifiche());
    const Contenuto replica = LeggiReplica(Motore::SQLite);
    EXPECT_FALSE(Contiene(replica, "PRIMA B"));
    EXPECT_TRUE(Contiene(replica, "DOPO E"));
    ConfrontaConUnaCompleta(Motore::SQLite);
    EXPECT_TRUE(registro.Testi().empty()) << registro.Testi().front();
}

// ---- Equivalence: random changes on the real host, replicated every few steps ----

// The store file opened as another tool would open it while pandexd runs: its own
// connection, waiting out the host's write locks.
class ArchivioDiretto {
public:
    explicit ArchivioDiretto(const std::string& percorso) {
        if (sqlite3_open_v2(percorso.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            errore_ = sqlite3_errmsg(db_);
            return;
        }
        sqlite3_busy_timeout(db_, 10000);
    }
    ~ArchivioDiretto() { sqlite3_close(db_); }
    ArchivioDiretto(const ArchivioDiretto&) = delete;
    ArchivioDiretto& operator=(const ArchivioDiretto&) = delete;

    // Every row of sql with the values bound to ?1, ?2...; a statement's error in Errore().
    std::vector<std::vector<std::string>> Esegui(const std::string& sql, const std::vector<std::string>& valori = {}) {
        std::vector<std::vector<std::string>> righe;
        sqlite3_stmt* q = nullptr;
        int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &q, nullptr);
        for (std::size_t i = 0; rc == SQLITE_OK && i < valori.size(); ++i)
            rc = sqlite3_bind_text(q, static_cast<int>(i + 1), valori[i].c_str(), -1, SQLITE_TRANSIENT);
        while (rc == SQLITE_OK || rc == SQLITE_ROW) {
            rc = sqlite3_step(q);
            if (rc != SQLITE_ROW) break;
            auto& riga = righe.emplace_back();
            for (int c = 0; c < sqlite3_column_count(q); ++c) {
                const unsigned char* t = sqlite3_column_text(q, c);
                riga.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
            }
        }
        if (rc != SQLITE_DONE) errore_ = sql + ": " + sqlite3_errmsg(db_);
        sqlite3_finalize(q);
        return righe;
    }
    const std::string& Errore() const { return errore_; }

private:
    sqlite3* db_ = nullptr;
    std::string errore_;
};

enum class Passo {
    Registra,            // a new movement of this year
    ModificaStessoAnno,  // a movement of this year rewritten, the date still in this year
    CambiaAnno,          // a movement of this year moved into next year's: its old identity goes
    AggiungiConto,       // the store written directly, as another tool would
    TogliConto,
    RinominaConto,
    RinominaMastro,
};
constexpr int NumeroPassi = 7;
const char* const NomiPassi[NumeroPassi] = {"registra",     "modifica nell'anno", "cambia anno",    "aggiunge conto",
                                            "toglie conto", "rinomina conto",     "rinomina mastro"};

struct Scenario {
    const char* nome;
    std::uint32_t seme;
    int passi;
    int pesi[NumeroPassi];  // how often each Passo is drawn, in the enum's order
};

// The scenario by its name in the test's listing (rather than its bytes).
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.nome; }

const Scenario Scenari[] = {
    {"Misto", 20260314, 22, {3, 2, 2, 1, 1, 1, 1}},
    {"MoltiCambiDiAnno", 4242, 18, {3, 1, 4, 0, 0, 1, 0}},
    {"AltriStrumenti", 97, 20, {2, 1, 1, 3, 2, 2, 2}},
};

// Accounts of the demo's chart usable in movements, and its usable bank accounts.
const char* const ContiDemo[] = {"7000012", "1000003", "2200001", "1000001", "4000001", "6000001", "0200002"};
const char* const BancheDemo[] = {"", "2000001", "2000002", "2100003"};

class Equivalenza : public ConPandexd, public testing::WithParamInterface<std::tuple<Motore, Scenario>> {
protected:
    void SetUp() override {
        Prepara(std::get<0>(GetParam()));
        if (IsSkipped()) return;
        ASSERT_TRUE(archivio.Errore().empty()) << archivio.Errore();
        caso.seed(std::get<1>(GetParam()).seme);
    }

    // 0 to n - 1; the engine's output is fixed by the standard, so a seed gives the same steps
    // with any library (the distributions are not).
    std::size_t Caso(std::size_t n) { return caso() % n; }
    template <typename T, std::size_t N>
    T Uno(const T (&scelte)[N]) {
        return scelte[Caso(N)];
    }

    Passo Estrai(const Scenario& s) {
        int totale = 0;
        for (int p : s.pesi) totale += p;
        int r = static_cast<int>(Caso(static_cast<std::size_t>(totale)));
        int i = 0;
        while (r >= s.pesi[i]) r -= s.pesi[i++];
        return static_cast<Passo>(i);
    }

    // A "yyyymmdd" date of the year `scarto` years from this one.
    std::string Data(int scarto) {
        char data[16];
        std::snprintf(data, sizeof data, "%04d%02zu%02zu", QDate::currentDate().year() + scarto, 1 + Caso(12),
                      1 + Caso(28));
        return data;
    }

    // The movement's fields from the date on, as both writes send them: date, causal,
    // accounts, description, bank, due date, amount.
    std::vector<std::string> Campi(int scarto, const std::string& descrizione) {
        std::string dare = Uno(ContiDemo), avere = Uno(ContiDemo);
        while (avere == dare) avere = Uno(ContiDemo);
        char causale[8], decimali[4];
        std::snprintf(causale, sizeof causale, "%05zu", 1 + Caso(9));
        std::snprintf(decimali, sizeof decimali, "%02zu", Caso(100));
        return {Data(scarto),
                causale,
                dare,
                avere,
                descrizione,
                Uno(BancheDemo),
                Caso(2) ? Data(scarto) : "00000000",
                std::to_string(1 + Caso(99999)),
                decimali};
    }

    void Registra(const std::string& descrizione) {
        std::vector<std::string> p = {"504", "EXTRAREGISTRAZIONE"};
        for (auto& c : Campi(0, descrizione)) p.push_back(std::move(c));
        for (const char* c : {"M", "3", ""}) p.push_back(c);
        test::RispostaRegistrata r;
        InviaVB0002(p, r);
        ASSERT_EQ(r["TIPOMESSAGGIO"], "OK") << r["MOTIVO"] << "\n" << host.Log();
    }

    // Rewrites a movement of this year with a date `scarto` years on (registers one when none is
    // left).
    void Modifica(int scarto, const std::string& descrizione) {
        const auto movimenti = archivio.Esegui(
            "SELECT serie, esercizio, numero FROM movimenti_extra WHERE azienda = '504' AND esercizio = ?1 "
            "ORDER BY serie, numero",
            {test::EsercizioDemo()});
        ASSERT_TRUE(archivio.Errore().empty()) << archivio.Errore();
        if (movimenti.empty()) return Registra(descrizione);
        const auto& m = movimenti[Caso(movimenti.size())];
        std::vector<std::string> p = {"504", "EXTRASCRIVIMODIFICA", m[0], m[1], m[2]};
        for (auto& c : Campi(scarto, descrizione)) p.push_back(std::move(c));
        p.push_back("");
        test::RispostaRegistrata r;
        InviaVB0002(p, r);
        ASSERT_EQ(r["TIPOMESSAGGIO"], "OK") << r["MESSAGGIO"] << "\n" << host.Log();
        EXPECT_EQ(r["MESSAGGIO"] == "CAMBIOREGISTRAZIONE", scarto != 0) << r["MESSAGGIO"];
    }

    // The lowest free code of ledger 40 from 90001: a code removed is made again later.
    void AggiungiConto(const std::string& descrizione) {
        const auto presi = archivio.Esegui(
            "SELECT codice_conto FROM conti WHERE azienda = '504' AND codice_mastro = '40' AND codice_conto > '9'");
        int codice = 90001;
        while (std::any_of(presi.begin(), presi.end(), [&](const auto& r) { return r[0] == std::to_string(codice); }))
            ++codice;
        archivio.Esegui(
            "INSERT INTO conti (azienda, codice_mastro, codice_conto, descrizione, descrizione_maiuscola, "
            "utilizzabile) VALUES ('504', '40', ?1, ?2, upper(?2), 1)",
            {std::to_string(codice), descrizione});
    }

    // Removes one of the accounts AggiungiConto made (no movement uses them); adds one if none.
    void TogliConto(const std::string& descrizione) {
        const auto aggiunti = archivio.Esegui(
            "SELECT codice_conto FROM conti WHERE azienda = '504' AND codice_mastro = '40' AND codice_conto > '9' "
            "ORDER BY 1");
        if (aggiunti.empty()) return AggiungiConto(descrizione);
        archivio.Esegui("DELETE FROM conti WHERE azienda = '504' AND codice_mastro = '40' AND codice_conto = ?1",
                        {aggiunti[Caso(aggiunti.size())][0]});
    }

    void RinominaConto(const std::string& descrizione) {
        const auto conti =
            archivio.Esegui("SELECT codice_mastro, codice_conto FROM conti WHERE azienda = '504' ORDER BY 1, 2");
        const auto& c = conti.at(Caso(conti.size()));
        archivio.Esegui(
            "UPDATE conti SET descrizione = ?3, descrizione_maiuscola = upper(?3) WHERE azienda = '504' AND "
            "codice_mastro = ?1 AND codice_conto = ?2",
            {c[0], c[1], descrizione});
    }

    void RinominaMastro(const std::string& descrizione) {
        const auto mastri = archivio.Esegui("SELECT codice FROM mastri WHERE azienda = '504' ORDER BY 1");
        archivio.Esegui("UPDATE mastri SET descrizione = ?2 WHERE azienda = '504' AND codice = ?1",
                        {mastri.at(Caso(mastri.size()))[0], descrizione});
    }

    void Esegui(Passo p, int n) {
        SCOPED_TRACE("passo " + std::to_string(n) + ": " + NomiPassi[static_cast<int>(p)]);
        const std::string descrizione = "Passo " + std::to_string(n) + " dello scenario";
        switch (p) {
            case Passo::Registra: return Registra(descrizione);
            case Passo::ModificaStessoAnno: return Modifica(0, descrizione);
            case Passo::CambiaAnno: return Modifica(1, descrizione);
            case Passo::AggiungiConto: AggiungiConto(descrizione); break;
            case Passo::TogliConto: TogliConto(descrizione); break;
            case Passo::RinominaConto: RinominaConto(descrizione); break;
            case Passo::RinominaMastro: RinominaMastro(descrizione); break;
        }
        ASSERT_TRUE(archivio.Errore().empty()) << archivio.Errore();
    }

    ArchivioDiretto archivio{host.Store().toStdString()};
    std::mt19937 caso;
};

// Registrations, modifications in the year and into the next, and other tools' changes to
// the accounts, replicated every 2-4 steps as changes: the replica is the one a single
// complete export gives.
TEST_P(Equivalenza, LeModificheACadenzaDannoLaReplicaDiUnaCompleta) {
    const Motore m = std::get<0>(GetParam());
    const Scenario& s = std::get<1>(GetParam());
    ZEFA_RICHIEDI_MOTORE(m);
    ASSERT_EQ(RichiediReplica().rfind("Replica caricata", 0), 0u)
        << (registro.Testi().empty() ? "" : registro.Testi()[0]);
    std::size_t finoAllaReplica = 2 + Caso(3);
    for (int n = 1; n <= s.passi; ++n) {
        ASSERT_NO_FATAL_FAILURE(Esegui(Estrai(s), n));
        if (--finoAllaReplica == 0 || n == s.passi) {
            SCOPED_TRACE("replica dopo il passo " + std::to_string(n));
            ASSERT_NO_FATAL_FAILURE(ReplicaLeModifiche());
            finoAllaReplica = 2 + Caso(3);
        }
    }
    ConfrontaConUnaCompleta(m);
    EXPECT_TRUE(registro.Testi().empty()) << registro.Testi().front();
}

INSTANTIATE_TEST_SUITE_P(Scenari, Equivalenza,
                         testing::Combine(testing::Values(Motore::SQLite, Motore::PostgreSQL),
                                          testing::ValuesIn(Scenari)),
                         [](const testing::TestParamInfo<Equivalenza::ParamType>& i) {
                             return std::string(provadb::NomeMotore(std::get<0>(i.param))) + "_" +
                                    std::get<1>(i.param).nome;
                         });

// ---- Against the scripted host, which ignores the position ----

const std::string Archivio = "0123456789abcdef0123456789abcdef";

struct Radice {
    const char* tipo;
    long long da, a;
    const char* istante;
};

// The five files of an export with the given root and fiscal years (every other file empty),
// and its manifest, served by the host under cartella.
void ServiEsportazione(test::HostScriptato& host, const std::string& cartella, const Radice& r,
                       const std::vector<std::string>& esercizi) {
    std::string manifesto;
    for (const char* nome : Nomi) {
        const std::string radice = std::string(nome).substr(0, std::string(nome).find('.'));
        std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + radice + " versione=\"" +
                        (std::string(r.tipo) == "modifiche" ? "2" : "1") + "\" azienda=\"504\" istante=\"" + r.istante +
                        "\" tipo=\"" + r.tipo + "\" archivio=\"" + Archivio + "\" da=\"" + std::to_string(r.da) +
                        "\" a=\"" + std::to_string(r.a) + "\">\n";
        if (radice == "EserciziContabili")
            for (const auto& anno : esercizi)
                t += "<Esercizio><Azienda>504</Azienda><Codice>0" + anno.substr(2) + "</Codice><DataInizio>" + anno +
                     "-01-01</DataInizio><DataFine>" + anno + "-12-31</DataFine></Esercizio>\n";
        t += "</" + radice + ">\n";
        host.ServiFile(cartella + "/" + nome, t);
        manifesto += test::Sha256(t) + " " + std::to_string(t.size()) + " " + nome + "\n";
    }
    host.ServiFile(cartella + "/Manifesto.txt", manifesto);
}

// The scripted host answers the n-th DB2CON request with the n-th folder (the last one after).
void RispondiConCartelle(test::HostScriptato& host, std::vector<std::string> cartelle) {
    auto n = std::make_shared<std::size_t>(0);
    host.RispondiCon([cartelle, n](const test::RichiestaRegistrata&) {
        test::RispostaScriptata r;
        r.corpo =
            "<RISPOSTA><MSGDIRECTORY>" + cartelle[std::min(*n, cartelle.size() - 1)] + "</MSGDIRECTORY></RISPOSTA>";
        ++*n;
        return r;
    });
}

std::vector<nlohmann::json> CorpiDB2CON(const test::HostScriptato& host) {
    std::vector<nlohmann::json> corpi;
    for (const auto& r : host.Registrate())
        if (r.programma == "DB2CON") corpi.push_back(nlohmann::json::parse(r.corpo));
    return corpi;
}

class ReplicaNonAllineata : public test::SessioneDiProva {
protected:
    void SetUp() override {
        ZEFA_RICHIEDI_MOTORE(Motore::SQLite);
        SessioneSu(host.Indirizzo(), Motore::SQLite);
    }
    test::CartellaTemporanea temporanea{"zefa-non-allineata"};
    ConCaricatore caricatore{temporanea.Percorso()};
};

// A changes export that does not continue the replica: the component asks once more, for a
// complete export made for its position, and the user sees only that export's outcome.
TEST_F(ReplicaNonAllineata, UnaRichiestaCompletaSegueSenzaChiedereNullaAllUtente) {
    ServiEsportazione(host, "/e/iniziale", {"completa", 0, 5, "2026-03-14T10:00:00Z"}, {"2025"});
    ServiEsportazione(host, "/e/modifiche", {"modifiche", 3, 8, "2026-03-14T10:05:00Z"}, {"2026"});
    ServiEsportazione(host, "/e/completa", {"completa", 0, 9, "2026-03-14T10:06:00Z"}, {"2025", "2026"});
    RispondiConCartelle(host, {"/e/iniziale"});
    ASSERT_EQ(RichiediReplica().rfind("Replica caricata", 0), 0u) << host.Registrate().size();
    ASSERT_EQ(Posizione(Motore::SQLite), Archivio + ":5");

    host.Azzera();
    RispondiConCartelle(host, {"/e/modifiche", "/e/completa"});
    const std::string esito = RichiediReplica();
    EXPECT_EQ(esito.rfind("Replica caricata", 0), 0u) << esito;
    EXPECT_TRUE(registro.Testi().empty()) << registro.Testi().front();
    const auto corpi = CorpiDB2CON(host);
    ASSERT_EQ(corpi.size(), 2u);
    EXPECT_EQ(corpi[0].value("posizione", ""), Archivio + ":5");
    EXPECT_EQ(corpi[1].value("posizione", ""), "completa:" + Archivio + ":5") << corpi[1].dump();
    EXPECT_EQ(corpi[1]["parametri"], corpi[0]["parametri"]);
    EXPECT_EQ(Posizione(Motore::SQLite), Archivio + ":9");
    EXPECT_EQ(LeggiReplica(Motore::SQLite).at("EserciziContabili").size(), 2u);
}

// When the complete export that follows fails too, its box is the one the user sees: one box.
TEST_F(ReplicaNonAllineata, SeAncheLaCompletaFallisceUnSoloBoxQuelloDellaCompleta) {
    ServiEsportazione(host, "/e/iniziale", {"completa", 0, 5, "2026-03-14T10:00:00Z"}, {"2025"});
    ServiEsportazione(host, "/e/modifiche", {"modifiche", 3, 8, "2026-03-14T10:05:00Z"}, {"2026"});
    RispondiConCartelle(host, {"/e/iniziale"});
    ASSERT_EQ(RichiediReplica().rfind("Replica caricata", 0), 0u);

    host.Azzera();
    RispondiConCartelle(host, {"/e/modifiche", "/e/assente"});
    EXPECT_EQ(RichiediReplica(), "error");
    ASSERT_EQ(registro.Testi().size(), 1u);
    EXPECT_EQ(registro.Testi()[0].rfind("Manifesto dell'esportazione non ricevuto: ", 0), 0u) << registro.Testi()[0];
    EXPECT_EQ(CorpiDB2CON(host).size(), 2u);
    EXPECT_EQ(Posizione(Motore::SQLite), Archivio + ":5");
}

// A host that answers every position with the same changes export never makes the component
// ask more than twice: the second refusal is the box.
TEST_F(ReplicaNonAllineata, UnaSolaRichiestaInPiu) {
    ServiEsportazione(host, "/e/iniziale", {"completa", 0, 5, "2026-03-14T10:00:00Z"}, {"2025"});
    ServiEsportazione(host, "/e/modifiche", {"modifiche", 3, 8, "2026-03-14T10:05:00Z"}, {"2026"});
    RispondiConCartelle(host, {"/e/iniziale"});
    ASSERT_EQ(RichiediReplica().rfind("Replica caricata", 0), 0u);

    host.Azzera();
    RispondiConCartelle(host, {"/e/modifiche"});
    EXPECT_EQ(RichiediReplica(), "error");
    ASSERT_EQ(registro.Testi().size(), 1u);
    EXPECT_EQ(registro.Testi()[0].rfind("Replica non allineata: ", 0), 0u) << registro.Testi()[0];
    EXPECT_EQ(CorpiDB2CON(host).size(), 2u);
}

// A host that ignores the position answers with a complete export: loaded at once, one
// request.
TEST_F(ReplicaNonAllineata, UnHostCheIgnoraLaPosizioneDaUnaCompletaCheSiCarica) {
    ServiEsportazione(host, "/e/iniziale", {"completa", 0, 5, "2026-03-14T10:00:00Z"}, {"2025"});
    ServiEsportazione(host, "/e/completa", {"completa", 0, 9, "2026-03-14T10:06:00Z"}, {"2025", "2026"});
    RispondiConCartelle(host, {"/e/iniziale"});
    ASSERT_EQ(RichiediReplica().rfind("Replica caricata", 0), 0u);

    host.Azzera();
    RispondiConCartelle(host, {"/e/completa"});
    EXPECT_EQ(RichiediReplica().rfind("Replica caricata", 0), 0u);
    EXPECT_TRUE(registro.Testi().empty());
    const auto corpi = CorpiDB2CON(host);
    ASSERT_EQ(corpi.size(), 1u);
    EXPECT_EQ(corpi[0].value("posizione", ""), Archivio + ":5");
    EXPECT_EQ(Posizione(Motore::SQLite), Archivio + ":9");
}

}  // namespace

namespace {

// A changes replication that runs out of time (here a host that holds its manifest past
// timeout_replica): the replica keeps its rows, and its position is forgotten, so that the
// next replication asks for a complete export, which loads sooner than a change set too large
// for the time allowed.
TEST_F(ReplicaNonAllineata, UnaReplicaDelleModificheScadutaFaChiedereLaCompleta) {
    ServiEsportazione(host, "/e/iniziale", {"completa", 0, 5, "2026-03-14T10:00:00Z"}, {"2025"});
    ServiEsportazione(host, "/e/modifiche", {"modifiche", 5, 8, "2026-03-14T10:05:00Z"}, {"2026"});
    RispondiConCartelle(host, {"/e/iniziale"});
    ASSERT_EQ(RichiediReplica().rfind("Replica caricata", 0), 0u);
    ASSERT_EQ(Posizione(Motore::SQLite), Archivio + ":5");
    const Contenuto prima = LeggiReplica(Motore::SQLite);

    std::ofstream(temporanea.Percorso() / "zefaextra.conf") << "timeout_replica = 2\n";
    host.Azzera();
    RispondiConCartelle(host, {"/e/modifiche"});
    host.RispondiFileCon([](const test::RichiestaRegistrata&) {
        test::RispostaScriptata r;
        r.ritardoMs = 6000;
        r.stato = 404;
        r.tipo = "text/plain";
        return r;
    });
    EXPECT_EQ(RichiediReplica(), "error");
    ASSERT_EQ(registro.Testi().size(), 1u);
    EXPECT_EQ(registro.Testi()[0].rfind("Replica interrotta: superato il tempo massimo", 0), 0u) << registro.Testi()[0];
    EXPECT_EQ(LeggiReplica(Motore::SQLite), prima);
    EXPECT_EQ(Posizione(Motore::SQLite), "");
    ASSERT_EQ(CorpiDB2CON(host).size(), 1u);
    EXPECT_EQ(CorpiDB2CON(host)[0].value("posizione", ""), Archivio + ":5");
}

}  // namespace
