// The database loader on SQLite and PostgreSQL through their ODBC drivers, fed with exports
// written by pandexd's own DB2CON code.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "SupportoCaricatore.h"

namespace {

using namespace provacaricatore;
using provadb::Ambiente;
using provadb::Motore;

class Caricatore : public testing::TestWithParam<Motore> {
protected:
    std::string Riga() const { return Ambiente::Get().RigaComando(GetParam()); }
};

TEST_P(Caricatore, LeTabelleContengonoQuelloCheContengonoIFile) {
    ZEFA_RICHIEDI_MOTORE(GetParam());
    HostLocale host;
    // Texts the format escapes or replaces, so that they travel through both engines.
    host.Sql(
        "UPDATE movimenti_extra SET descrizione = 'Caffè & <tè> \"x\" l''acqua' || char(13) || char(9) || 'fine' "
        "WHERE id = (SELECT min(id) FROM movimenti_extra)");
    host.Sql(
        "UPDATE conti SET descrizione = 'a' || char(1) || CAST(x'FF' AS TEXT) || 'z' "
        "WHERE codice_mastro || codice_conto = (SELECT min(codice_mastro || codice_conto) FROM conti)");
    const auto cartella = host.Esporta();
    const Esito e = Carica(Riga(), cartella);
    ASSERT_EQ(e.codice, 0) << e.testo;

    const Tabelle attese = AttesoDaiFile(cartella);
    EXPECT_EQ(LettoDalDatabase(GetParam()), attese);
    EXPECT_GT(attese.at("EventiContabili").size(), 0u);
    EXPECT_EQ(attese.at("MovimentiContabili").size(), 2 * attese.at("EventiContabili").size());
    EXPECT_EQ(attese.at("TipiEventiContabili").size(), 9u);
    // The summary names every table with its rows; progress ends on the same figures.
    for (const auto& [tabella, righe] : attese) {
        const std::string voce = tabella + " " + std::to_string(righe.size()) + " righe";
        EXPECT_NE(e.testo.find(voce), std::string::npos) << e.testo << " / " << voce;
        long long ultimo = -1;
        for (const auto& [t, n] : e.avanzamento) {
            if (t == tabella) ultimo = n;
        }
        EXPECT_EQ(ultimo, static_cast<long long>(righe.size())) << tabella;
    }
    EXPECT_EQ(e.testo.rfind("Replica caricata per l'azienda 504", 0), 0u) << e.testo;
}

TEST_P(Caricatore, DueCaricamentiLascianoLeStesseTabelleEUnNuovoSostituisceIlVecchio) {
    ZEFA_RICHIEDI_MOTORE(GetParam());
    HostLocale host(2500);
    const auto prima = host.Esporta();
    ASSERT_EQ(Carica(Riga(), prima).codice, 0);
    const Tabelle dopoUno = LettoDalDatabase(GetParam());
    const Esito due = Carica(Riga(), prima);
    ASSERT_EQ(due.codice, 0) << due.testo;
    EXPECT_EQ(LettoDalDatabase(GetParam()), dopoUno);
    EXPECT_EQ(dopoUno, AttesoDaiFile(prima));

    // Movements removed and changed on the host are gone or changed in the replica too.
    host.Sql("DELETE FROM movimenti_extra WHERE numero % 7 = 0");
    host.Sql("UPDATE movimenti_extra SET importo = importo + 1 WHERE numero % 5 = 0");
    const auto seconda = host.Esporta();
    ASSERT_EQ(Carica(Riga(), seconda).codice, 0);
    const Tabelle attese = AttesoDaiFile(seconda);
    EXPECT_EQ(LettoDalDatabase(GetParam()), attese);
    EXPECT_LT(attese.at("EventiContabili").size(), dopoUno.at("EventiContabili").size());
}

// Two workstations replicating at the same moment: the loads go one after the other, and the
// tables hold the newer export whole.
TEST_P(Caricatore, DueCaricamentiInsiemeLascianoIlPiuNuovo) {
    ZEFA_RICHIEDI_MOTORE(GetParam());
    HostLocale host(3000);
    // Two exports of the same instant (two made in the same second): neither is older.
    const auto prima = host.ConIstante(host.Esporta(), "prima", "2026-03-14T10:15:02Z");
    host.Sql("DELETE FROM movimenti_extra WHERE numero % 3 = 0");
    const auto seconda = host.ConIstante(host.Esporta(), "seconda", "2026-03-14T10:15:02Z");
    ASSERT_EQ(Carica(Riga(), prima).codice, 0);
    Esito esiti[2];
    {
        std::thread a([&] { esiti[0] = Carica(Riga(), prima); });
        std::thread b([&] { esiti[1] = Carica(Riga(), seconda); });
        a.join();
        b.join();
    }
    // The first export is older by its sequence: when the second went first, the first is
    // refused (never an older export over a newer one); either way the newer one stays.
    EXPECT_TRUE(esiti[0].codice == 0 || esiti[0].testo.find("è più vecchia") != std::string::npos) << esiti[0].testo;
    EXPECT_EQ(esiti[1].codice, 0) << esiti[1].testo;
    EXPECT_EQ(LettoDalDatabase(GetParam()), AttesoDaiFile(seconda));
}

TEST_P(Caricatore, UnaltraAziendaNonTocca) {
    ZEFA_RICHIEDI_MOTORE(GetParam());
    HostLocale host;
    const auto demo = host.Esporta();
    ASSERT_EQ(Carica(Riga(), demo).codice, 0);
    // The same files as if of company 777: loading them leaves 504's rows alone.
    const auto altra = host.Copia(demo, "altra");
    for (const auto& e : fs::directory_iterator(altra)) {
        std::ifstream in(e.path());
        std::string t((std::istreambuf_iterator<char>(in)), {});
        for (const std::string da : {"azienda=\"504\"", "<Azienda>504</Azienda>"}) {
            const std::string a = da == "azienda=\"504\"" ? "azienda=\"777\"" : "<Azienda>777</Azienda>";
            for (std::size_t p = t.find(da); p != std::string::npos; p = t.find(da, p)) t.replace(p, da.size(), a);
        }
        std::ofstream(e.path(), std::ios::trunc) << t;
    }
    ASSERT_EQ(Carica(Riga(), altra).codice, 0);
    auto c = Ambiente::Get().Connetti(GetParam());
    EXPECT_EQ(provadb::Righe(*c, "SELECT Azienda, COUNT(*) FROM MovimentiContabili GROUP BY Azienda ORDER BY Azienda"),
              (Tabella{{"504", std::to_string(AttesoDaiFile(demo).at("MovimentiContabili").size())},
                       {"777", std::to_string(AttesoDaiFile(demo).at("MovimentiContabili").size())}}));
}

// A damaged export: refused with an Italian reason before the database is touched.
struct Danno {
    const char* nome;
    std::function<void(const fs::path&)> applica;
    const char* messaggio;
};

void Sostituisci(const fs::path& file, const std::string& da, const std::string& a) {
    std::ifstream in(file);
    std::string t((std::istreambuf_iterator<char>(in)), {});
    const auto p = t.find(da);
    ASSERT_NE(p, std::string::npos) << da;
    t.replace(p, da.size(), a);
    std::ofstream(file, std::ios::trunc) << t;
}

const std::vector<Danno>& Danni() {
    static const std::vector<Danno> d = {
        {"FileMancante", [](const fs::path& c) { fs::remove(c / "EserciziContabili.xml"); },
         "Manca il file EserciziContabili.xml"},
        {"FileTroncato",
         [](const fs::path& c) {
             fs::resize_file(c / "MovimentiContabili.xml", fs::file_size(c / "MovimentiContabili.xml") / 2);
         },
         "Il file MovimentiContabili.xml è troncato o incompleto"},
        {"FileVuoto", [](const fs::path& c) { fs::resize_file(c / "ContiContabili.xml", 0); },
         "Il file ContiContabili.xml è troncato o incompleto"},
        {"VersioneDiversa",
         [](const fs::path& c) { Sostituisci(c / "TipiEventiContabili.xml", "versione=\"1\"", "versione=\"2\""); },
         "versione di formato \"2\""},
        {"IstanteDiverso",
         [](const fs::path& c) { Sostituisci(c / "EserciziContabili.xml", "istante=\"", "istante=\"1999"); },
         "non sono della stessa esportazione"},
        {"CampoMancante",
         [](const fs::path& c) {
             Sostituisci(c / "EventiContabili.xml", "<Causale>", "<Causa>");
             Sostituisci(c / "EventiContabili.xml", "</Causale>", "</Causa>");
         },
         "Manca il campo Causale nel file EventiContabili.xml"},
        {"ImportoNonIntero",
         [](const fs::path& c) { Sostituisci(c / "MovimentiContabili.xml", "<Importo>", "<Importo>1,"); },
         "Il campo Importo non è un numero intero"},
        {"RigaDiAltraAzienda",
         [](const fs::path& c) { Sostituisci(c / "MovimentiContabili.xml", "<Azienda>504<", "<Azienda>505<"); },
         "un'altra azienda"},
        {"Doctype",
         [](const fs::path& c) {
             Sostituisci(c / "ContiContabili.xml", "?>\n", "?>\n<!DOCTYPE ContiContabili [<!ENTITY e \"x\">]>\n");
         },
         "DOCTYPE"},
        {"NonXml", [](const fs::path& c) { Sostituisci(c / "EventiContabili.xml", "</Evento>", "</Eventox>"); },
         "non è un XML ben formato"},
        {"NonUtf8",
         [](const fs::path& c) { Sostituisci(c / "ContiContabili.xml", "<Descrizione>", "<Descrizione>\xFF"); },
         "Il file ContiContabili.xml contiene caratteri non validi"},
        {"ValoreEnorme",
         [](const fs::path& c) {
             Sostituisci(c / "EventiContabili.xml", "<Descrizione>", "<Descrizione>" + std::string(1100000, 'x'));
         },
         "Valore troppo lungo nel file EventiContabili.xml"},
    };
    return d;
}

// The manifest beside the damaged files: none (nothing vouches for them: every file is
// checked before the database is touched), one the host would have written for these very
// files (the component found them as stated: each file is checked as it loads), or the one
// of the good export (stale: the loader sees only the sizes).
enum class Manifesto { Nessuno, Corrispondente, DiPrima };

void PreparaManifesto(const fs::path& cartella, Manifesto m) {
    if (m == Manifesto::Nessuno) fs::remove(cartella / "Manifesto.txt");
    if (m == Manifesto::Corrispondente) RifaiManifesto(cartella);
}

TEST_P(Caricatore, UnEsportazioneDifettosaNonCaricaNulla) {
    ZEFA_RICHIEDI_MOTORE(GetParam());
    HostLocale host;
    const auto buona = host.Esporta();
    ASSERT_EQ(Carica(Riga(), buona).codice, 0);
    const Tabelle prima = LettoDalDatabase(GetParam());
    host.Sql("DELETE FROM movimenti_extra WHERE id % 2 = 0");
    const auto nuova = host.Esporta();
    for (const auto manifesto : {Manifesto::Nessuno, Manifesto::Corrispondente, Manifesto::DiPrima}) {
        for (const auto& danno : Danni()) {
            SCOPED_TRACE(std::string(danno.nome) + ", manifesto " + std::to_string(static_cast<int>(manifesto)));
            const auto cartella =
                host.Copia(nuova, std::string(danno.nome) + "-" + std::to_string(static_cast<int>(manifesto)));
            danno.applica(cartella);
            PreparaManifesto(cartella, manifesto);
            const Esito e = Carica(Riga(), cartella);
            EXPECT_NE(e.codice, 0);
            EXPECT_NE(e.testo.find(danno.messaggio), std::string::npos) << e.testo;
            // Without a manifest, refused before the database is touched.
            if (manifesto == Manifesto::Nessuno) {
                EXPECT_TRUE(e.avanzamento.empty());
            }
            EXPECT_EQ(LettoDalDatabase(GetParam()), prima);
        }
    }
}

// A row the database refuses (a key twice in a well-formed file): the load fails with the
// database's refusal, whether or not a manifest vouches for the files, and the replica stays.
TEST_P(Caricatore, UnaChiaveDoppiaLaRifiutaIlDatabaseELaReplicaResta) {
    ZEFA_RICHIEDI_MOTORE(GetParam());
    HostLocale host;
    const auto buona = host.Esporta();
    ASSERT_EQ(Carica(Riga(), buona).codice, 0);
    const Tabelle prima = LettoDalDatabase(GetParam());
    for (const auto manifesto : {Manifesto::Nessuno, Manifesto::Corrispondente}) {
        SCOPED_TRACE(static_cast<int>(manifesto));
        const auto cartella = host.Copia(buona, "doppia-" + std::to_string(static_cast<int>(manifesto)));
        const fs::path file = cartella / "MovimentiContabili.xml";
        std::string t = LeggiFile(file);
        const auto inizio = t.find("<Movimento>");
        const auto fine = t.find("</Movimento>", inizio);
        ASSERT_NE(fine, std::string::npos);
        const std::string riga = t.substr(inizio, fine + std::string_view("</Movimento>").size() - inizio);
        // The copy at the end of the file, after every other row.
        t.insert(t.rfind("</MovimentiContabili>"), riga + "\n");
        ScriviFile(file, t);
        PreparaManifesto(cartella, manifesto);
        const Esito e = Carica(Riga(), cartella);
        EXPECT_NE(e.codice, 0);
        EXPECT_NE(e.testo.find("Inserimento delle righe non riuscito"), std::string::npos) << e.testo;
        EXPECT_NE(e.testo.find("SQLSTATE"), std::string::npos) << e.testo;
        EXPECT_EQ(LettoDalDatabase(GetParam()), prima);
    }
}

// With a manifest that vouches for the files, each file is parsed once, as it is loaded: a
// file damaged near its end is found after the tables before it went to the database. The
// load fails with the very text of the check made first, and rolls back.
TEST_P(Caricatore, ConIlManifestoUnFileDifettosoSiScopreCaricandoELaReplicaResta) {
    ZEFA_RICHIEDI_MOTORE(GetParam());
    HostLocale host(1500);
    ASSERT_EQ(Carica(Riga(), host.Esporta()).codice, 0);
    const Tabelle prima = LettoDalDatabase(GetParam());
    host.Sql("DELETE FROM movimenti_extra WHERE id % 3 = 0");
    const auto nuova = host.Esporta();
    const auto guasta = [&](const std::string& nome, Manifesto manifesto) {
        const auto cartella = host.Copia(nuova, nome);
        const fs::path file = cartella / "MovimentiContabili.xml";
        std::string t = LeggiFile(file);
        const auto p = t.rfind("<Importo>");
        EXPECT_NE(p, std::string::npos);
        t.insert(p + 9, "1,");
        ScriviFile(file, t);
        PreparaManifesto(cartella, manifesto);
        return cartella;
    };
    const Esito senza = Carica(Riga(), guasta("senza", Manifesto::Nessuno));
    const Esito con = Carica(Riga(), guasta("con", Manifesto::Corrispondente));
    ASSERT_NE(senza.codice, 0);
    ASSERT_NE(con.codice, 0);
    EXPECT_NE(senza.testo.find("Il campo Importo non è un numero intero"), std::string::npos) << senza.testo;
    EXPECT_EQ(con.testo, senza.testo);
    EXPECT_TRUE(senza.avanzamento.empty());
    // The accounts and the events were loaded before the movements' damage was reached.
    long long eventi = 0;
    for (const auto& [tabella, righe] : con.avanzamento) {
        if (tabella == "EventiContabili") eventi = std::max(eventi, righe);
    }
    EXPECT_GT(eventi, 0);
    EXPECT_EQ(LettoDalDatabase(GetParam()), prima);
    // The same files with a sound movements file load, in one pass as well.
    const auto sana = host.Copia(nuova, "sana");
    const Esito e = Carica(Riga(), sana);
    ASSERT_EQ(e.codice, 0) << e.testo;
    EXPECT_EQ(LettoDalDatabase(GetParam()), AttesoDaiFile(sana));
}

TEST_P(Caricatore, SuUnDatabaseNuovoUnEsportazioneDifettosaNonCreaNeppureLeTabelle) {
    ZEFA_RICHIEDI_MOTORE(GetParam());
    HostLocale host;
    const auto cartella = host.Copia(host.Esporta(), "troncata");
    fs::resize_file(cartella / "EventiContabili.xml", 100);
    EXPECT_NE(Carica(Riga(), cartella).codice, 0);
    EXPECT_TRUE(LettoDalDatabase(GetParam()).empty());
}

TEST_P(Caricatore, DatabaseNonRaggiungibile) {
    ZEFA_RICHIEDI_MOTORE(GetParam());
    HostLocale host;
    const std::string dsn = GetParam() == Motore::SQLite ? "zefa_sqlite_assente" : "zefa_pg_spento";
    const Esito e = Carica("-DB2SOURCE " + dsn + " -DB2USER zefa -DB2PASS Segreta;=}9", host.Esporta());
    EXPECT_NE(e.codice, 0);
    EXPECT_EQ(e.testo.rfind("Connessione al database non riuscita", 0), 0u) << e.testo;
    EXPECT_EQ(e.testo.find("Segreta"), std::string::npos) << e.testo;
}

TEST_P(Caricatore, CambiaRegistrazioneTogliePropriQuellaRegistrazione) {
    ZEFA_RICHIEDI_MOTORE(GetParam());
    HostLocale host(300);
    const auto cartella = host.Esporta();
    ASSERT_EQ(Carica(Riga(), cartella).codice, 0);
    Tabelle attese = AttesoDaiFile(cartella);
    // The registration EX/025/7: numbers 7 exist in both years; only 025's goes.
    auto togli = [](Tabella& t) {
        std::erase_if(t, [](const auto& r) { return r[1] == "EX" && r[2] == "025" && r[3] == "7"; });
    };
    const auto eventi = attese.at("EventiContabili").size();
    togli(attese.at("EventiContabili"));
    togli(attese.at("MovimentiContabili"));
    ASSERT_EQ(attese.at("EventiContabili").size(), eventi - 1);

    const Esito e = CambiaRegistrazione(Riga(), "504", "EX", "025", "7");
    ASSERT_EQ(e.codice, 0) << e.testo;
    EXPECT_EQ(e.testo,
              "Registrazione EX/025/7 dell'azienda 504 tolta dalla replica: 1 riga di EventiContabili, "
              "2 righe di MovimentiContabili.");
    EXPECT_EQ(LettoDalDatabase(GetParam()), attese);
    // Again: nothing left to remove, not an error.
    const Esito ancora = CambiaRegistrazione(Riga(), "504", "EX", "025", "7");
    EXPECT_EQ(ancora.codice, 0) << ancora.testo;
    EXPECT_NE(ancora.testo.find("0 righe di EventiContabili"), std::string::npos) << ancora.testo;
    // A number that is not one, and a value meant to widen the statement, change nothing.
    EXPECT_NE(CambiaRegistrazione(Riga(), "504", "EX", "025", "7 OR 1=1").codice, 0);
    EXPECT_EQ(CambiaRegistrazione(Riga(), "504' OR '1'='1", "EX", "026", "8").codice, 0);
    EXPECT_EQ(LettoDalDatabase(GetParam()), attese);
}

TEST_P(Caricatore, CambiaRegistrazioneSuUnDatabaseNuovo) {
    ZEFA_RICHIEDI_MOTORE(GetParam());
    const Esito e = CambiaRegistrazione(Riga(), "504", "EX", "026", "1");
    EXPECT_EQ(e.codice, 0) << e.testo;
    EXPECT_EQ(LettoDalDatabase(GetParam()).size(), 5u);
}

// The load killed in the middle (rows of the largest table already sent, the transaction
// open): the database is as it was before.
TEST_P(Caricatore, UnCaricamentoUccisoLasciaIlDatabaseComePrima) {
    ZEFA_RICHIEDI_MOTORE(GetParam());
    HostLocale host(4000);
    host.Sql("DELETE FROM movimenti_extra WHERE numero > 1000");
    const auto piccola = host.Esporta();
    const Esito primo = Carica(Riga(), piccola);
    ASSERT_EQ(primo.codice, 0) << primo.testo;
    const Tabelle prima = LettoDalDatabase(GetParam());
    ASSERT_EQ(prima, AttesoDaiFile(piccola));

    HostLocale grande(4000, 11);
    const auto cartella = grande.Esporta();
    {
        CaricoFiglio figlio(Riga(), cartella, "MovimentiContabili");
        std::string visto;
        ASSERT_TRUE(figlio.AttendiPausa(visto)) << visto;
        EXPECT_NE(visto.find("EventiContabili 4000"), std::string::npos) << visto;
        const int stato = figlio.Uccidi();
        EXPECT_TRUE(WIFSIGNALED(stato) && WTERMSIG(stato) == SIGKILL);
    }
    EXPECT_EQ(LettoDalDatabase(GetParam()), prima);
    // And the next load goes through.
    const Esito e = Carica(Riga(), cartella);
    ASSERT_EQ(e.codice, 0) << e.testo;
    EXPECT_EQ(LettoDalDatabase(GetParam()), AttesoDaiFile(cartella));
}

INSTANTIATE_TEST_SUITE_P(Motori, Caricatore, testing::Values(Motore::SQLite, Motore::PostgreSQL),
                         provadb::NomeParametro);

// The SQLite driver compiles a statement when it runs it, unless it keeps it as a query's:
// its trace file logs every compilation. Each table's insert is compiled once for its full
// batches and once for its last, partial one, however many batches there are; the rows and
// their types are those of the files.
TEST(CaricatoreSqlite, OgniInserimentoSiCompilaUnaVoltaPerCaricamento) {
    ZEFA_RICHIEDI_MOTORE(Motore::SQLite);
    auto& a = Ambiente::Get();
    a.Azzera(Motore::SQLite);
    HostLocale host(2000);
    const auto cartella = host.Esporta();
    CartellaTemporanea odbc("zefa-traccia");
    const fs::path traccia = odbc / "traccia.txt";
    ScriviFile(odbc / "odbcinst.ini", "");
    ScriviFile(odbc / "odbc.ini", "[zefa_traccia]\nDriver = " + std::string(provadb::DriverSqlite) +
                                      "\nDatabase = " + a.FileSqlite().string() +
                                      "\nTimeout = 30000\nTracefile = " + traccia.string() + "\n");
    const EsitoStrumento e =
        EseguiStrumento("-DB2SOURCE zefa_traccia -DB2USER  -DB2PASS ", cartella,
                        {{"ODBCINI", (odbc / "odbc.ini").string()}, {"ODBCSYSINI", odbc.Percorso().string()}});
    ASSERT_EQ(e.codice, 0) << e.uscita;
    const Tabelle attese = AttesoDaiFile(cartella);
    // Several full batches and a partial one in the two large tables.
    ASSERT_GT(attese.at("MovimentiContabili").size(), 2000u);
    ASSERT_GT(attese.at("EventiContabili").size(), 1000u);
    std::map<std::string, int> compilazioni;
    std::ifstream in(traccia);
    for (std::string riga; std::getline(in, riga);) {
        const std::string inizio = "-- sqlite3_prepare_v2: ";
        if (riga.rfind(inizio, 0) != 0) continue;
        const auto p = riga.find("INSERT INTO ");
        if (p == std::string::npos) continue;
        const auto fine = riga.find(' ', p + 12);
        ++compilazioni[riga.substr(p + 12, fine - p - 12)];
    }
    for (const auto& [tabella, righe] : attese) {
        EXPECT_GE(compilazioni[tabella], 1) << tabella;
        EXPECT_LE(compilazioni[tabella], 2) << tabella;
    }
    EXPECT_EQ(LettoDalDatabase(Motore::SQLite), attese);
    auto c = a.Connetti(Motore::SQLite);
    EXPECT_EQ(provadb::Righe(*c,
                             "SELECT DISTINCT typeof(Azienda), typeof(Numero), typeof(Riga), typeof(Conto) "
                             "FROM MovimentiContabili"),
              (Tabella{{"text", "integer", "integer", "text"}}));
}

TEST(CaricatorePostgres, PasswordErrataOConCaratteriSpeciali) {
    ZEFA_RICHIEDI_MOTORE(Motore::PostgreSQL);
    auto& a = Ambiente::Get();
    const std::string password = "Pw;DATABASE=postgres=}x{";
    const std::string utente = a.CreaUtente(password);
    HostLocale host;
    const auto cartella = host.Esporta();
    const Esito errata = Carica("-DB2SOURCE zefa_pg -DB2USER " + utente + " -DB2PASS Pw;DATABASE=}y", cartella);
    EXPECT_NE(errata.codice, 0);
    EXPECT_EQ(errata.testo.rfind("Connessione al database non riuscita", 0), 0u) << errata.testo;
    EXPECT_EQ(errata.testo.find("Pw;"), std::string::npos) << errata.testo;
    EXPECT_TRUE(LettoDalDatabase(Motore::PostgreSQL).empty());

    // The right one, through the same quoting: the rows land in the data source's database.
    const Esito giusta = Carica("-DB2SOURCE zefa_pg -DB2USER " + utente + " -DB2PASS " + password, cartella);
    ASSERT_EQ(giusta.codice, 0) << giusta.testo;
    EXPECT_EQ(giusta.testo.find("Pw;"), std::string::npos);
    EXPECT_EQ(LettoDalDatabase(Motore::PostgreSQL), AttesoDaiFile(cartella));
}

TEST(CaricatoreRigaComando, OpzioniInOgniMaiuscolaEValoriMancanti) {
    HostLocale host;
    const auto cartella = host.Esporta();
    struct Caso {
        std::string riga;
        bool riesce;
        const char* messaggio;
    };
    const std::vector<Caso> casi = {
        {"-db2source zefa_sqlite -Db2User  -dB2pAsS ", true, "Replica caricata"},
        {"-DB2SOURCE zefa_sqlite", true, "Replica caricata"},
        {"-DB2USER io -DB2PASS Segreta1", false, "manca la sorgente dati (-DB2SOURCE)"},
        {"", false, "manca la sorgente dati (-DB2SOURCE)"},
        {"-DB2SOURCE zefa_sqlite -DB2PASS", false, "manca il valore dell'opzione -DB2PASS"},
        {"-DB2SOURCE  -DB2USER io", false, "manca la sorgente dati"},
        {"-DB2SOURCE zefa_nessuna -DB2USER io -DB2PASS Segreta1", false, "sorgente dati non trovata"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.riga);
        Ambiente::Get().Azzera(Motore::SQLite);
        const Esito e = Carica(c.riga, cartella);
        EXPECT_EQ(e.codice == 0, c.riesce) << e.testo;
        EXPECT_NE(e.testo.find(c.messaggio), std::string::npos) << e.testo;
        EXPECT_EQ(e.testo.find("Segreta1"), std::string::npos) << e.testo;
    }
}

// As the component uses it: dlopen, the six functions by name, null arguments refused.
TEST(CaricatoreAbiC, AttraversoDlopen) {
    Ambiente::Get().Azzera(Motore::SQLite);
    void* lib = ::dlopen(CARICATOREDB2_LIBRERIA, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    auto crea = reinterpret_cast<CaricatoreDB2* (*)()>(::dlsym(lib, "caricatoredb2_crea"));
    auto distruggi = reinterpret_cast<void (*)(CaricatoreDB2*)>(::dlsym(lib, "caricatoredb2_distruggi"));
    auto avanzamento = reinterpret_cast<void (*)(CaricatoreDB2*, void (*)(void*, const char*, long long), void*)>(
        ::dlsym(lib, "caricatoredb2_imposta_avanzamento"));
    auto carica = reinterpret_cast<int (*)(CaricatoreDB2*, const char*, const char*, char**)>(
        ::dlsym(lib, "caricatoredb2_carica_file_xml"));
    auto cambia = reinterpret_cast<int (*)(CaricatoreDB2*, const char*, const char*, const char*, const char*,
                                           const char*, char**)>(::dlsym(lib, "caricatoredb2_cambia_registrazione"));
    auto libera = reinterpret_cast<void (*)(char*)>(::dlsym(lib, "caricatoredb2_libera_testo"));
    ASSERT_TRUE(crea && distruggi && avanzamento && carica && cambia && libera);

    HostLocale host;
    const auto cartella = host.Esporta();
    CaricatoreDB2* c = crea();
    ASSERT_NE(c, nullptr);
    long long chiamate = 0;
    avanzamento(
        c, [](void* n, const char*, long long) { ++*static_cast<long long*>(n); }, &chiamate);
    char* testo = nullptr;
    EXPECT_EQ(carica(c, "-DB2SOURCE zefa_sqlite -DB2USER  -DB2PASS ", cartella.c_str(), &testo), 0) << testo;
    ASSERT_NE(testo, nullptr);
    EXPECT_EQ(std::string(testo).rfind("Replica caricata", 0), 0u) << testo;
    libera(testo);
    EXPECT_GT(chiamate, 0);
    EXPECT_EQ(LettoDalDatabase(Motore::SQLite), AttesoDaiFile(cartella));

    avanzamento(c, nullptr, nullptr);
    EXPECT_NE(carica(c, nullptr, nullptr, &testo), 0);
    ASSERT_NE(testo, nullptr);
    EXPECT_NE(std::string(testo).find("manca la sorgente dati"), std::string::npos) << testo;
    libera(testo);
    EXPECT_NE(carica(c, "-DB2SOURCE zefa_sqlite", "/nessuna/cartella", nullptr), 0);
    EXPECT_EQ(cambia(c, "-DB2SOURCE zefa_sqlite", "504", "G1", "026", "40001", &testo), 0) << testo;
    libera(testo);
    EXPECT_NE(cambia(c, "-DB2SOURCE zefa_sqlite", nullptr, nullptr, nullptr, nullptr, &testo), 0);
    libera(testo);
    distruggi(c);
    avanzamento(nullptr, nullptr, nullptr);
    distruggi(nullptr);
    libera(nullptr);
    ::dlclose(lib);
}

}  // namespace

namespace {

// The replica database going away in the middle of a load: the server ends the loader's
// session while rows are arriving. The load fails with an Italian error, and the tables are
// as they were before it.
TEST(CaricatorePostgres, IlDatabaseCheSparisceDuranteIlCaricamentoNonLasciaNulla) {
    ZEFA_RICHIEDI_MOTORE(Motore::PostgreSQL);
    auto& a = Ambiente::Get();
    a.Azzera(Motore::PostgreSQL);
    HostLocale host(4000);
    host.Sql("DELETE FROM movimenti_extra WHERE numero > 1000");
    const auto piccola = host.Esporta();
    ASSERT_EQ(Carica(a.RigaComando(Motore::PostgreSQL), piccola).codice, 0);
    const Tabelle prima = LettoDalDatabase(Motore::PostgreSQL);

    HostLocale grande(4000, 11);
    const auto cartella = grande.Esporta();
    struct Stato {
        std::unique_ptr<odbc::Connessione> amministratore;
        std::string database;
        bool chiusa = false;
    } stato{a.Server().Amministratore(), a.DatabasePg()};
    CaricatoreDB2* c = caricatoredb2_crea();
    caricatoredb2_imposta_avanzamento(
        c,
        [](void* contesto, const char*, long long righe) {
            auto* s = static_cast<Stato*>(contesto);
            if (s->chiusa || righe == 0) return;
            // Every other session on the replica's database: the loader's.
            s->amministratore->Esegui("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" +
                                      s->database + "' AND pid <> pg_backend_pid()");
            s->chiusa = true;
        },
        &stato);
    char* testo = nullptr;
    const int codice =
        caricatoredb2_carica_file_xml(c, a.RigaComando(Motore::PostgreSQL).c_str(), cartella.c_str(), &testo);
    const std::string descrizione = testo ? testo : "";
    caricatoredb2_libera_testo(testo);
    caricatoredb2_distruggi(c);

    EXPECT_TRUE(stato.chiusa);
    EXPECT_NE(codice, 0) << descrizione;
    EXPECT_FALSE(descrizione.empty());
    EXPECT_EQ(descrizione.find(a.Password(Motore::PostgreSQL)), std::string::npos) << descrizione;
    EXPECT_EQ(LettoDalDatabase(Motore::PostgreSQL), prima);
}

}  // namespace
