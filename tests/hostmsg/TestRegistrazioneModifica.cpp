// Registering a movement, reading one for modification and writing it back, through the real
// client against a scripted loopback host that records every request array.
#include <gtest/gtest.h>

#include <pandex/Comunicazione.h>

#include <common/Sessione.h>
#include <hostmsg/ExtraRegistrazione.h>
#include <hostmsg/Modifica.h>
#include <hostmsg/Risposte.h>
#include "support/SessioneDiProva.h"

using namespace zefa;

namespace {

// Scripts a reply for a named request, calls the function that sends it, then looks at the
// recorded request array, the movement in the current session and the message boxes collected in
// registro. Registering and writing back take their values from the session's movement, while
// reading fills it. SetUp puts a complete movement in a new session before each test, so a test
// changes just the fields it is about. The reply must be scripted before the call whose result
// depends on it.
class Movimenti : public test::SessioneDiProva {
protected:
    void SetUp() override {
        auto& s = test::NuovaSessione(host.Indirizzo());
        s.Serie = "G1";
        s.Numero = "40002";
        s.Esercizio = "026";
        Movimento& m = s.Movimento;
        m.Data = "15/03/2026";
        m.Causale = "00003";
        m.ContoDare = "0101001";
        m.ContoAvere = "0202001";
        m.Descrizione = "Affitto, marzo";
        m.ContoBanca = "";
        m.Scadenza = "";
        // These values exercise the coding: the amount has one decimal digit, so it goes out as
        // "1500" and "50", and the comma in the description goes out as "@".
        m.Importo = "1500,5";
        m.Periodicita = "A";
        m.Mesi = "0";
    }

