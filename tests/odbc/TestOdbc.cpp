// The ODBC layer on both engines: parameters of every kind, bulk inserts, transactions,
// diagnostics, and the quoting of connection strings against a real server.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "odbc/Odbc.h"
#include "odbc/StringaConnessione.h"
#include "support/DatabaseDiProva.h"

namespace {

using provadb::Ambiente;
using provadb::Motore;
using provadb::Righe;
namespace fs = std::filesystem;

// The engine under test is the only parameter, read with GetParam(). The fixture keeps no state,
// so each test opens its own connection and creates the tables it needs.
class Odbc : public testing::TestWithParam<Motore> {};

// Mixes two-byte and three-byte UTF-8 characters with both quote marks, the separators of
// connection strings, braces and a tab. The space after \xBD also ends the hex escape: a hex digit
// placed right there would be read as part of it.
const std::string TestoUtf8 = "Caffè € \xEF\xBF\xBD l'\"uno\"; a=b {c} \t fine";

TEST_P(Odbc, ParametriDiOgniTipoETornanoUguali) {
    ZEFA_RICHIEDI_MOTORE(GetParam());
    auto c = Ambiente::Get().Connetti(GetParam());
    c->Esegui("CREATE TABLE prova (k SMALLINT NOT NULL, g BIGINT, s TEXT, n TEXT)");
    auto ins = c->Prepara("INSERT INTO prova (k, g, s, n) VALUES (?, ?, ?, ?)");
    // Parameters are numbered from 1 and the calls chain. The 64-bit value is the largest the type
    // can hold, so a detour through a narrower integer or a double would change it.
    ins.LegaIntero16(1, 100).LegaIntero64(2, 9223372036854775807LL).LegaTesto(3, TestoUtf8).LegaNullo(4);
    EXPECT_EQ(ins.Esegui(), 1);
    // The same prepared statement is bound again. Parameter 4 was NULL in the first run and is
    // text now, so the null mark must not outlive its run; parameter 3 is an empty text, which
    // must not turn into NULL.
    ins.LegaIntero16(1, -32768).LegaIntero64(2, -1).LegaTesto(3, "").LegaTesto(4, "x");
    EXPECT_EQ(ins.Esegui(), 1);

    auto q = c->Prepara("SELECT * FROM prova WHERE k = ?");
    q.LegaIntero16(1, 100);
    q.Esegui();
    ASSERT_TRUE(q.Avanza());
    // The column is created as k and asked for as "K", so the lookup by name ignores case. Lookup
    // by position counts from 1: position 2 is g.
    EXPECT_EQ(q.Testo("K"), "100");
    EXPECT_EQ(q.Testo(2), "9223372036854775807");
    EXPECT_EQ(q.Testo("s"), TestoUtf8);
    // Valore gives an optional, and NULL is the one without a value.
    EXPECT_FALSE(q.Valore("n").has_value());
    EXPECT_FALSE(q.Avanza());

    // The statement runs again with new values; the earlier cursor is closed on the way.
    q.LegaIntero16(1, -32768);
    q.Esegui();
    ASSERT_TRUE(q.Avanza());
    EXPECT_EQ(q.Testo(2), "-1");
    // Compared through Valore and not Testo, so that an empty text is told apart from NULL.
    EXPECT_EQ(q.Valore(3), std::optional<std::string>(""));
    EXPECT_EQ(q.Testo(4), "x");

    auto upd = c->Prepara("UPDATE prova SET s = ? WHERE k = ?");
    upd.LegaTesto(1, "FILEccccc").LegaIntero16(2, 100);
    EXPECT_EQ(upd.Esegui(), 1);
    // Only parameter 2 is bound again; parameter 1 keeps its earlier text. No row has k = 7, and
    // an update that touches nothing reports 0 and is not an error.
    upd.LegaIntero16(2, 7);
    EXPECT_EQ(upd.Esegui(), 0);
    // q is still on the row it fetched, so what makes this call throw is the unknown column name.
    EXPECT_THROW(q.Valore("inesistente"), odbc::Errore);
}

TEST_P(Odbc, UnValoreLungoTornaIntero) {
    ZEFA_RICHIEDI_MOTORE(GetParam());
    auto c = Ambiente::Get().Connetti(GetParam());
    c->Esegui("CREATE TABLE prova (s TEXT)");
    std::string lungo;
    // The pieces are numbered, so a chunk lost, repeated or swapped while the value is read in
    // parts would show. The loop stops at the first size of at least 100000 bytes: 7778 pieces,
    // 100004 bytes. The two-byte "è" in each piece also lets a read boundary fall inside a
    // character.
    for (int i = 0; lungo.size() < 100000; ++i) lungo += "riga " + std::to_string(i) + " è;";
    c->Prepara("INSERT INTO prova (s) VALUES (?)").LegaTesto(1, lungo).Esegui();
    EXPECT_EQ(Righe(*c, "SELECT s FROM prova"), (std::vector<std::vector<std::string>>{{lungo}}));
}

TEST_P(Odbc, InserimentoMassivoALottiConTestiCheSiAllunganoENulli) {
    ZEFA_RICHIEDI_MOTORE(GetParam());
    auto c = Ambiente::Get().Connetti(GetParam());
    c->Esegui("CREATE TABLE prova (k BIGINT PRIMARY KEY, s TEXT, n BIGINT)");
    using T = odbc::InserimentoMassivo::Tipo;
    odbc::Transazione t(*c);
    // Small buffers, so that the 50 kB value shrinks the batch while rows are waiting.
    odbc::InserimentoMassivo ins(*c, "INSERT INTO prova (k, s, n) VALUES (?, ?, ?)",
                                 {T::Intero64, T::Testo, T::Intero64}, 100, 256 * 1024);
    // The text depends on i alone, so the same function feeds the insert and checks the result.
    // Lengths climb and fall back: row 69 has 72 bytes, row 70 is just "v70", and row 1234 jumps
    // to 50002 bytes.
    auto testo = [](int i) {
        if (i == 1234) return std::string(50000, 'x') + "è";
        return "v" + std::string(static_cast<std::size_t>(i % 70), 'a') + std::to_string(i);
    };
    // Columns are numbered from 0 here, unlike the parameters of a prepared statement. Column 0 is
    // an integer and column 1 a text, so both calls have the wrong type; column 3 is one past the
    // last. The rejected calls must leave nothing behind, which the final count of 2500 and the
    // comparison of the rows confirm.
    EXPECT_THROW(ins.Testo(0, "non un numero"), odbc::Errore);
    EXPECT_THROW(ins.Intero(1, 5), odbc::Errore);
    EXPECT_THROW(ins.Nullo(3), std::out_of_range);
    for (int i = 0; i < 2500; ++i) {
        ins.Intero(0, i);
        ins.Testo(1, testo(i));
        // Rows 0, 3, 6 and so on get NULL, so nulls and numbers alternate within the same batch.
        if (i % 3 == 0)
            ins.Nullo(2);
        else
            ins.Intero(2, -i);
        // Fine closes the row; the setters before it only fill the columns of the current one.
        ins.Fine();
    }
    // Svuota must come before Conferma: rows still waiting in an unfilled batch have to reach the
    // table while the transaction is open, or the commit would not include them.
    ins.Svuota();
    t.Conferma();
    EXPECT_EQ(ins.RigheInserite(), 2500);
    // The order by key makes the position in the result equal to i, on which the comparison below
    // relies.
    const auto righe = Righe(*c, "SELECT k, s, n FROM prova ORDER BY k");
    ASSERT_EQ(righe.size(), 2500u);
    for (int i = 0; i < 2500; ++i) {
        const auto& r = righe[static_cast<std::size_t>(i)];
        // ASSERT stops at the first wrong row, where EXPECT could print thousands of failures for
        // a single shift.
        ASSERT_EQ(r[0], std::to_string(i));
        ASSERT_EQ(r[1], testo(i)) << i;
        // Righe renders a NULL as "<NULL>". Row 1 expects "-1", row 3 expects "<NULL>".
        ASSERT_EQ(r[2], i % 3 == 0 ? "<NULL>" : std::to_string(-i)) << i;
    }
}

// Texts that mean something to a list syntax or to SQL come back byte for byte, the empty
// text stays empty and distinct from NULL, and decimals stay exact: over full and partial
// batches, a value set twice in a row counting once.
TEST_P(Odbc, InserimentoMassivoDiTestiScomodiEDecimali) {
    ZEFA_RICHIEDI_MOTORE(GetParam());
    auto c = Ambiente::Get().Connetti(GetParam());
    c->Esegui("CREATE TABLE prova (k BIGINT PRIMARY KEY, s TEXT, d NUMERIC(15,2))");
    using T = odbc::InserimentoMassivo::Tipo;
    // The position in the list is the key of the row. std::nullopt is the real NULL, beside the
    // texts "NULL", "null" and "\\N", which must stay texts. The run of 3000 backslashes would
    // double in length under any escaping that doubles them.
    const std::vector<std::optional<std::string>> testi = {"",
                                                           " ",
                                                           "NULL",
                                                           "null",
                                                           "\"",
                                                           "\\",
                                                           "\\\"",
                                                           "\"\\",
                                                           "{",
                                                           "}",
                                                           "{}",
                                                           "{a,b}",
                                                           "{\"x\"}",
                                                           ",",
                                                           "a,b",
                                                           "'",
                                                           "''",
                                                           "';DROP TABLE prova;--",
                                                           "Caffè €",
                                                           "  davanti",
                                                           "dietro  ",
                                                           "\t\n\r",
                                                           "ARRAY[1]",
                                                           "\\N",
                                                           "$1",
                                                           "?",
                                                           "(1,2)",
                                                           "[1:2]={3,4}",
                                                           TestoUtf8,
                                                           std::nullopt,
                                                           std::string(3000, '\\'),
                                                           "fine"};
    // Each pair holds the text to insert and the same amount times 100, as the query returns it:
    // "-1500.50" comes back as "-150050".
    const std::vector<std::pair<std::string, std::string>> decimali = {
        {"0.00", "0"}, {"-1500.50", "-150050"}, {"12345678.91", "1234567891"}, {"-0.01", "-1"}, {"7.00", "700"}};
    odbc::Transazione t(*c);
    // With 7 rows to a batch, the 32 texts make four full batches and a last one of 4 rows, which
    // leaves only with Svuota.
    odbc::InserimentoMassivo ins(*c, "INSERT INTO prova (k, s, d) VALUES (?, ?, ?)",
                                 {T::Intero64, T::Testo, T::Decimale}, 7);
    for (std::size_t i = 0; i < testi.size(); ++i) {
        ins.Intero(0, static_cast<std::int64_t>(i));
        // A first value is set in every row and then replaced by the real text or by NULL. The
        // last call has to win, and the row must still count one value for this column.
        ins.Testo(1, "da sostituire");
        if (testi[i])
            ins.Testo(1, *testi[i]);
        else
            ins.Nullo(1);
        // Rows 3, 7, 11 and so on never set column 2. They must read back as NULL and not as the
        // decimal of an earlier row.
        if (i % 4 != 3) ins.Testo(2, decimali[i % decimali.size()].first);
        ins.Fine();
    }
    ins.Svuota();
    t.Conferma();
    EXPECT_EQ(ins.RigheInserite(), static_cast<long long>(testi.size()));
    // Multiplying by 100 and rounding before the cast gives both engines the same integer text.
    // SQLite can hold such a number as floating point, and a cast alone would cut a result that
    // falls just below the integer.
    const auto righe = Righe(*c, "SELECT k, s, CAST(ROUND(d * 100) AS BIGINT), s IS NULL FROM prova ORDER BY k");
    ASSERT_EQ(righe.size(), testi.size());
    for (std::size_t i = 0; i < testi.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& r = righe[i];
        EXPECT_EQ(r[0], std::to_string(i));
        if (testi[i]) {
            EXPECT_EQ(r[1], *testi[i]);
        }
        // This column is what separates a real NULL from a text that merely looks like one.
        EXPECT_EQ(r[3], testi[i] ? "0" : "1") << r[1];
        EXPECT_EQ(r[2], i % 4 != 3 ? decimali[i % decimali.size()].second : "<NULL>");
    }
}

// Attendi: the rows of the batches already sent are in the table, for a statement of the
// same connection to see; the rows of the batch being filled are not sent.
TEST_P(Odbc, InserimentoMassivoAttendiLeRigheGiaInviate) {
    ZEFA_RICHIEDI_MOTORE(GetParam());
    auto c = Ambiente::Get().Connetti(GetParam());
    c->Esegui("CREATE TABLE prova (k BIGINT PRIMARY KEY, s TEXT)");
    using T = odbc::InserimentoMassivo::Tipo;
    odbc::Transazione t(*c);
    // A batch holds 500 rows, and the counts in the loop are built on that number: changing one
    // means changing the others.
    odbc::InserimentoMassivo ins(*c, "INSERT INTO prova (k, s) VALUES (?, ?)", {T::Intero64, T::Testo}, 500);
    // Each round sends two full batches. In round 1, keys 1000 to 1499 fill the first and key 1999
    // opens the second, so the count is 500. Then key 1998 and keys 1500 to 1997 complete the
    // second, and the count is 1000. No key repeats, within a round or between rounds.
    for (int giro = 1; giro <= 3; ++giro) {
        for (int i = 0; i < 500; ++i) {
            ins.Intero(0, giro * 1000 + i);
            ins.Testo(1, std::string(200, 'x'));
            ins.Fine();
        }
        ins.Intero(0, giro * 1000 + 999);
        ins.Fine();
        ins.Attendi();
        // The count runs on the connection that is inserting. The transaction is still open, so
        // another connection would not see these rows.
        EXPECT_EQ(Righe(*c, "SELECT COUNT(*) FROM prova"),
                  (std::vector<std::vector<std::string>>{{std::to_string((giro - 1) * 1000 + 500)}}));
        // The lone row waits with the next batch.
        ins.Intero(0, giro * 1000 + 998);
        ins.Fine();
        // 498 rows and the two already waiting make exactly 500.
        for (int i = 0; i < 498; ++i) {
            ins.Intero(0, giro * 1000 + 500 + i);
            ins.Fine();
        }
        ins.Attendi();
        EXPECT_EQ(Righe(*c, "SELECT COUNT(*) FROM prova"),
                  (std::vector<std::vector<std::string>>{{std::to_string(giro * 1000)}}));
    }
    // The last round ended on a full batch, so nothing is waiting here and the total must stay
    // 3000.
    ins.Svuota();
    t.Conferma();
    EXPECT_EQ(ins.RigheInserite(), 3000);
}

TEST_P(Odbc, UnaRigaRifiutataInUnLottoEUnErrore) {
    ZEFA_RICHIEDI_MOTORE(GetParam());
    using T = odbc::InserimentoMassivo::Tipo;
    // In the first case the duplicate 2 sits inside a full batch of 4. In the second it is in a
    // batch of 10 that never fills and leaves with Svuota. In the third the batches are 1-2-3,
    // 4-5-6 and the partial 7-5, so the last 5 collides with a row sent earlier.
    struct Caso {
        std::size_t righePerLotto;
        std::vector<int> chiavi;
    };
    // A full batch (one statement of many tuples) and a partial one (a parameter array).
    for (const Caso& caso : {Caso{4, {1, 2, 3, 2}}, Caso{10, {1, 2, 3, 2, 5}}, Caso{3, {1, 2, 3, 4, 5, 6, 7, 5}}}) {
        SCOPED_TRACE(caso.righePerLotto);
        // Each case creates the table prova again, so the database is reset first, before the
        // connection is opened.
        provadb::Ambiente::Get().Azzera(GetParam());
        auto c = Ambiente::Get().Connetti(GetParam());
        c->Esegui("CREATE TABLE prova (k BIGINT PRIMARY KEY)");
        odbc::Transazione t(*c);
        odbc::InserimentoMassivo ins(*c, "INSERT INTO prova (k) VALUES (?)", {T::Intero64}, caso.righePerLotto);
        try {
            // The rejection may surface while rows are being added or only at Svuota, so both
            // stand inside the try. The transaction is never confirmed.
            for (int k : caso.chiavi) {
                ins.Intero(0, k);
                ins.Fine();
            }
            ins.Svuota();
            ADD_FAILURE() << "nessun errore";
        } catch (const odbc::Errore& e) {
            // PostgreSQL names the constraint class (23505); the SQLite driver says HY000.
            EXPECT_EQ(std::string(e.what()).rfind("Inserimento delle righe non riuscito", 0), 0u) << e.what();
            EXPECT_NE(std::string(e.what()).find("SQLSTATE"), std::string::npos) << e.what();
        }
    }
}

// Rows that replace the rows of their key, and keys whose rows go, a batch at a time: over
// one batch, several full ones and a partial one (SQLite: more than a thousand keys in one
// statement), with keys of texts that mean something to a list syntax or to SQL. A table
// of rows found by part of the key (the lines of an event) goes with them; rows of other
// keys stay.
TEST_P(Odbc, SostituzioniECancellazioniPerChiaveALotti) {
    ZEFA_RICHIEDI_MOTORE(GetParam());
    using T = odbc::InserimentoMassivo::Tipo;
    const std::vector<std::string> testi = {"",  "NULL", "\"", "\\",    "{a,b}",  "Caffè €",
                                            "'", "a b",  ",",  "(1,2)", TestoUtf8};
    // Key k, testi[k % n]; an existing key has k below 3000, and the even ones another row of
    // the same k.
    const auto testo = [&](int k) { return testi[static_cast<std::size_t>(k) % testi.size()]; };
    using Chiave = std::pair<std::string, std::string>;  // k, s as the database gives them
    using Modello = std::map<Chiave, std::string>;
    struct Caso {
        std::size_t righePerLotto;
        int prima, righe;  // the keys given: k from prima, righe of them (some beyond 3000)
    };
    for (const Caso caso : {Caso{1, 2995, 9}, Caso{7, 10, 40}, Caso{3000, 500, 5000}}) {
        for (const bool sostituisci : {true, false}) {
            SCOPED_TRACE(std::to_string(caso.righePerLotto) + (sostituisci ? " sostituzione" : " cancellazione"));
            provadb::Ambiente::Get().Azzera(GetParam());
            auto c = Ambiente::Get().Connetti(GetParam());
            c->Esegui("CREATE TABLE prova (k BIGINT NOT NULL, s TEXT NOT NULL, v TEXT, PRIMARY KEY (k, s))");
            c->Esegui(
                "CREATE TABLE figlie (k BIGINT NOT NULL, s TEXT NOT NULL, n BIGINT NOT NULL, PRIMARY KEY (k, s, n))");
            Modello prova, figlie;
            {
                odbc::Transazione t(*c);
                odbc::InserimentoMassivo p(*c, "INSERT INTO prova (k, s, v) VALUES (?, ?, ?)",
                                           {T::Intero64, T::Testo, T::Testo}, 3000);
                odbc::InserimentoMassivo f(*c, "INSERT INTO figlie (k, s, n) VALUES (?, ?, ?)",
                                           {T::Intero64, T::Testo, T::Intero64}, 3000);
                for (int k = 0; k < 3000; ++k) {
                    for (const std::string& s : k % 2 ? std::vector{testo(k)} : std::vector{testo(k), testo(k) + "x"}) {
                        p.Intero(0, k);
                        p.Testo(1, s);
                        p.Testo(2, "vecchio");
                        p.Fine();
                        prova[{std::to_string(k), s}] = "vecchio";
                        for (int n = 1; n <= 2; ++n) {
                            f.Intero(0, k);
                            f.Testo(1, s);
                            f.Intero(2, n);
                            f.Fine();
                            figlie[{std::to_string(k), s + "|" + std::to_string(n)}] = "";
                        }
                    }
                }
                p.Svuota();
                f.Svuota();
                t.Conferma();
            }
            const std::vector<odbc::RighePerChiave> tabelle = {{"figlie", {{"k", 0}, {"s", 1}}},
                                                               {"prova", {{"k", 0}, {"s", 1}}}};
            long long attese[2] = {0, 0};
            for (int k = caso.prima; k < caso.prima + caso.righe; ++k) {
                const std::string s = testo(k);
                attese[1] += static_cast<long long>(prova.erase({std::to_string(k), s}));
                for (int n = 1; n <= 2; ++n)
                    attese[0] += static_cast<long long>(figlie.erase({std::to_string(k), s + "|" + std::to_string(n)}));
                if (sostituisci) prova[{std::to_string(k), s}] = "nuovo " + std::to_string(k);
            }
            long long cancellate[2] = {0, 0};
            {
                odbc::Transazione t(*c);
                if (sostituisci) {
                    odbc::InserimentoMassivo ins(*c, "INSERT INTO prova (k, s, v) VALUES (?, ?, ?)",
                                                 {T::Intero64, T::Testo, T::Testo}, caso.righePerLotto,
                                                 odbc::ByteMassimiLotto, tabelle);
                    for (int k = caso.prima; k < caso.prima + caso.righe; ++k) {
                        ins.Intero(0, k);
                        ins.Testo(1, testo(k));
                        ins.Testo(2, "nuovo " + std::to_string(k));
                        ins.Fine();
                    }
                    ins.Svuota();
                    EXPECT_EQ(ins.RigheInserite(), caso.righe);
                    for (std::size_t i = 0; i < 2; ++i) cancellate[i] = ins.RigheSostituite(i);
                } else {
                    odbc::CancellazioneMassiva canc(*c, {T::Intero64, T::Testo}, tabelle, caso.righePerLotto);
                    for (int k = caso.prima; k < caso.prima + caso.righe; ++k) {
                        canc.Intero(0, k);
                        canc.Testo(1, testo(k));
                        canc.Fine();
                    }
                    canc.Svuota();
                    for (std::size_t i = 0; i < 2; ++i) cancellate[i] = canc.Cancellate(i);
                }
                t.Conferma();
            }
            EXPECT_EQ(cancellate[0], attese[0]);
            EXPECT_EQ(cancellate[1], attese[1]);
            Modello trovate;
            for (const auto& r : Righe(*c, "SELECT k, s, v FROM prova")) trovate[{r[0], r[1]}] = r[2];
            EXPECT_TRUE(trovate == prova) << trovate.size() << " righe, attese " << prova.size();
            trovate.clear();
            for (const auto& r : Righe(*c, "SELECT k, s, n FROM figlie")) trovate[{r[0], r[1] + "|" + r[2]}] = "";
            EXPECT_TRUE(trovate == figlie) << trovate.size() << " righe, attese " << figlie.size();
        }
    }
}

// A key given again in a later batch replaces the row of the earlier one, which is then in
// the table; twice in one batch it is refused by the table's key, as without replacements.
TEST_P(Odbc, UnaChiaveRipetutaSostituisceNeiLottiSeguentiENelloStesso) {
    ZEFA_RICHIEDI_MOTORE(GetParam());
    using T = odbc::InserimentoMassivo::Tipo;
    struct Caso {
        std::vector<int> chiavi;  // batches of 3 rows; the value of each row is its position
        std::optional<std::vector<std::vector<std::string>>> attese;  // nullopt: refused
    };
    const std::vector<Caso> casi = {
        {{1, 2, 3, 1, 4, 2, 1}, std::vector<std::vector<std::string>>{{"1", "6"}, {"2", "5"}, {"3", "2"}, {"4", "4"}}},
        {{1, 2, 1}, std::nullopt},
        {{1, 2, 3, 4, 5, 4}, std::nullopt},
    };
    for (const Caso& caso : casi) {
        provadb::Ambiente::Get().Azzera(GetParam());
        auto c = Ambiente::Get().Connetti(GetParam());
        c->Esegui("CREATE TABLE prova (k BIGINT PRIMARY KEY, v BIGINT)");
        odbc::Transazione t(*c);
        try {
            odbc::InserimentoMassivo ins(*c, "INSERT INTO prova (k, v) VALUES (?, ?)", {T::Intero64, T::Intero64}, 3,
                                         odbc::ByteMassimiLotto, {{"prova", {{"k", 0}}}});
            for (std::size_t i = 0; i < caso.chiavi.size(); ++i) {
                ins.Intero(0, caso.chiavi[i]);
                ins.Intero(1, static_cast<std::int64_t>(i));
                ins.Fine();
            }
            ins.Svuota();
            t.Conferma();
            ASSERT_TRUE(caso.attese.has_value()) << "nessun errore";
            EXPECT_EQ(Righe(*c, "SELECT k, v FROM prova ORDER BY k"), *caso.attese);
        } catch (const odbc::Errore& e) {
            EXPECT_FALSE(caso.attese.has_value()) << e.what();
            EXPECT_EQ(std::string(e.what()).rfind("Inserimento delle righe non riuscito", 0), 0u) << e.what();
        }
    }
}

TEST_P(Odbc, UnaTransazioneNonConfermataTornaIndietro) {
    ZEFA_RICHIEDI_MOTORE(GetParam());
    auto c = Ambiente::Get().Connetti(GetParam());
    c->Esegui("CREATE TABLE ERRORE (ERROREKEY SMALLINT PRIMARY KEY, FILEXML TEXT)");
    c->Esegui("INSERT INTO ERRORE (ERROREKEY, FILEXML) VALUES (100, 'prima')");
    // Opens a new connection at every call, so it sees only what has been committed and not the
    // pending changes of c.
    auto leggi = [&] { return Righe(*Ambiente::Get().Connetti(GetParam()), "SELECT FILEXML FROM ERRORE"); };
    {
        odbc::Transazione t(*c);
        auto q = c->Prepara("SELECT * FROM ERRORE WHERE ERROREKEY=?");
        q.LegaIntero16(1, 100);
        q.Esegui();
        ASSERT_TRUE(q.Avanza());
        q.ChiudiCursore();
        c->Prepara("UPDATE ERRORE SET FILEXML = ? WHERE ERROREKEY = ?")
            .LegaTesto(1, "FILEccccc")
            .LegaIntero16(2, 100)
            .Esegui();
        // No commit: the guard rolls back.
    }
    // The guard gives auto-commit back even when it leaves by rolling back.
    EXPECT_TRUE(c->AutoCommitAttivo());
    EXPECT_EQ(leggi(), (std::vector<std::vector<std::string>>{{"prima"}}));
    {
        odbc::Transazione t(*c);
        c->Prepara("UPDATE ERRORE SET FILEXML = ? WHERE ERROREKEY = ?")
            .LegaTesto(1, "FILEccccc")
            .LegaIntero16(2, 100)
            .Esegui();
        // After Conferma the end of the scope must no longer undo anything, which the read below
        // verifies.
        t.Conferma();
    }
    EXPECT_EQ(leggi(), (std::vector<std::vector<std::string>>{{"FILEccccc"}}));
    // A connection closed with its transaction open rolls back too.
    c->AutoCommit(false);
    // Here auto-commit was switched off by hand, with no guard to roll back: only closing the
    // connection can end the transaction.
    c->Esegui("UPDATE ERRORE SET FILEXML = 'dopo'");
    c.reset();
    EXPECT_EQ(leggi(), (std::vector<std::vector<std::string>>{{"FILEccccc"}}));
}

TEST_P(Odbc, GliErroriSonoInItaliano) {
    ZEFA_RICHIEDI_MOTORE(GetParam());
    auto c = Ambiente::Get().Connetti(GetParam());
    struct Caso {
        const char* sql;
        const char* atteso;
    };
    // One statement is well formed but names a missing table, the other is a syntax error. Both
    // must come out with the same Italian opening, whatever text the driver adds after it.
    for (const Caso& caso :
         {Caso{"SELECT * FROM tabella_che_non_esiste", "Esecuzione dell'istruzione SQL non riuscita: "},
          Caso{"SELEC 1", "Esecuzione dell'istruzione SQL non riuscita: "}}) {
        try {
            c->Esegui(caso.sql);
            ADD_FAILURE() << caso.sql;
        } catch (const odbc::Errore& e) {
            const std::string t = e.what();
            // rfind with position 0 can match only at the start, so a result of 0 means "begins
            // with".
            EXPECT_EQ(t.rfind(caso.atteso, 0), 0u) << t;
            EXPECT_NE(t.find("SQLSTATE"), std::string::npos) << t;
            EXPECT_FALSE(e.StatoSql().empty());
        }
    }
}

// Every TEST_P of the suite runs once for each engine listed here, and NomeParametro supplies the
// engine's part of the test name.
INSTANTIATE_TEST_SUITE_P(Motori, Odbc, testing::Values(Motore::SQLite, Motore::PostgreSQL), provadb::NomeParametro);

// As the drivers read them (see StringaConnessione.cpp): braces only where the grammar needs
// them, a password always in braces.
TEST(StringaConnessione, QuotaOgniValoreComeLoLegganoIDriver) {
    struct Caso {
        std::string valore, atteso;
    };
    // A semicolon, an opening brace at the start, or white space at either end calls for braces;
    // an equals sign, an inner space or a closing brace alone does not. Inside braces each closing
    // brace is doubled: "x;PWD=y}" becomes "{x;PWD=y}}}", two for the one in the value and one
    // that closes.
    const std::vector<Caso> casi = {
        {"semplice", "semplice"},
        {"", ""},
        {"a;b", "{a;b}"},
        {"a=b", "a=b"},
        {"a}b", "a}b"},
        {"{a", "{{a}"},
        {"a b", "a b"},
        {" a", "{ a}"},
        {"a\t", "{a\t}"},
        {"x;PWD=y}", "{x;PWD=y}}}"},
        {"}}", "}}"},
        {"a+b%41", "a+b%41"},
    };
    for (const auto& c : casi) EXPECT_EQ(odbc::ValoreQuotato(c.valore), c.atteso) << c.valore;
    // The empty password is the exception: it gets no braces.
    EXPECT_EQ(odbc::PasswordQuotata(""), "");
    EXPECT_EQ(odbc::PasswordQuotata("a+b%41"), "{a+b%41}");
    EXPECT_EQ(odbc::PasswordQuotata("x}"), "{x}}}");
    // Attributes keep the order given and are joined by semicolons, with none at the end. PWD is
    // recognised in any case, so "pwd" below gets its braces too.
    EXPECT_EQ(odbc::StringaConnessione({{"DSN", "replica"}, {"UID", "io=me"}, {"PWD", "a;b"}}),
              "DSN=replica;UID=io=me;PWD={a;b}");
    EXPECT_EQ(odbc::StringaConnessione({{"DSN", "replica"}, {"pwd", "semplice"}}), "DSN=replica;pwd={semplice}");
}

// The password is masked where it stands (a PWD attribute, quoted or not, the value after
// -DB2PASS), and no other character of a message changes.
TEST(Segreti, LaPasswordSiMascheraDoveStaESoloLi) {
    struct Caso {
        const char* password;
        const char* testo;
        const char* atteso;
    };
    // The one-letter password "x" also appears as a table prefix and as the user, and both must
    // survive. The mask is eight asterisks whatever the length, and it takes the place of the
    // braces as well: "{pa;ss}}}" is the braced form of "pa;ss}" and disappears whole.
    const Caso casi[] = {
        {"x", "no such table: x.ERRORE", "no such table: x.ERRORE"},
        {"x", "DSN=r;UID=x;PWD=x;", "DSN=r;UID=x;PWD=********;"},
        {"x", "-DB2SOURCE r -DB2USER x -DB2PASS x", "-DB2SOURCE r -DB2USER x -DB2PASS ********"},
        {"xy", "xyz PWD={xy} pwd=xy", "xyz PWD=******** pwd=********"},
        {"segreta lunga", "Password=segreta lunga;Server=s", "Password=********;Server=s"},
        {"pa;ss}", "PWD={pa;ss}}}; e poi", "PWD=********; e poi"},
        {"pa}ss", "PWD={pa}}ss} e PWD=pa}ss", "PWD=******** e PWD=********"},
        {"x", "PWD=y;", "PWD=y;"},  // not this password
    };
    for (const auto& caso : casi) {
        // A new Segreti for each case, so that a password from an earlier case cannot mask text in
        // a later one.
        odbc::Segreti s;
        s.Aggiungi(caso.password);
        EXPECT_EQ(s.Maschera(caso.testo), caso.atteso) << caso.password << " in " << caso.testo;
    }
}

class OdbcPostgres : public testing::Test {
protected:
    // The engine is required here, once for all the tests of this fixture, so their bodies do not
    // ask for it again.
    void SetUp() override { ZEFA_RICHIEDI_MOTORE(Motore::PostgreSQL); }
};

// Passwords that break an unquoted connection string, against a real server: each one
// connects as its own user and no part of it becomes an attribute.
TEST_F(OdbcPostgres, PasswordConCaratteriSpecialiSiConnettonoESoloCosi) {
    auto& a = Ambiente::Get();
    for (const char* password :
         {"a;b=c}d{e", "x;DATABASE=postgres", "}}; =;{", " spazi ai lati ", "o'apice", "a+b%41", "{graffa"}) {
        const std::string utente = a.CreaUtente(password);
        odbc::Segreti s;
        s.Aggiungi(password);
        odbc::Connessione c(a.Server().Stringa(a.DatabasePg(), utente, password), s);
        // current_user shows that the login is the intended one, and current_database that a
        // password such as "x;DATABASE=postgres" did not choose the database.
        EXPECT_EQ(Righe(c, "SELECT current_user, current_database()"),
                  (std::vector<std::vector<std::string>>{{utente, a.DatabasePg()}}))
            << password;
        // Through the data source as well, the way the loader connects.
        auto d = odbc::Connessione::ApriDsn(a.Dsn(Motore::PostgreSQL), utente, password);
        EXPECT_EQ(Righe(*d, "SELECT current_user")[0][0], utente);
    }
}

// A role of the server with a name of one's choice and a password, dropped at the end.
class Ruolo {
public:
    // CREATE ROLE and GRANT take no bound parameters in PostgreSQL, so name and password are
    // written into the statement and must pass through the quoting functions below.
    Ruolo(std::string nome, const std::string& password) : nome_(std::move(nome)) {
        auto& a = Ambiente::Get();
        auto c = a.Server().Amministratore();
        c->Esegui("CREATE ROLE " + Identificatore(nome_) + " LOGIN PASSWORD " + Letterale(password));
        c->Esegui("GRANT ALL ON DATABASE " + a.DatabasePg() + " TO " + Identificatore(nome_));
    }
    // The privileges go first, because PostgreSQL refuses to drop a role that still holds some.
    // Errors are swallowed: an exception leaving a destructor would end the whole test program.
    ~Ruolo() {
        try {
            auto c = Ambiente::Get().Server().Amministratore();
            c->Esegui("REVOKE ALL ON DATABASE " + Ambiente::Get().DatabasePg() + " FROM " + Identificatore(nome_));
            c->Esegui("DROP ROLE IF EXISTS " + Identificatore(nome_));
        } catch (...) {
        }
    }
    // The object owns the role on the server; a copy would drop it a second time, or while the
    // other still needs it.
    Ruolo(const Ruolo&) = delete;
    Ruolo& operator=(const Ruolo&) = delete;
    const std::string& Nome() const { return nome_; }

