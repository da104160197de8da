// The ledger and account tables and their two requests, through the real client against a
// scripted loopback host: what is sent, how rows are read, what is reported.
#include <gtest/gtest.h>

#include <pandex/Comunicazione.h>
#include <pugixml.hpp>
#include <tuple>

#include <common/Errori.h>
#include <common/Sessione.h>
#include <hostmsg/RicercaConti.h>
#include <hostmsg/TabelleConti.h>
#include "support/SessioneDiProva.h"

using namespace zefa;

namespace {

// Follows two requests from the array sent to the typed rows kept in the session: EXTRAMASTRI
// fills RispostaMastri and EXTRARICERCACONTO fills RispostaCodici. The functions return the host's
// message, while the rows are read from the session afterwards. A reply without a message opens a
// box but does not discard rows that did arrive. The account search can read its reply in two
// ways, which are held to the same result by comparing it with a separate parse. Rows sit in a
// Collezione, which counts from one.
class TabelleConti : public test::SessioneDiProva {
protected:
    // The reference points into the reply object held by the session, so it has to be read before
    // another request is sent.
    const XMLTabMastri& Mastri(const std::string& xml) {
        host.Rispondi("EXTRAMASTRI", xml);
        ExtraMastri("");
        return *SessioneCorrente().RispostaMastri;
    }
};

// Flattens the table into plain pairs that gtest can compare and print. Item counts from 1, so the
// loop includes Count().
std::vector<std::pair<std::string, std::string>> Righe(const XMLTabMastri& t) {
    std::vector<std::pair<std::string, std::string>> r;
    for (std::size_t i = 1; i <= t.TabellaMastri.Count(); ++i) {
        r.emplace_back(t.TabellaMastri.Item(i).CodiceMastro, t.TabellaMastri.Item(i).DescrizioneMastro);
    }
    return r;
}

using Coppie = std::vector<std::pair<std::string, std::string>>;

TEST_F(TabelleConti, LaTabellaDeiMastriSiLeggeRigaPerRigaNellOrdine) {
    struct Caso {
        const char* nome;
        std::string xml;
        std::string messaggio;
        Coppie righe;
    };
    // A row comes from a node inside the table, whatever its name: an empty element, a comment and
    // a text that is not blank each give one, with empty fields. That is why the case with "<M/>",
    // a comment and code 05 has three rows. Blanks alone, plain or in CDATA, give none, but a
    // blank inside a field is kept as its value. Fields match by name in any case and order, and a
    // second table adds its rows to the first's.
    const std::vector<Caso> casi = {
        {"tre righe",
         "<R><MESSAGGIO>Trovati 3 mastri</MESSAGGIO><TABELLAMASTRI>"
         "<M><CODICEMASTRO>12</CODICEMASTRO><DESCRIZIONEMASTRO>CASSA</DESCRIZIONEMASTRO></M>"
         "<M><CODICEMASTRO>01</CODICEMASTRO><DESCRIZIONEMASTRO>Immobili</DESCRIZIONEMASTRO></M>"
         "<M><DESCRIZIONEMASTRO>Banche</DESCRIZIONEMASTRO><CODICEMASTRO>20</CODICEMASTRO></M>"
         "</TABELLAMASTRI></R>",
         "Trovati 3 mastri",
         {{"12", "CASSA"}, {"01", "Immobili"}, {"20", "Banche"}}},
        {"minuscole",
         "<r><messaggio>m</messaggio><TabellaMastri><x><codicemastro>7</codicemastro></x></TabellaMastri></r>",
         "m",
         {{"7", ""}}},
        {"righe senza figli e nodi che non sono elementi",
         "<R><MESSAGGIO>m</MESSAGGIO><TABELLAMASTRI><M/><!-- nota --><M><CODICEMASTRO>05</CODICEMASTRO></M>"
         "</TABELLAMASTRI></R>",
         "m",
         {{"", ""}, {"", ""}, {"05", ""}}},
        {"due tabelle si accodano",
         "<R><TABELLAMASTRI><M><CODICEMASTRO>01</CODICEMASTRO></M></TABELLAMASTRI><MESSAGGIO>m</MESSAGGIO>"
         "<TABELLAMASTRI><M><CODICEMASTRO>02</CODICEMASTRO></M></TABELLAMASTRI></R>",
         "m",
         {{"01", ""}, {"02", ""}}},
        {"messaggio senza tabella", "<R><MESSAGGIO>Nessun mastro</MESSAGGIO></R>", "Nessun mastro", {}},
        {"tabella di soli spazi", "<R><MESSAGGIO>m</MESSAGGIO><TABELLAMASTRI> </TABELLAMASTRI></R>", "m", {}},
        {"tabella di soli a capo e tabulazioni",
         "<R><MESSAGGIO>m</MESSAGGIO><TABELLAMASTRI>\r\n\t \n</TABELLAMASTRI></R>",
         "m",
         {}},
        {"tabella di soli spazi in CDATA",
         "<R><MESSAGGIO>m</MESSAGGIO><TABELLAMASTRI><![CDATA[ \t]]></TABELLAMASTRI></R>",
         "m",
         {}},
        {"righe rientrate",
         "<R><MESSAGGIO>m</MESSAGGIO><TABELLAMASTRI>\n  <M><CODICEMASTRO>01</CODICEMASTRO></M>\n  "
         "<M><CODICEMASTRO>02</CODICEMASTRO></M>\n</TABELLAMASTRI></R>",
         "m",
         {{"01", ""}, {"02", ""}}},
        {"codice con descrizione di spazi",
         "<R><MESSAGGIO>m</MESSAGGIO><TABELLAMASTRI><M><CODICEMASTRO>05</CODICEMASTRO>"
         "<DESCRIZIONEMASTRO> </DESCRIZIONEMASTRO></M></TABELLAMASTRI></R>",
         "m",
         {{"05", " "}}},
        {"un testo nella tabella resta una riga",
         "<R><MESSAGGIO>m</MESSAGGIO><TABELLAMASTRI> x </TABELLAMASTRI></R>",
         "m",
         {{"", ""}}},
        {"solo figli diretti", "<R><MESSAGGIO>m</MESSAGGIO><X><TABELLAMASTRI><M/></TABELLAMASTRI></X></R>", "m", {}},
    };
    for (const auto& c : casi) {
        const auto& t = Mastri(c.xml);
        EXPECT_EQ(t.Messaggio, c.messaggio) << c.nome;
        EXPECT_EQ(Righe(t), c.righe) << c.nome;
    }
    // Not one of these replies opens a box, since they carry a message even when the table is
    // empty or absent.
    EXPECT_TRUE(registro.Testi().empty());
}

TEST_F(TabelleConti, IMastriSenzaMessaggioDannoErroreELascianoLeRighe) {
    // With no message the user is told "error", yet the row that came with the reply stays
    // readable in the session.
    const auto& t = Mastri("<R><TABELLAMASTRI><M><CODICEMASTRO>12</CODICEMASTRO></M></TABELLAMASTRI></R>");
    EXPECT_EQ(registro.Testi(), std::vector<std::string>{"error"});
    EXPECT_EQ(Righe(t), (Coppie{{"12", ""}}));

    registro.Azzera();
    SessioneCorrente().HostIP = "127.0.0.1:1";  // nothing listens there
    EXPECT_EQ(ExtraMastri("BANCA"), "");
    // Here the box is plain "error" even though the host cannot be reached; the code check adds a
    // second line with the reason in the same situation.
    EXPECT_EQ(registro.Testi(), std::vector<std::string>{"error"});
    // The row read a moment ago is gone: a failed request leaves an empty table, not the previous
    // one.
    EXPECT_EQ(SessioneCorrente().RispostaMastri->TabellaMastri.Count(), 0u);
}

TEST_F(TabelleConti, LaRichiestaDeiMastriHaQuattroElementi) {
    // Scripted once and used for both calls below; a reply stays in force until it is replaced.
    host.Rispondi("EXTRAMASTRI", "<R><MESSAGGIO>Trovati 0 mastri</MESSAGGIO></R>");
    EXPECT_EQ(ExtraMastri(""), "Trovati 0 mastri");
    EXPECT_EQ(ExtraMastri("BANCA"), "Trovati 0 mastri");
    const auto richieste = host.Registrate();
    ASSERT_EQ(richieste.size(), 2u);
    EXPECT_EQ(richieste[0].programma, "VB0002");
    EXPECT_EQ(richieste[0].parametri, (std::vector<std::string>{"504", "EXTRAMASTRI", "", ""}));
    // The filter takes the third place and is sent even when empty, so the array keeps its four
    // elements either way.
    EXPECT_EQ(richieste[1].parametri, (std::vector<std::string>{"504", "EXTRAMASTRI", "BANCA", ""}));
}

TEST_F(TabelleConti, LaRicercaMandaSetteElementiColTestoInMaiuscolo) {
    host.Rispondi(
        "EXTRARICERCACONTO",
        "<R><MESSAGGIO>Trovato 1 conto</MESSAGGIO><TABELLACODICI><tabellacodici/><C><codicemastro>60</codicemastro>"
        "<CodiceConto>01234</CodiceConto><DESCRIZIONECONTO>Ricavi &amp; altro</DESCRIZIONECONTO></C>"
        "</TABELLACODICI></R>");
    // The search text is put in capitals, accented letters included, and its final blank is not
    // trimmed. The other arguments go out as given.
    EXPECT_EQ(ExtraRicercaConto("60", "città di forlì ", "INTERNA", ""), "Trovato 1 conto");
    const auto richieste = host.Registrate();
    ASSERT_EQ(richieste.size(), 1u);
    EXPECT_EQ(richieste[0].parametri,
              (std::vector<std::string>{"504", "EXTRARICERCACONTO", "60", "CITTÀ DI FORLÌ ", "INTERNA", "", ""}));
    const auto& tabella = SessioneCorrente().RispostaCodici->TabellaCodici;
    // Checked before Item is used, because an index past the count throws.
    ASSERT_EQ(tabella.Count(), 2u);
    EXPECT_EQ(tabella.Item(1).CodiceConto, "");  // an inner element is a row like any other
    EXPECT_EQ(tabella.Item(2).CodiceMastro, "60");
    EXPECT_EQ(tabella.Item(2).CodiceConto, "01234");
    EXPECT_EQ(tabella.Item(2).DescrizioneConto, "Ricavi & altro");
    EXPECT_TRUE(registro.Testi().empty());
}

// A host that finds nothing may send the table with only blanks in it: no row, however the
// blanks are written.
TEST_F(TabelleConti, UnaTabellaDeiContiDiSoliSpaziNonHaRighe) {
    for (const char* vuota : {" ", "\t", "\r\n", "\n    \n", "<![CDATA[  ]]>"}) {
        SCOPED_TRACE(vuota);
        host.Rispondi("EXTRARICERCACONTO", std::string("<R><MESSAGGIO>Nessun conto</MESSAGGIO><TABELLACODICI>") +
                                               vuota + "</TABELLACODICI></R>");
        EXPECT_EQ(ExtraRicercaConto("10", "", "INIZIALE", ""), "Nessun conto");
        // A row made out of the blanks would show up as an account with empty fields; the message
        // alone must tell that nothing was found.
        EXPECT_EQ(SessioneCorrente().RispostaCodici->TabellaCodici.Count(), 0u);
    }
    EXPECT_TRUE(registro.Testi().empty());
}

TEST_F(TabelleConti, UnaRicercaSenzaMessaggioLoDiceETieneLeRighe) {
    host.Rispondi("EXTRARICERCACONTO",
                  "<R><TABELLACODICI><C><CODICEMASTRO>10</CODICEMASTRO><CODICECONTO>00001</CODICECONTO></C>"
                  "</TABELLACODICI></R>");
    // The result is empty because there is no message, and the box suggests narrowing the search.
    // The row received is still kept, as the count below shows.
    EXPECT_EQ(ExtraRicercaConto("10", "", "INIZIALE", ""), "");
    EXPECT_EQ(registro.Testi(),
              std::vector<std::string>{"Errore, forse lista codici troppo grande. Raffina la ricerca"});
    EXPECT_EQ(SessioneCorrente().RispostaCodici->TabellaCodici.Count(), 1u);
}

// The search's reply is read as events from a plain reply, and from the parsed document
// otherwise: the same rows, texts and message either way, whatever the host writes.
TEST_F(TabelleConti, LaRicercaLettaAEventiDaLeStesseRigheDelDocumento) {
    const char* risposte[] = {
        "<R><MESSAGGIO>Trovati</MESSAGGIO><TABELLACODICI><CONTO><CODICEMASTRO>10</CODICEMASTRO>"
        "<CODICECONTO>00001</CODICECONTO><DESCRIZIONECONTO>Caffè &amp; Società</DESCRIZIONECONTO></CONTO>"
        "</TABELLACODICI></R>",
        // Names in any case, repeated fields (the last wins, even empty), fields in any order,
        // nested text, unknown elements, a text row and an empty row.
        "<r><messaggio>a<b>b</b>c</messaggio><TabellaCodici>\n  <C><descrizioneconto>uno</descrizioneconto>"
        "<CODICECONTO>1</CODICECONTO><CODICECONTO>2</CODICECONTO><CODICEMASTRO>x<i>y</i></CODICEMASTRO>"
        "<ALTRO>z</ALTRO>testo</C>\n  riga di testo\n  <C/><C><DESCRIZIONECONTO>d</DESCRIZIONECONTO>"
        "<DESCRIZIONECONTO/></C></TabellaCodici><MESSAGGIO>ultimo</MESSAGGIO></r>",
        // Two tables: the second's rows after the first's; blanks kept only as a value.
        "<R><TABELLACODICI><C><CODICECONTO> </CODICECONTO></C></TABELLACODICI><X><C/></X>"
        "<TABELLACODICI><C><CODICECONTO>a&#13;b&#xE8;</CODICECONTO></C></TABELLACODICI></R>",
        // Not plain (an attribute, a comment, CDATA): read from the parsed document.
        "<R><MESSAGGIO>m</MESSAGGIO><TABELLACODICI><!-- c --><C n=\"1\"><CODICECONTO><![CDATA[<1>]]></CODICECONTO>"
        "</C><![CDATA[  ]]></TABELLACODICI></R>",
        "<R><MESSAGGIO>Nessun conto</MESSAGGIO><TABELLACODICI>\r\n</TABELLACODICI></R>",
    };
    using Riga = std::tuple<std::string, std::string, std::string>;
    // Copies the rows' three fields into tuples, so that the tables from the two readings compare
    // by value, in order.
    const auto righe = [](const XMLTabCodici& t) {
        std::vector<Riga> r;
        for (const ContoTrovato c : t.TabellaCodici) r.emplace_back(c.CodiceMastro, c.CodiceConto, c.DescrizioneConto);
        return r;
    };
    for (const char* xml : risposte) {
        SCOPED_TRACE(xml);
        host.Rispondi("EXTRARICERCACONTO", xml);
        ExtraRicercaConto("10", "", "INIZIALE", "");
        // Refers to the reply of this turn of the loop; it is read before the next request is
        // sent.
        const XMLTabCodici& letta = *SessioneCorrente().RispostaCodici;

        pugi::xml_document documento;
        // The flags keep comments and processing instructions in the tree, where they can count as
        // rows. parse_ws_pcdata_single keeps blank text when it is an element's sole child;
        // without it the code made of one blank would read as empty here.
        ASSERT_TRUE(documento.load_string(xml, pugi::parse_default | pugi::parse_comments | pugi::parse_pi |
                                                   pugi::parse_fragment | pugi::parse_ws_pcdata_single));
        XMLTabCodici analizzata;
        // Parses from the root element straight into a fresh object, with no client or host in
        // between, and serves as the reference for the reply read above.
        analizzata.Parse(pandex::Nodo(documento.document_element()));
        EXPECT_EQ(letta.Messaggio, analizzata.Messaggio);
        EXPECT_EQ(righe(letta), righe(analizzata));
        // Guards against an agreement between two empty results: a sample must give at least a row
        // or a message. The last one has no rows and passes on its message.
        EXPECT_GT(analizzata.TabellaCodici.Count() + analizzata.Messaggio.size(), 0u);
    }
    // The last sample's table holds just a line break, so the session must end with no rows, not
    // with those of an earlier sample.
    EXPECT_EQ(righe(*SessioneCorrente().RispostaCodici), std::vector<Riga>{});
}

TEST_F(TabelleConti, LaCollezioneSiIndicizzaDaUnoAlConteggio) {
    Collezione<XMLCodice> c;
    EXPECT_EQ(c.Count(), 0u);
    // Add appends an item and returns a reference to it, so its fields are filled in place.
    c.Add().CodiceConto = "a";
    c.Add().CodiceConto = "b";
    EXPECT_EQ(c.Count(), 2u);
    EXPECT_EQ(c.Item(1).CodiceConto, "a");
    EXPECT_EQ(c.Item(2).CodiceConto, "b");
    // The two edges: 0, just before the first index, and 3, one past the count of 2.
    for (std::size_t fuori : {std::size_t{0}, std::size_t{3}}) {
        try {
            c.Item(fuori);
            // Reached only if Item did not throw. ADD_FAILURE records the failure and lets the
            // loop try the other index.
            ADD_FAILURE() << fuori;
        } catch (const ErroreZefa& e) {
            // The error's number is part of what callers can rely on, so the type of the exception
            // alone is not enough.
            EXPECT_EQ(e.Numero(), 9);
        }
    }
}

}  // namespace