    // Gives an empty list when nothing was recorded, so that a comparison fails with a readable
    // difference; back() on an empty vector would be undefined.
    std::vector<std::string> Ultima() const {
        const auto r = host.Registrate();
        return r.empty() ? std::vector<std::string>{} : r.back().parametri;
    }
};

TEST_F(Movimenti, LaRegistrazioneMandaIValoriCodificati) {
    host.Rispondi(
        "EXTRAREGISTRAZIONE",
        "<R><SERIE>G1</SERIE><NUMERO>40007</NUMERO><ESERCIZIO>026</ESERCIZIO><MESSAGGIO>Fatto</MESSAGGIO></R>");
    EXPECT_EQ(ExtraRegistrazione(), "Fatto");
    // The date is turned round to 20260315, the blank due date becomes eight zeros while the blank
    // bank account stays empty, and the array closes with an empty element.
    EXPECT_EQ(Ultima(),
              (std::vector<std::string>{"504", "EXTRAREGISTRAZIONE", "20260315", "00003", "0101001", "0202001",
                                        "Affitto@ marzo", "", "00000000", "1500", "50", "A", "0", ""}));
    const auto& s = SessioneCorrente();
    // The identity of the registration comes from the reply: the number is the host's 40007, not
    // the 40002 set on the session.
    EXPECT_EQ(s.Movimento.SerieRegistrazione, "G1");
    EXPECT_EQ(s.Movimento.NumeroRegistrazione, "40007");
    EXPECT_EQ(s.Movimento.EsercizioRegistrazione, "026");
    EXPECT_TRUE(s.RegistrazioneEseguita);
    EXPECT_TRUE(registro.Testi().empty());
}

TEST_F(Movimenti, LeRegistrazioniRifiutate) {
    struct Caso {
        const char* nome;
        std::string xml;
        std::string messaggio;
    };
    // The caller gets "error" in all these cases; what tells them apart is the box. Two message
    // words are translated to a text for the user, and a reply with no message shows plain
    // "error".
    const Caso casi[] = {
        {"serie impegnata", "<R><MESSAGGIO>SERIEIMPEGNATA</MESSAGGIO></R>", "La serie non è disponibile"},
        {"nessuna serie", "<R><MESSAGGIO>NOSERIEPARAME</MESSAGGIO></R>", "Inserire una serie su PARAME"},
        {"risposta vuota", "<R/>", "error"},
        // The host's reason goes under the usual text.
        {"motivo dell'host", "<R><TIPOMESSAGGIO>ERRORE</TIPOMESSAGGIO><MOTIVO>Data senza esercizio</MOTIVO></R>",
         "error\r\nData senza esercizio"},
    };
    for (const auto& caso : casi) {
        // The boxes add up across calls, so they are cleared before each case to compare that
        // case's alone.
        registro.Azzera();
        host.Rispondi("EXTRAREGISTRAZIONE", caso.xml);
        EXPECT_EQ(ExtraRegistrazione(), "error") << caso.nome;
        EXPECT_EQ(registro.Testi(), std::vector<std::string>{caso.messaggio}) << caso.nome;
        EXPECT_FALSE(SessioneCorrente().RegistrazioneEseguita) << caso.nome;
        EXPECT_EQ(SessioneCorrente().Movimento.NumeroRegistrazione, "") << caso.nome;
    }
    // Any other text is a confirmation, even one that reads like a failure.
    host.Rispondi("EXTRAREGISTRAZIONE", "<R><MESSAGGIO>ERRORE</MESSAGGIO></R>");
    EXPECT_EQ(ExtraRegistrazione(), "ERRORE");
    EXPECT_TRUE(SessioneCorrente().RegistrazioneEseguita);
}

TEST_F(Movimenti, UnImportoSenzaDecimaliVaComeInteroEZeroZero) {
    SessioneCorrente().Movimento.Importo = "12";
    ExtraRegistrazione();
    // Stops the test here if the array is short, since the indexes below would read past its end.
    ASSERT_EQ(Ultima().size(), 14u);
    EXPECT_EQ(Ultima()[9], "12");
    EXPECT_EQ(Ultima()[10], "00");
}

// A successful reading: the date is year, month, day in two digits each, the amounts are in cents
// and equal on both sides, and the due date is empty. The next test alters a copy of it.
const std::string Letto =
    "<R><TIPO>E</TIPO><SERIE>G1</SERIE><NUMERO>40002</NUMERO><ESERCIZIO>026</ESERCIZIO><DATA>081028</DATA>"
    "<CAUSALE>00003</CAUSALE><CONTODARE>0101001</CONTODARE><CONTOAVERE>0202001</CONTOAVERE>"
    "<DESCRIZIONE>a@b</DESCRIZIONE><CONTOBANCA>1801001</CONTOBANCA><SCADENZA></SCADENZA>"
    "<IMPORTODARE>150000</IMPORTODARE><IMPORTOAVERE>150000</IMPORTOAVERE><MESSAGGIO>OK</MESSAGGIO></R>";

TEST_F(Movimenti, LaLetturaRiempieIlMovimento) {
    // Blanks the fixture's movement, so that the values checked below can come from nowhere but
    // the reply.
    SessioneCorrente().Movimento = Movimento{};
    host.Rispondi("EXTRALEGGIMODIFICA", Letto);
    std::vector<std::string> cercate;
    // Answers 3 for whatever code it is given and keeps a list of the codes, which shows below
    // that the lookup ran once, with the causale from the reply.
    const auto cerca = [&](const std::string& codice) {
        cercate.push_back(codice);
        return 3;
    };
    EXPECT_EQ(ExtraLeggiModifica(cerca), "OK");
    EXPECT_EQ(Ultima(), (std::vector<std::string>{"504", "EXTRALEGGIMODIFICA", "G1", "40002", "026", ""}));
    const Movimento& m = SessioneCorrente().Movimento;
    EXPECT_EQ(m.SerieRegistrazione, "G1");
    EXPECT_EQ(m.NumeroRegistrazione, "40002");
    EXPECT_EQ(m.EsercizioRegistrazione, "026");
    EXPECT_EQ(m.Data, "28/10/2008");
    EXPECT_EQ(m.Causale, "00003");
    EXPECT_EQ(m.IndiceCausale, "3");
    EXPECT_EQ(cercate, std::vector<std::string>{"00003"});
    EXPECT_EQ(m.Descrizione, "a@b");  // no commas back
    EXPECT_EQ(m.ContoBanca, "1801001");
    EXPECT_EQ(m.Scadenza, "00000000");  // no due date
    EXPECT_EQ(m.Importo, "1500,00");
    EXPECT_TRUE(registro.Testi().empty());
}

TEST_F(Movimenti, ImportiDiversiSonoSoloSegnalati) {
    std::string xml = Letto;
    // The 20 characters replaced are the 14 of the opening tag and the 6 digits of the amount; the
    // closing tag stays in place.
    xml.replace(xml.find("<IMPORTOAVERE>150000"), 20, "<IMPORTOAVERE>140000");
    host.Rispondi("EXTRALEGGIMODIFICA", xml);
    // The reply carries a causale, but an empty lookup is accepted. The differing amounts do not
    // turn the result into a failure either.
    EXPECT_EQ(ExtraLeggiModifica({}), "OK");
    EXPECT_EQ(registro.Testi(), std::vector<std::string>{"Importo Dare: 150000 diverso da importo Avere: 140000"});
    // The Dare amount is the one kept: 150000 cents, not the 140000 of Avere.
    EXPECT_EQ(SessioneCorrente().Movimento.Importo, "1500,00");
}

TEST_F(Movimenti, UnaLetturaNonRiuscitaMostraIlMessaggioENonTocca) {
    // Success is the exact word "OK": lowercase "ok" is shown as a message like other text, and a
    // missing message still opens a box, with empty text. The first pair is spelled out with its
    // type so that the list's element type can be deduced.
    for (const auto& [xml, atteso] :
         {std::pair<std::string, std::string>{"<R><MESSAGGIO>Non trovato</MESSAGGIO></R>", "Non trovato"},
          {"<R><MESSAGGIO>ok</MESSAGGIO></R>", "ok"},
          {"<R/>", ""}}) {
        registro.Azzera();
        host.Rispondi("EXTRALEGGIMODIFICA", xml);
        EXPECT_EQ(ExtraLeggiModifica({}), atteso);
        EXPECT_EQ(registro.Testi(), std::vector<std::string>{atteso});
        // The date from SetUp is still there, so a reading that did not succeed leaves it alone.
        EXPECT_EQ(SessioneCorrente().Movimento.Data, "15/03/2026");
    }
}

TEST_F(Movimenti, LaScritturaMandaQuattordiciElementiConLIdentitaSerieAnnoNumero) {
    auto& m = SessioneCorrente().Movimento;
    m.SerieRegistrazione = "G1";
    m.EsercizioRegistrazione = "026";
    m.NumeroRegistrazione = "40002";
    // Eight zeros have no slashes, but they go through the date coding unchanged, so a movement
    // can be read and written back without touching its due date.
    m.Scadenza = "00000000";  // as read without a due date
    host.Rispondi("EXTRASCRIVIMODIFICA", "<R><TIPOMESSAGGIO>OK</TIPOMESSAGGIO><MESSAGGIO>Variato</MESSAGGIO></R>");
    EXPECT_EQ(ExtraScriviModifica(), "Variato");
    // The identity goes out as series, year, number (G1, 026, 40002), whereas the reading request
    // sends series, number, year. Swapping the last two would name another registration.
    EXPECT_EQ(Ultima(),
              (std::vector<std::string>{"504", "EXTRASCRIVIMODIFICA", "G1", "026", "40002", "20260315", "00003",
                                        "0101001", "0202001", "Affitto@ marzo", "", "00000000", "1500", "50", ""}));
    // No replication is installed here: it fails, and the write's result is still the host's.
    EXPECT_EQ(SessioneCorrente().Risultato, "error");
}

TEST_F(Movimenti, LeRisposteAllaScrittura) {
    struct Caso {
        const char* nome;
        std::string xml;
        std::string risultato;
        std::vector<std::string> messaggi;
    };
    // The message type decides first. With "OK", the word CAMBIOREGISTRAZIONE gives an empty
    // result and no box. With "ERRORE", the box holds that word and, if there is one, the host's
    // message on a second line. An unknown or missing type shows plain "error".
    const Caso casi[] = {
        {"cambio registrazione",
         "<R><TIPOMESSAGGIO>OK</TIPOMESSAGGIO><MESSAGGIO>CAMBIOREGISTRAZIONE</MESSAGGIO></R>",
         "",
         {}},
        // The host's reason under the usual first line, as for a refused registration.
        {"rifiutata",
         "<R><TIPOMESSAGGIO>ERRORE</TIPOMESSAGGIO><MESSAGGIO>No</MESSAGGIO></R>",
         "error",
         {"ERRORE\r\nNo"}},
        {"rifiutata senza motivo", "<R><TIPOMESSAGGIO>ERRORE</TIPOMESSAGGIO></R>", "error", {"ERRORE"}},
        {"altra parola", "<R><TIPOMESSAGGIO>FORSE</TIPOMESSAGGIO></R>", "error", {"error"}},
        {"nessuna risposta", "<R/>", "error", {"error"}},
    };
    for (const auto& caso : casi) {
        registro.Azzera();
        host.Rispondi("EXTRASCRIVIMODIFICA", caso.xml);
        EXPECT_EQ(ExtraScriviModifica(), caso.risultato) << caso.nome;
        EXPECT_EQ(registro.Testi(), caso.messaggi) << caso.nome;
    }
}

}  // namespace
