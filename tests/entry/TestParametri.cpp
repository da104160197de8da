// Reading the parameter string: options, values, warnings and their order.
#include <gtest/gtest.h>

#include <common/Errori.h>
#include <entry/Parametri.h>
#include <common/Sessione.h>
#include "support/RegistroMessaggi.h"

using namespace zefa;

namespace {

// These texts are compared whole, so any change of wording in the reader must be repeated here.
const std::string AvvisoAzienda = "Manca il Codice Azienda, es: '-D 504'";
const std::string AvvisoHost = "Manca l' HostIP, es: '-H 192.168.1.10'";
const std::string AvvisoTipo = "Manca il TipoGestione, es: '/I' o '/M'";
const std::string AvvisoSerie = "Manca la Serie, es: -S G1";
const std::string AvvisoNumero = "Manca il Numero, es: -N 40001";
const std::string AvvisoEsercizio = "Manca l'Esercizio, es: -E 051";
// One message covers all three parameters, whichever is absent; the trailing space is part of the
// text.
const std::string AvvisoDB2 = "Mancano i parametri per DB2: -DB2SOURCE, -DB2USER, -DB2PASS ";
const std::string DB2 = " -DB2SOURCE ds -DB2USER utente -DB2PASS segreto";

// LeggiParametri writes into the shared session, so each test starts from an empty one.
class Parametri : public ::testing::Test {
protected:
    void SetUp() override { SessioneCorrente() = Sessione{}; }
    test::RegistroMessaggi registro;
};

struct CasoAvvisi {
    std::string parametri;
    std::vector<std::string> avvisi;
};

TEST_F(Parametri, AvvisiNelLoroOrdine) {
    // Series, number and year are asked for only when the final type is M. In "/I -S G1 /M" the
    // later /M wins and G1 has already been read, so only the number and year are reported. In "-D
    // 504" the empty word between the two spaces becomes the value of -D, and 504 is then a word
    // with no meaning.
    const std::vector<CasoAvvisi> casi = {
        {"", {AvvisoAzienda, AvvisoHost, AvvisoTipo, AvvisoDB2}},
        {"-D 504 -H 10.0.0.1 /I" + DB2, {}},
        {"-D 504 -H 10.0.0.1 /M" + DB2, {AvvisoSerie, AvvisoNumero, AvvisoEsercizio}},
        {"-D 504 -H 10.0.0.1 /I -S G1 /M" + DB2, {AvvisoNumero, AvvisoEsercizio}},
        {"-D 504 -H 10.0.0.1 /M -S G1 -N 1 -E 051" + DB2, {}},
        {"-D 504 -H 10.0.0.1 /I", {AvvisoDB2}},
        {"-D 504 -H 10.0.0.1 /I -DB2SOURCE ds -DB2USER u", {AvvisoDB2}},
        {"-D  504 -H 10.0.0.1 /I" + DB2, {AvvisoAzienda}},  // two spaces: the value is empty
        {"/I -D 504" + DB2, {AvvisoHost}},
    };
    for (const auto& caso : casi) {
        // Reset for each row: omitted options keep their earlier value, so a row would otherwise
        // inherit from the one before and lose its warnings.
        SessioneCorrente() = Sessione{};
        registro.Azzera();
        LeggiParametri(caso.parametri);
        EXPECT_EQ(registro.Testi(), caso.avvisi) << "parametri: [" << caso.parametri << "]";
    }
}

TEST_F(Parametri, OpzioniSenzaDistinzioneDiMaiuscoleValoriComeScritti) {
    // Option words match in either case, while the values keep theirs: "Az1" and "PwD" arrive as
    // typed.
    LeggiParametri("-d Az1 -h Host.Example:9000 /m -s g1 -n 40001 -e 051 -db2source Ds -db2user Ut -db2pass PwD");
    const auto& s = SessioneCorrente();
    EXPECT_EQ(s.CodiceAzienda, "Az1");
    EXPECT_EQ(s.HostIP, "Host.Example:9000");
    EXPECT_EQ(s.TipoGestione, "M");
    EXPECT_EQ(s.Serie, "g1");
    EXPECT_EQ(s.Numero, "40001");
    EXPECT_EQ(s.Esercizio, "051");
    EXPECT_EQ(s.DB2Source, "Ds");
    EXPECT_EQ(s.DB2User, "Ut");
    EXPECT_EQ(s.DB2Pass, "PwD");
    EXPECT_TRUE(registro.Testi().empty());
}

TEST_F(Parametri, UnValoreCheEUnaParolaOpzioneAgisceAncheDaOpzione) {
    LeggiParametri("-D -H 10.0.0.7 /I" + DB2);
    EXPECT_EQ(SessioneCorrente().CodiceAzienda, "-H");
    EXPECT_EQ(SessioneCorrente().HostIP, "10.0.0.7");
}

TEST_F(Parametri, LUltimaOccorrenzaVince) {
    // Words are applied from left to right and each one overwrites the last, so /I after /M leaves
    // "I".
    LeggiParametri("-D 1 -D 2 /M /I -H a -H b" + DB2);
    EXPECT_EQ(SessioneCorrente().CodiceAzienda, "2");
    EXPECT_EQ(SessioneCorrente().TipoGestione, "I");
    EXPECT_EQ(SessioneCorrente().HostIP, "b");
}

TEST_F(Parametri, DueSpaziSvuotanoUnValorePrecedente) {
    LeggiParametri("-D 504 -H h /I" + DB2);
    registro.Azzera();
    // Warnings depend on the session after reading, not on the string alone: host, type and DB2
    // are absent here but still held from the first call, so only the emptied company is reported.
    LeggiParametri("-D  504");
    EXPECT_EQ(SessioneCorrente().CodiceAzienda, "");
    EXPECT_EQ(SessioneCorrente().HostIP, "h");  // left out: kept from the earlier call
    EXPECT_EQ(registro.Testi(), std::vector<std::string>{AvvisoAzienda});
}

TEST_F(Parametri, OpzioneConValoreInFondoSollevaLErroreDiIndice) {
    // The value is looked up one past the last word, hence the index error. The last string shows
    // that -E needs its value even when no /M asks for a year.
    for (const std::string p : {"-D", "/I -H", "-D 504 -db2pass", "-d 504 -E"}) {
        // Caught by hand rather than with EXPECT_THROW, so that the number and the text can both
        // be checked.
        try {
            LeggiParametri(p);
            ADD_FAILURE() << "nessun errore per [" << p << "]";
        } catch (const ErroreZefa& e) {
            EXPECT_EQ(e.Numero(), 9);
            EXPECT_STREQ(e.what(), "Indice non compreso nell'intervallo");
        }
    }
    // -T is not read here, and a -DB2SCHEMA at the end is unknown to this routine.
    EXPECT_NO_THROW(LeggiParametri("-D 1 -T"));
    EXPECT_NO_THROW(LeggiParametri("-D 1 -DB2SCHEMA"));
}

// LeggiParametriDB2 returns its own structure, and on an option with no value at the end it stops
// quietly with what it has read, where LeggiParametri throws.
TEST(ParametriDB2, SchemaPredefinitoEUltimoToken) {
    struct Caso {
        std::string parametri;
        ParametriDB2 atteso;
    };
    // The schema falls back to the user once the scan is over: with users A then B it becomes B. A
    // schema followed by two spaces is read as empty and gets the same fallback.
    const std::vector<Caso> casi = {
        {"-DB2SOURCE ds -DB2USER ut -DB2PASS pw -DB2SCHEMA sc", {"ds", "ut", "pw", "sc"}},
        {"-DB2SOURCE ds -DB2USER ut -DB2PASS pw", {"ds", "ut", "pw", "ut"}},
        {"-DB2SOURCE ds -DB2USER ut -DB2SCHEMA  -DB2PASS pw", {"ds", "ut", "pw", "ut"}},
        {"-db2user A -db2user B", {"", "B", "", "B"}},
        {"-DB2USER ut -DB2SOURCE", {"", "ut", "", ""}},  // stops there, no default schema
        {"", {"", "", "", ""}},
    };
    for (const auto& c : casi) {
        const auto p = LeggiParametriDB2(c.parametri);
        EXPECT_EQ(p.DB2Source, c.atteso.DB2Source) << c.parametri;
        EXPECT_EQ(p.DB2User, c.atteso.DB2User) << c.parametri;
        EXPECT_EQ(p.DB2Pass, c.atteso.DB2Pass) << c.parametri;
        EXPECT_EQ(p.DB2Schema, c.atteso.DB2Schema) << c.parametri;
    }
}

// The value is put in upper case, so "test" and "TEST" select alike, and a longer word such as
// TESTX is returned whole. With no -T the result is empty, but a -T at the end throws, although
// LeggiParametri accepts that same string.
TEST(SelettoreTest, MaiuscoloUltimoVinceInFondoEErrore) {
    EXPECT_EQ(SelettoreTest("-D 1 -t test"), "TEST");
    EXPECT_EQ(SelettoreTest("-T TESTX"), "TESTX");
    EXPECT_EQ(SelettoreTest("-T TEST -T no"), "NO");
    EXPECT_EQ(SelettoreTest("-D 1"), "");
    EXPECT_THROW(SelettoreTest("-D 1 -T"), ErroreZefa);
}

TEST(DividiParametri, SoloLoSpazioSeparaNienteVieneTolto) {
    EXPECT_TRUE(DividiParametri("").empty());
    // Five spaces give six words, including the empty ones at both ends; the tab stays inside
    // "b\t". Those empty words are what lets a double space blank a value. An empty string gives
    // no words at all, not one empty word.
    EXPECT_EQ(DividiParametri(" a  b\t c "), (std::vector<std::string>{"", "a", "", "b\t", "c", ""}));
}

TEST(AzzeraMovimento, SvuotaDodiciCampiETieneIlResto) {
    auto& s = SessioneCorrente();
    s.CodiceAzienda = "504";
    s.RegistrazioneEseguita = true;
    auto& m = s.Movimento;
    // Fourteen fields are filled so that the two which must survive, Periodicita and Mesi, can be
    // told from the twelve which must be emptied.
    for (std::string* campo : {&m.SerieRegistrazione, &m.EsercizioRegistrazione, &m.NumeroRegistrazione, &m.Data,
                               &m.Causale, &m.IndiceCausale, &m.ContoDare, &m.ContoAvere, &m.Descrizione, &m.ContoBanca,
                               &m.Scadenza, &m.Importo, &m.Periodicita, &m.Mesi}) {
        *campo = "x";
    }
    AzzeraMovimento();
    for (const std::string* campo :
         {&m.SerieRegistrazione, &m.EsercizioRegistrazione, &m.NumeroRegistrazione, &m.Data, &m.Causale,
          &m.IndiceCausale, &m.ContoDare, &m.ContoAvere, &m.Descrizione, &m.ContoBanca, &m.Scadenza, &m.Importo}) {
        EXPECT_EQ(*campo, "");
    }
    EXPECT_EQ(m.Periodicita, "x");
    EXPECT_EQ(m.Mesi, "x");
    EXPECT_EQ(s.CodiceAzienda, "504");
    EXPECT_TRUE(s.RegistrazioneEseguita);
}

}  // namespace
