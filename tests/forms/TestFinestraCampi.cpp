// Typing into the window: dates, amounts and account codes as a user enters them, with every
// request the window sends recorded by the scripted host; the two lists and the months.
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QTimer>

#include "FinestraDiProva.h"
#include "support/Finestre.h"

using namespace zefa;
using zefa::test::FinestraDiProva;

namespace {

// The tests compare messages whole, so the trailing blank is part of the text. Two rows below
// append it after a "\r", when the year read from the date falls under the limit.
const std::string AnnoMinimo = "L'anno è inferiore a 1985 ";

// One row serves both date fields. After the field is left, dopo is compared with the box and also
// with the movement's own value, so the two must agree even when the date is refused.
struct CasoData {
    const char* scritto;
    std::string dopo;       // the box after leaving it
    std::string messaggio;  // "" for none
};

// Accepted dates come back padded with a four-digit year: 150108 gives 15/01/2008, and 1/2/85
// gives 01/02/1985. A refused date leaves one space in the box, not an empty text. 31/12/1984 is
// the last day before the lower limit, 29/02/2007 falls in a year that is not a leap year, and
// month 13 has a message of its own. Eight digits without slashes are refused, although six are
// accepted.
const CasoData CasiData[] = {
    {"150108", "15/01/2008", ""},
    {"1/2/85", "01/02/1985", ""},
    {"31/12/1984", " ", "Data errata: 31/12/1984\r" + AnnoMinimo},
    {"29/02/2007", " ", "Data errata: 29/02/2007"},
    {"05/13/2008", " ", "Mese errato: 05/13/2008"},
    {"1508", " ", "Data errata: 1508"},
    {"15012008", " ", "Data errata: 15012008"},
    {"15/01", " ", "Data errata: 15/01\r" + AnnoMinimo},
    {"/", " ", "Data errata: /"},
};

// Each pair of field and row gets a window of its own, so a space left by a refused date cannot
// reach the next row.
TEST_F(FinestraDiProva, LaDataSiRiscriveOSiRifiutaUscendoDalCampo) {
    for (const char* campo : {"TextData", "TextScadenza"}) {
        for (const auto& caso : CasiData) {
            SCOPED_TRACE(std::string(campo) + " " + caso.scritto);
            Apri();
            // The record restarts after opening, so that the messages compared below belong to
            // this row alone.
            registro.Azzera();
            Scrivi(campo, caso.scritto);
            EXPECT_TRUE(Messaggi().empty());  // nothing is checked while typing
            Tab();
            EXPECT_EQ(Testo(campo), caso.dopo);
            EXPECT_EQ(std::string(campo) == "TextData" ? Mov().Data : Mov().Scadenza, caso.dopo);
            if (caso.messaggio.empty()) {
                EXPECT_TRUE(Messaggi().empty());
            } else {
                EXPECT_EQ(Messaggi(), std::vector<std::string>{caso.messaggio});
            }
            // Qt keeps override cursors on a stack, so a null pointer here shows that every busy
            // pointer raised was also taken down, on the refused dates too.
            EXPECT_EQ(QApplication::overrideCursor(), nullptr);
            finestra.reset();
        }
    }
}

// The movement copies the raw text at each change, while checking and rewriting wait until the
// field is left. An emptied field is left without a message.
TEST_F(FinestraDiProva, LaDataSegueIlMovimentoAOgniCambioEUnCampoVuotoNonSiControlla) {
    Apri();
    Scrivi("TextData", "15");
    EXPECT_EQ(Mov().Data, "15");
    // Typing continues after the text already there: "15" followed by "0108" makes "150108".
    Scrivi("TextData", "0108");
    EXPECT_EQ(Mov().Data, "150108");
    QTest::keyClick(Controllo<QWidget>("TextData"), Qt::Key_Backspace);
    EXPECT_EQ(Mov().Data, "15010");
    Controllo("TextData")->clear();
    Tab();
    EXPECT_EQ(Testo("TextData"), "");
    EXPECT_TRUE(Messaggi().empty());
    // Leaving a rejected date again says so again: the single space is no date.
    Scrivi("TextScadenza", "1508");
    Tab();
    Fuoco("TextScadenza");
    Tab();
    // The second message ends right after its prefix: the space left in the box does not appear as
    // a further blank.
    EXPECT_EQ(Messaggi(), (std::vector<std::string>{"Data errata: 1508", "Data errata: "}));
}

// Qt also takes the focus from a field when its window stops being the active one. That loss must
// not start the date step, so 150108 stays as typed until the Tab, which is a real leaving.
TEST_F(FinestraDiProva, UnMessaggioOUnAltraFinestraNonSonoUscireDalCampo) {
    Apri();
    Scrivi("TextData", "150108");
    QWidget altra;
    altra.show();
    altra.activateWindow();
    // Activation arrives through the event loop. Without this wait the text could be compared
    // before the field had lost the focus, and the test would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&altra));
    EXPECT_EQ(Testo("TextData"), "150108");
    finestra->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(finestra.get()));
    EXPECT_EQ(QApplication::focusWidget(), Controllo<QWidget>("TextData"));
    Tab();
    EXPECT_EQ(Testo("TextData"), "15/01/2008");
}