    static std::string Identificatore(const std::string& s) { return Quota(s, '"'); }
    static std::string Letterale(const std::string& s) { return Quota(s, '\''); }

private:
    // Wraps the text in q and doubles each q inside it. With a single quote, o'apice becomes
    // 'o''apice'; the other characters pass unchanged.
    static std::string Quota(const std::string& s, char q) {
        std::string r(1, q);
        for (char ch : s) {
            r += ch;
            if (ch == q) r += q;
        }
        return r + q;
    }
    std::string nome_;
};

// User names that an ODBC connection string cannot carry to psqlODBC (it keeps the braces
// of a braced UID, and a ";" needs braces) log in through the data source, where user and
// password are separate arguments; and none of them reaches another attribute.
TEST_F(OdbcPostgres, UtentiConCaratteriSpecialiSiConnettonoAttraversoLaSorgenteDati) {
    auto& a = Ambiente::Get();
    struct Caso {
        std::string nome, password;
    };
    const std::string n = provadb::Casuale(6);
    for (const Caso& caso :
         {Caso{"zefa;u=" + n + "}x", "p;w=d}1{"}, Caso{"{zefa_g" + n + "}", "{pw}"}, Caso{"zefa u}}" + n, "a+b%41 "},
          Caso{"zefa;DATABASE=postgres" + n, "x;DATABASE=postgres"}}) {
        SCOPED_TRACE(caso.nome);
        // Declared before the connection, so at the end of each turn the connection closes first
        // and the role is dropped after it.
        Ruolo ruolo(caso.nome, caso.password);
        auto c = odbc::Connessione::ApriDsn(a.Dsn(Motore::PostgreSQL), ruolo.Nome(), caso.password);
        // The last case carries "DATABASE=postgres" in both user and password, so the database is
        // checked along with the user.
        EXPECT_EQ(Righe(*c, "SELECT current_user, current_database()"),
                  (std::vector<std::vector<std::string>>{{ruolo.Nome(), a.DatabasePg()}}));
        // The wrong password is refused and not shown.
        try {
            odbc::Connessione::ApriDsn(a.Dsn(Motore::PostgreSQL), ruolo.Nome(), caso.password + "x");
            ADD_FAILURE() << "connesso con la password sbagliata";
        } catch (const odbc::Errore& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Connessione al database non riuscita: ", 0), 0u) << e.what();
            EXPECT_EQ(std::string(e.what()).find(caso.password + "x"), std::string::npos) << e.what();
        }
    }
}

TEST_F(OdbcPostgres, PasswordErrataErroreItalianoSenzaPassword) {
    auto& a = Ambiente::Get();
    const std::string giusta = "Giusta;=}1";
    const std::string utente = a.CreaUtente(giusta);
    // The first wrong password has characters that need braces, the second has none. Both begin
    // with "Sbagliata", so the search below also catches a password that was cut at the semicolon.
    for (const char* errata : {"Sbagliata;=}2", "Sbagliata2"}) {
        try {
            odbc::Connessione::ApriDsn(a.Dsn(Motore::PostgreSQL), utente, errata);
            ADD_FAILURE() << "connesso";
        } catch (const odbc::Errore& e) {
            const std::string t = e.what();
            EXPECT_EQ(t.rfind("Connessione al database non riuscita: ", 0), 0u) << t;
            EXPECT_EQ(t.find("Sbagliata"), std::string::npos) << t;
            EXPECT_NE(t.find("SQLSTATE"), std::string::npos) << t;
        }
    }
}

// The SQLite driver reads no braces: through a connection string, a user or a password with
// ";Database=" opened another file. Through the data source they are only user and password.
TEST(OdbcSqlite, UtenteEPasswordNonScelgonoUnAltroFile) {
    auto& a = Ambiente::Get();
    a.Azzera(Motore::SQLite);
    // One file is named in the user and the other in the password, so a failure shows which of the
    // two leaked into the attributes.
    const fs::path altro = a.Cartella() / "altro.sqlite";
    const fs::path terzo = a.Cartella() / "terzo.sqlite";
    {
        auto c = odbc::Connessione::ApriDsn(a.Dsn(Motore::SQLite), "x;Database=" + altro.string(),
                                            "y;Database=" + terzo.string());
        // SQLite creates its file only when something is written. Without this table, the absence
        // of the other two files would prove nothing.
        c->Esegui("CREATE TABLE prova (k BIGINT)");
    }
    EXPECT_TRUE(fs::exists(a.FileSqlite()));
    EXPECT_FALSE(fs::exists(altro));
    EXPECT_FALSE(fs::exists(terzo));
    a.Azzera(Motore::SQLite);
}

TEST(OdbcConnessione, SorgenteInesistenteOServerSpento) {
    struct Caso {
        std::string dsn, atteso;
    };
    // Called for its effect alone, since the result is not used: the environment is in place
    // before the sources below are looked up.
    Ambiente::Get();
    // A source that does not exist has a message of its own; the other two fail with the general
    // connection message.
    for (const Caso& c : {Caso{"zefa_nessuna_sorgente", "sorgente dati non trovata"},
                          Caso{"zefa_pg_spento", "Connessione al database non riuscita"},
                          Caso{"zefa_sqlite_assente", "Connessione al database non riuscita"}}) {
        try {
            odbc::Connessione::ApriDsn(c.dsn, "utente", "Segreta;1");
            ADD_FAILURE() << c.dsn;
        } catch (const odbc::Errore& e) {
            const std::string t = e.what();
            EXPECT_NE(t.find(c.atteso), std::string::npos) << t;
            // The part before the semicolon is searched for, so a password shown only in part is
            // found as well.
            EXPECT_EQ(t.find("Segreta"), std::string::npos) << t;
        }
    }
}

}  // namespace
