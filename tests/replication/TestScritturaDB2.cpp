// The database write test against real SQLite and PostgreSQL through ODBC.
#include <gtest/gtest.h>

#include <common/Sessione.h>
#include <replication/TestDB2.h>
#include "support/DatabaseDiProva.h"
#include "support/RegistroMessaggi.h"

using namespace zefa;
using provadb::Motore;

namespace {

// Runs TestDB2 against a freshly reset database on each engine and checks three things: the
// returned string, the message boxes collected, and the rows left in ERRORE. SetUp resets the
// database and connects, a test then creates the table or leaves it out, and TestDB2 gets only
// connection parameters. The rows are read back through the fixture's own connection, so a write
// counts only once it is visible there. An empty return goes with no box, "error" with exactly
// one.
class ScritturaDB2 : public ::testing::TestWithParam<Motore> {
protected:
    void SetUp() override {
        if (!provadb::Disponibile(GetParam())) GTEST_SKIP();
        auto& a = provadb::Ambiente::Get();
        a.Azzera(GetParam());
        connessione = a.Connetti(GetParam());
        schema = GetParam() == Motore::SQLite ? "main" : "public";
    }
    // Valid only after SetUp, which chooses the schema for the engine.
    ParametriDB2 Parametri() const {
        auto& a = provadb::Ambiente::Get();
        return {a.Dsn(GetParam()), a.Utente(GetParam()), a.Password(GetParam()), schema};
    }
    // Row 7 is the bystander that must survive every case; conRiga decides whether row 100, the
    // one TestDB2 updates, exists.
    void CreaTabella(bool conRiga) {
        connessione->Esegui("CREATE TABLE " + schema +
                            ".ERRORE (ERROREKEY SMALLINT PRIMARY KEY, FILEXML VARCHAR(100))");
        connessione->Esegui("INSERT INTO " + schema + ".ERRORE VALUES (7, 'sette')");
        if (conRiga) connessione->Esegui("INSERT INTO " + schema + ".ERRORE VALUES (100, 'prima')");
    }
    std::vector<std::vector<std::string>> Tabella() {
        return provadb::Righe(*connessione, "SELECT ERROREKEY, FILEXML FROM " + schema + ".ERRORE ORDER BY ERROREKEY");
    }

    std::unique_ptr<odbc::Connessione> connessione;
    std::string schema;
    test::RegistroMessaggi registro;
};

TEST_P(ScritturaDB2, LaRigaCentoRiceveIlSegnoESiConferma) {
    CreaTabella(true);
    EXPECT_EQ(TestDB2(Parametri()), "");
    EXPECT_TRUE(registro.Testi().empty());
    EXPECT_EQ(Tabella(), (std::vector<std::vector<std::string>>{{"7", "sette"}, {"100", "FILEccccc"}}));
}

TEST_P(ScritturaDB2, SenzaLaRigaCentoNonScriveNulla) {
    CreaTabella(false);
    EXPECT_EQ(TestDB2(Parametri()), "");
    EXPECT_TRUE(registro.Testi().empty());
    // Without row 100 the call still succeeds, and no row is inserted in its place.
    EXPECT_EQ(Tabella(), (std::vector<std::vector<std::string>>{{"7", "sette"}}));
}

TEST_P(ScritturaDB2, UnaTabellaCheNonCeDaErroreConIlContesto) {
    // CreaTabella is not called, so after the reset there is no ERRORE table to write to.
    EXPECT_EQ(TestDB2(Parametri()), "error");
    ASSERT_EQ(registro.Testi().size(), 1u);
    // rfind from position 0 is a prefix test: context and error number are fixed, while the text
    // after them may differ by engine.
    EXPECT_EQ(registro.Testi()[0].rfind("testScrittura\r\n3146\r\n", 0), 0u) << registro.Testi()[0];
}

TEST_P(ScritturaDB2, UnoSchemaCheNonENomeSemplice) {
    CreaTabella(true);
    for (const std::string cattivo : {"main; DROP TABLE x", "1schema", "", "sch ema", "a.b"}) {
        // Emptied on each round, so the count of one below belongs to this name alone.
        registro.Azzera();
        auto p = Parametri();
        p.DB2Schema = cattivo;
        EXPECT_EQ(TestDB2(p), "error") << cattivo;
        ASSERT_EQ(registro.Testi().size(), 1u);
        EXPECT_EQ(registro.Testi()[0].rfind("testScrittura\r\n5\r\nSchema del database non valido", 0), 0u)
            << registro.Testi()[0];
    }
    // Row 100 still holds "prima", so none of the refused names led to a write.
    EXPECT_EQ(Tabella(), (std::vector<std::vector<std::string>>{{"7", "sette"}, {"100", "prima"}}));
}

INSTANTIATE_TEST_SUITE_P(Motori, ScritturaDB2, ::testing::Values(Motore::SQLite, Motore::PostgreSQL),
                         provadb::NomeParametro);

// A wrong password: one box, nothing to roll back, and the password nowhere in it.
TEST(ScritturaDB2Postgres, UnaPasswordSbagliataNonSiVede) {
    if (!provadb::Disponibile(Motore::PostgreSQL)) GTEST_SKIP();
    test::RegistroMessaggi registro;
    auto& a = provadb::Ambiente::Get();
    // The characters ; = } have a meaning in ODBC connection strings, so this value also exercises
    // their quoting.
    const std::string segreta = "Sbagliata;=}x";
    EXPECT_EQ(TestDB2({a.Dsn(Motore::PostgreSQL), a.Utente(Motore::PostgreSQL), segreta, "public"}), "error");
    ASSERT_EQ(registro.Testi().size(), 1u);
    EXPECT_EQ(registro.Testi()[0].rfind("testScrittura\r\n3146\r\n", 0), 0u) << registro.Testi()[0];
    EXPECT_EQ(registro.Testi()[0].find(segreta), std::string::npos) << registro.Testi()[0];
    // Looks for the part before the semicolon too, since a message cut there would pass the check
    // on the whole password.
    EXPECT_EQ(registro.Testi()[0].find("Sbagliata"), std::string::npos) << registro.Testi()[0];
}

}  // namespace