// Messages are counted in two stages: those while typing, then those that leaving adds.
// importoScrivendo is compared both before and after leaving, because leaving must not change the
// movement's amount.
struct CasoImporto {
    const char* scritto;
    std::size_t messaggiScrivendo;
    std::string importoScrivendo;  // Movimento.Importo before leaving
    std::string dopo;              // the box after leaving
    std::size_t messaggiUscendo;   // further messages on leaving
};

// Each key tries the whole text typed so far, and the movement keeps the last amount that passed.
// For "12a3", "12" stores 12,00, then "12a" and "12a3" each give a message, and leaving gives a
// third while the box keeps 12a3. A point followed by one digit is read as decimal (12.5 gives
// 12,50), whereas in 1.234,5 it separates thousands. "12," gets no zeros added, and blanks pass as
// "   ,00".
const CasoImporto CasiImporto[] = {
    {"12", 0, "12,00", "12,00", 0},   {"12.5", 0, "12,50", "12,50", 0}, {"1.234,5", 0, "1.234,50", "1.234,50", 0},
    {"-3,5", 0, "-3,50", "-3,50", 0}, {"12,", 0, "12,", "12,", 0},      {"1a", 1, "1,00", "1a", 1},
    {"12a3", 2, "12,00", "12a3", 1},  {"-a", 1, "-,00", "-a", 1},       {"   ", 0, "   ,00", "   ,00", 0},
};

TEST_F(FinestraDiProva, LImportoSiProvaAOgniTastoESiRiscriveUscendo) {
    for (const auto& caso : CasiImporto) {
        SCOPED_TRACE(caso.scritto);
        Apri();
        registro.Azzera();
        Scrivi("TextImporto", caso.scritto);
        EXPECT_EQ(Messaggi().size(), caso.messaggiScrivendo);
        for (const auto& m : Messaggi()) EXPECT_EQ(m, "Importo errato.");
        EXPECT_EQ(Testo("TextImporto"), caso.scritto);  // not rewritten while typing
        EXPECT_EQ(Mov().Importo, caso.importoScrivendo);
        Tab();
        EXPECT_EQ(Testo("TextImporto"), caso.dopo);
        // The movement already held the completed amount from the last accepted key, so leaving
        // only brings the box into line with it.
        EXPECT_EQ(Mov().Importo, caso.importoScrivendo);
        EXPECT_EQ(Messaggi().size(), caso.messaggiScrivendo + caso.messaggiUscendo);
        finestra.reset();
    }
}

// The code is typed key by key to pin down the moment of the request: none up to the sixth digit,
// one at the seventh, and one more on leaving.
TEST_F(FinestraDiProva, UnCodiceDiSetteCifreSiControllaAlSettimoTastoEUscendo) {
    Apri();
    const std::string codice = "0101001";
    for (std::size_t i = 0; i < codice.size(); ++i) {
        QTest::keyClick(Controllo<QWidget>("TextContoDare"), codice[i]);
        // With i from 0 to 5 no request may exist yet. At i = 6 the length reaches seven and
        // exactly one is expected.
        EXPECT_EQ(Controlli().size(), i + 1 < codice.size() ? 0u : 1u) << i;
        EXPECT_EQ(Mov().ContoDare, codice.substr(0, i + 1));
    }
    ASSERT_EQ(Controlli().size(), 1u);
    // The fourth entry is the account kind: empty for this field, "BANCA" for the bank account.
    EXPECT_EQ(Controlli()[0].parametri, (std::vector<std::string>{"504", "EXTRACONTROLLACODICE", "0101001", "", ""}));
    EXPECT_EQ(Controllo<QLabel>("LabelDescrizioneDare")->text(), "Cassa contanti");
    Fuoco("TextContoDare");
    Tab();
    // The answer obtained at the seventh digit is not reused: leaving asks the host for the same
    // code again.
    EXPECT_EQ(CodiciControllati(), (std::vector<std::string>{"0101001", "0101001"}));
    EXPECT_EQ(Controllo<QLabel>("LabelDescrizioneDare")->text(), "Cassa contanti");
    EXPECT_TRUE(Messaggi().empty());
    // The busy pointer was up for each request, and is down again.
    EXPECT_EQ(Puntatori(), (std::vector<Qt::CursorShape>{Qt::WaitCursor, Qt::WaitCursor}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A description belongs to a complete code only. Going from seven characters to six must empty the
// label at once, without a new request, or the label would describe an account no longer in the
// box.
TEST_F(FinestraDiProva, CancellandoUnaCifraLaDescrizioneSparisceSubito) {
    Apri();
    Scrivi("TextContoDare", "0101001");
    QTest::keyClick(Controllo<QWidget>("TextContoDare"), Qt::Key_Backspace);
    EXPECT_EQ(Controllo<QLabel>("LabelDescrizioneDare")->text(), "");
    EXPECT_EQ(Mov().ContoDare, "010100");
    EXPECT_EQ(Controlli().size(), 1u);
    // Six characters are no code: leaving says so without asking the host.
    Tab();
    EXPECT_EQ(Controlli().size(), 1u);
    EXPECT_EQ(Messaggi(), std::vector<std::string>{"Codice Dare Errato"});
    EXPECT_EQ(Controllo<QLabel>("LabelDescrizioneDare")->text(), "ERR");
}

// The kind in tipo is compared only on requests really sent, so it has no effect in rows where
// inviati is empty.
struct CasoConto {
    const char* campo;
    const char* etichetta;
    const char* scritto;
    std::vector<std::string> inviati;  // codes the host is asked for, typing and leaving
    std::string tipo;                  // the account kind sent
    std::string descrizione;           // the label after leaving
    std::vector<std::string> messaggi;
};

// A seven-character code known to the host is sent twice, while typing and on leaving, without
// messages. An unknown one is also sent twice and refused each time. 01a1001 has the right length
// but contains a letter, so it is refused twice without a request, whereas the blank inside 010
// 001 does not stop the code from being sent. A text of the wrong length is refused only on
// leaving, and a lone blank counts as no code: no request, no message and an empty label.
const CasoConto CasiConto[] = {
    {"TextContoDare",
     "LabelDescrizioneDare",
     "9999999",
     {"9999999", "9999999"},
     "",
     "ERR",
     {"Codice Dare Errato", "Codice Dare Errato"}},
    {"TextContoAvere", "LabelDescrizioneAvere", "0202001", {"0202001", "0202001"}, "", "Fornitori diversi", {}},
    {"TextContoAvere",
     "LabelDescrizioneAvere",
     "0909009",
     {"0909009", "0909009"},
     "",
     "ERR",
     {"Codice Avere Errato", "Codice Avere Errato"}},
    {"TextContoDare", "LabelDescrizioneDare", "010 001", {"010 001", "010 001"}, "", "Conto con spazio", {}},
    {"TextContoDare", "LabelDescrizioneDare", "01a1001", {}, "", "ERR", {"Codice Dare Errato", "Codice Dare Errato"}},
    {"TextContoBanca", "LabelDescrizioneBanca", "1801001", {"1801001", "1801001"}, "BANCA", "Banca Popolare c/c", {}},
    {"TextContoBanca",
     "LabelDescrizioneBanca",
     "0101009",
     {"0101009", "0101009"},
     "BANCA",
     "ERR",
     {"Conto Banca Errato", "Conto Banca Errato"}},
    // An eighth character: looked up at the seventh, emptied at the eighth, refused on leaving.
    {"TextContoBanca", "LabelDescrizioneBanca", "18010011", {"1801001"}, "BANCA", "ERR", {"Conto Banca Errato"}},
    {"TextContoBanca", "LabelDescrizioneBanca", "12345", {}, "BANCA", "ERR", {"Conto Banca Errato"}},
    {"TextContoAvere", "LabelDescrizioneAvere", " ", {}, "", "", {}},
};

TEST_F(FinestraDiProva, ICodiciDeiContiSiControllanoComeScritti) {
    for (const auto& caso : CasiConto) {
        SCOPED_TRACE(std::string(caso.campo) + " '" + caso.scritto + "'");
        Apri();
        // Both records restart for each row, since the lists of codes and messages are compared
        // whole.
        host.Azzera();
        registro.Azzera();
        Scrivi(caso.campo, caso.scritto);
        Tab();
        EXPECT_EQ(CodiciControllati(), caso.inviati);
        for (const auto& richiesta : Controlli()) EXPECT_EQ(richiesta.parametri.at(3), caso.tipo);
        EXPECT_EQ(Controllo<QLabel>(caso.etichetta)->text().toStdString(), caso.descrizione);
        EXPECT_EQ(Messaggi(), caso.messaggi);
        finestra.reset();
    }
}

// The first Tab leaves the debit account and the second leaves the field after it, so two empty
// fields in a row must stay silent.
TEST_F(FinestraDiProva, UscireDaUnContoVuotoNonChiedeNulla) {
    Apri();
    Fuoco("TextContoDare");
    Tab();
    Tab();
    EXPECT_TRUE(Controlli().empty());
    EXPECT_TRUE(Messaggi().empty());
}

TEST_F(FinestraDiProva, LaDescrizioneDelHostSiMostraComeTestoSemplice) {
    Apri();
    Scrivi("TextContoDare", "0101002");
    auto* etichetta = Controllo<QLabel>("LabelDescrizioneDare");
    // The format is checked as well as the text because QLabel returns the same string from text()
    // even when it draws the tags as markup. With its default automatic format, this description
    // would appear in bold.
    EXPECT_EQ(etichetta->textFormat(), Qt::PlainText);
    EXPECT_EQ(etichetta->text(), "<b>Cassa</b> & valori");
}

// A failed connection gives two messages in a fixed order: the error first, then the refusal an
// unknown code would get. The code stays in the movement, since typing is copied there whatever
// the lookup answers.
TEST_F(FinestraDiProva, UnHostIrraggiungibileDaErroreEPoiCodiceErrato) {
    Apri();
    // The address changes once the window is open, so that the lookup at the seventh digit is what
    // meets the unreachable host.
    SessioneCorrente().HostIP = "127.0.0.1:1";
    Scrivi("TextContoDare", "0101001");
    ASSERT_EQ(Messaggi().size(), 2u);
    // rfind with position 0 tests only the beginning of the text; the reason that follows depends
    // on the network layer.
    EXPECT_EQ(Messaggi()[0].rfind("error\r\n", 0), 0u) << Messaggi()[0];  // and why, below
    EXPECT_EQ(Messaggi()[1], "Codice Dare Errato");
    EXPECT_EQ(Controllo<QLabel>("LabelDescrizioneDare")->text(), "ERR");
    EXPECT_EQ(Mov().ContoDare, "0101001");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A real modal box takes the activation away from the field and gives it back: that is no
// leaving of the field, so the code is looked up once at the seventh digit, not again.
TEST_F(FinestraDiProva, UnaVeraFinestraDiMessaggioNonFaUscireDalCampo) {
    std::vector<std::string> mostrati;
    // The recording shown here opens a true modal dialog, so the field goes through the same loss
    // and return of activation as with a user's message box.
    ImpostaMostratore([&](const std::string& testo) {
        mostrati.push_back(testo);
        QDialog box(QApplication::activeWindow());
        box.setModal(true);
        // exec() blocks until the box closes, so the closing has to be scheduled beforehand. The
        // delay lets the box become active first, which the check inside confirms; otherwise the
        // activation would never have left the field.
        QTimer::singleShot(50, &box, [&box] {
            EXPECT_TRUE(box.isActiveWindow());
            box.accept();
        });
        box.exec();
    });
    Apri();
    Scrivi("TextContoDare", "9999999");
    finestra->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(finestra.get()));
    EXPECT_EQ(CodiciControllati(), std::vector<std::string>{"9999999"});
    EXPECT_EQ(mostrati, std::vector<std::string>{"Codice Dare Errato"});
    EXPECT_EQ(QApplication::focusWidget(), Controllo<QWidget>("TextContoDare"));
    Tab();
    // The Tab is a true leaving, so the second lookup appears only now.
    EXPECT_EQ(CodiciControllati(), (std::vector<std::string>{"9999999", "9999999"}));
    // The function set above refers to the local vector, so it is removed before that vector goes
    // out of scope.
    ImpostaMostratore({});
}

// Choosing an entry writes two values: the position padded to five digits as the code, and the
// bare position as the index. Position 3 gives 00003 and 3.
TEST_F(FinestraDiProva, LaCausaleSceltaVaNelMovimento) {
    Apri();
    Scegli("ComboCausale", 3);
    EXPECT_EQ(Mov().Causale, "00003");
    EXPECT_EQ(Mov().IndiceCausale, "3");
    Scegli("ComboCausale", 9);
    EXPECT_EQ(Mov().Causale, "00009");
    EXPECT_EQ(Mov().IndiceCausale, "9");
    // Every causal asks for the same fields.
    for (const char* nome : {"TextData", "TextContoDare", "TextContoAvere", "TextDescrizione", "TextContoBanca",
                             "TextScadenza", "TextImporto"}) {
        EXPECT_TRUE(Controllo<QWidget>(nome)->isVisible() && Controllo<QWidget>(nome)->isEnabled()) << nome;
    }
}

TEST_F(FinestraDiProva, LaPeriodicitaDaCodiceMesiEPannelloDeiMesi) {
    struct Caso {
        int posizione;
        std::string periodicita;
        std::string mesi;
        bool pannelloMesi;
    };
    // The order of the rows matters. Position 0 shows the months panel but leaves the months as
    // they were, so its "0" is what the annual row before it wrote.
    const Caso casi[] = {
        {1, "2", "2", false}, {2, "3", "3", false}, {3, "4", "4", false},
        {4, "6", "6", false}, {5, "A", "0", false}, {0, "M", "0", true},  // Mensile keeps the months
    };
    Apri();
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.posizione);
        auto* lista = Controllo<QComboBox>("ComboPeriodicità");
        Fuoco("ComboPeriodicità");
        // This starts one step away, so that a single arrow key lands on the wanted entry. Setting
        // the index from code must not run the list's rule: before the last row it selects
        // position 1, and if the rule ran the months would become "2" instead of staying "0".
        lista->setCurrentIndex(caso.posizione == 0 ? 1 : caso.posizione - 1);  // where the user comes from
        QTest::keyClick(lista, caso.posizione == 0 ? Qt::Key_Up : Qt::Key_Down);
        ASSERT_EQ(lista->currentIndex(), caso.posizione);
        EXPECT_EQ(Mov().Periodicita, caso.periodicita);
        EXPECT_EQ(Mov().Mesi, caso.mesi);
        EXPECT_EQ(Controllo<QWidget>("FrameMesi")->isVisible(), caso.pannelloMesi);
    }
}

// The months box and the movement can differ for a while. "3" is typed, the six-month entry puts
// "6" in the movement, and going back to monthly shows the box again with "3" while the movement
// keeps "6". Only editing the box makes the movement follow it again.
TEST_F(FinestraDiProva, DopoSemestraleMensileTieneISeiMesiFinoAlCampoMesi) {
    Apri();
    Scrivi("TextMesi", "3");
    EXPECT_EQ(Mov().Mesi, "3");
    Scegli("ComboPeriodicità", 4);
    EXPECT_EQ(Mov().Mesi, "6");
    EXPECT_FALSE(Controllo<QWidget>("FrameMesi")->isVisible());
    Scegli("ComboPeriodicità", 0);
    EXPECT_EQ(Mov().Periodicita, "M");
    EXPECT_EQ(Mov().Mesi, "6");
    EXPECT_TRUE(Controllo<QWidget>("FrameMesi")->isVisible());
    EXPECT_EQ(Testo("TextMesi"), "3");
    // The empty text adds no character; the Backspace that follows is what removes the "3".
    Scrivi("TextMesi", "");
    QTest::keyClick(Controllo<QWidget>("TextMesi"), Qt::Key_Backspace);
    EXPECT_EQ(Mov().Mesi, "");
    Scrivi("TextMesi", "12");
    EXPECT_EQ(Mov().Mesi, "12");
}

// Qt's currentIndexChanged is not emitted when the index stays the same, so the rules cannot
// depend on it alone. The values planted below would survive if clearing skipped an entry already
// selected.
TEST_F(FinestraDiProva, LaSceltaDaCodiceEseguiraLaRegolaAncheSullaStessaVoce) {
    auto& f = Apri();
    // Already on position 0 of both lists: clearing selects them again, and their rules run.
    Mov().Causale = "xx";
    Mov().IndiceCausale = "7";
    Mov().Periodicita = "A";
    f.PulisciTutto();
    EXPECT_EQ(Mov().Causale, "Scegl");
    EXPECT_EQ(Mov().IndiceCausale, "0");
    EXPECT_EQ(Mov().Periodicita, "M");
}

TEST_F(FinestraDiProva, LeImmaginiDiRicercaPortanoAlCampo) {
    Apri();
    const std::pair<const char*, const char*> coppie[] = {{"PicRicercaDare", "TextContoDare"},
                                                          {"PicRicercaAvere", "TextContoAvere"},
                                                          {"PicRicercaBanca", "TextContoBanca"}};
    for (const auto& [immagine, campo] : coppie) {
        // The focus starts on a field unrelated to the search, so that finding it on the account
        // box afterwards is the effect of the click.
        Fuoco("TextDescrizione");
        // The search window is closed without a choice: only the focus moves.
        test::QuandoAppare("zefa::FormRicercaConto", [](QWidget* ricerca) { test::Clicca(ricerca, "PicChiudi"); });
        Clicca(immagine);
        // The window's own focusWidget() is used because it remembers the focused child even while
        // the window is not the active one.
        EXPECT_EQ(finestra->focusWidget(), Controllo<QWidget>(campo)) << immagine;
    }
    EXPECT_TRUE(Controlli().empty());
    EXPECT_EQ(finestra->Esito(), "");
}

TEST_F(FinestraDiProva, IlPuntatoreOccupatoCopreLaRiscritturaDellaData) {
    Apri();
    std::vector<Qt::CursorShape> visti;
    // The date message is shown from inside the date step: the busy pointer is still up.
    ImpostaMostratore([&visti](const std::string&) {
        const QCursor* puntatore = QApplication::overrideCursor();
        // The arrow stands for "no override cursor", which makes a pointer taken down too early
        // visible in the comparison.
        visti.push_back(puntatore != nullptr ? puntatore->shape() : Qt::ArrowCursor);
    });
    Scrivi("TextData", "1508");
    Tab();
    EXPECT_EQ(visti, std::vector<Qt::CursorShape>{Qt::WaitCursor});
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
