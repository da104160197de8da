// Confirming: the ten checks stop at the first failure, in their order, and ask the host
// again for the codes; clearing for a new movement.
#include <QComboBox>
#include <QLabel>

#include "FinestraDiProva.h"

using namespace zefa;
using zefa::test::FinestraDiProva;

namespace {

// A movement typed field by field; an empty value is left untouched.
struct Compilazione {
    // The defaults let a table row give only its leading values: {3} chooses just the causal, and
    // {} fills in nothing. An empty string skips a field in the middle. The constructor must stay
    // implicit, because the rows build it from nested braces.
    Compilazione(int c = 0, QString d = {}, QString a = {}, QString de = {}, QString b = {}, QString s = {},
                 QString i = {})
        : causale(c), dare(d), avere(a), descrizione(de), banca(b), scadenza(s), importo(i) {}
    int causale;
    QString dare, avere, descrizione, banca, scadenza, importo;
};

// richieste holds only what the confirmation itself sends; the lookups made while the fields are
// being filled in are cleared away first.
struct CasoConferma {
    const char* nome;
    Compilazione dati;
    std::string messaggio;               // "" when every check passes
    std::vector<std::string> richieste;  // codes the confirmation asks the host for
};

// The rows follow the order of the checks: causal, both accounts present, debit code, credit code,
// bank code, description, due date, amount present, amount valid. "senza avere" sends nothing
// although its debit code is good, so both presence checks come before any lookup. The codes asked
// for show how far the checks got. A refused due date leaves a space in its box, which counts as
// filled in, so the next failure is the amount. An amount of blanks passes, having become "   ,00"
// on leaving.
const CasoConferma CasiConferma[] = {
    {"vuota", {}, "Scegli una causale", {}},
    {"solo causale", {3}, "Conto Dare obbligatorio.", {}},
    {"senza avere", {3, "0101001"}, "Conto Avere obbligatorio.", {}},
    {"dare errato", {3, "9999999", "0202001"}, "Codice Dare Errato", {"9999999"}},
    {"dare incompleto", {3, "01010", "0202001"}, "Codice Dare Errato", {}},
    {"avere errato", {3, "0101001", "0909009"}, "Codice Avere Errato", {"0101001", "0909009"}},
    {"banca errata",
     {3, "0101001", "0202001", "", "0101009"},
     "Codice Banca Errato",
     {"0101001", "0202001", "0101009"}},
    {"senza descrizione", {3, "0101001", "0202001"}, "Descrizione obbligatoria.", {"0101001", "0202001"}},
    {"banca buona",
     {3, "0101001", "0202001", "", "1801001"},
     "Descrizione obbligatoria.",
     {"0101001", "0202001", "1801001"}},
    // A lone blank is no bank account: not looked up, not refused.
    {"banca di uno spazio", {3, "0101001", "0202001", "Affitto", " ", "15/03/2026", "12"}, "", {"0101001", "0202001"}},
    {"senza scadenza", {3, "0101001", "0202001", "Affitto"}, "Scadenza obbligatoria.", {"0101001", "0202001"}},
    {"scadenza rifiutata",
     {3, "0101001", "0202001", "Affitto", "", "31/12/1984"},
     "Importo obbligatorio.",
     {"0101001", "0202001"}},
    {"senza importo",
     {3, "0101001", "0202001", "Affitto", "", "15/03/2026"},
     "Importo obbligatorio.",
     {"0101001", "0202001"}},
    {"importo errato",
     {3, "0101001", "0202001", "Affitto", "", "15/03/2026", "12a"},
     "Importo errato.",
     {"0101001", "0202001"}},
    {"importo di spazi", {3, "0101001", "0202001", "Affitto", "", "15/03/2026", "   "}, "", {"0101001", "0202001"}},
    {"completa",
     {3, "0101001", "0202001", "Affitto", "1801001", "15/03/2026", "1.250,5"},
     "",
     {"0101001", "0202001", "1801001"}},
};

class Conferma : public FinestraDiProva {
protected:
    // Values are typed through the widgets, so each field goes through its usual steps while
    // typing and on leaving. A causal of 0 leaves the list untouched.
    void Compila(const Compilazione& dati) {
        if (dati.causale > 0) Scegli("ComboCausale", dati.causale);
        const std::pair<const char*, QString> campi[] = {
            {"TextContoDare", dati.dare},   {"TextContoAvere", dati.avere},  {"TextDescrizione", dati.descrizione},
            {"TextContoBanca", dati.banca}, {"TextScadenza", dati.scadenza}, {"TextImporto", dati.importo}};
        for (const auto& [nome, valore] : campi) {
            if (!valore.isEmpty()) Scrivi(nome, valore);
        }
        // Moving to the date leaves the last field typed, so its checks and rewriting are over
        // before a test clears the records or clicks.
        Fuoco("TextData");
    }
};

TEST_F(Conferma, IDieciControlliSiFermanoAlPrimoNelLoroOrdine) {
    for (const auto& caso : CasiConferma) {
        SCOPED_TRACE(caso.nome);
        auto& f = Apri();
        Compila(caso.dati);
        // Typing and leaving the account fields already sent lookups and may have shown messages.
        // Clearing here, after filling in and before the click, keeps them out of the comparison.
        host.Azzera();
        registro.Azzera();
        Clicca("PicConferma");
        // A movement that passes every check is registered, and the host's confirmation shown.
        const bool passa = caso.messaggio.empty();
        // Exactly one message is expected either way: the first failed check, with no later one
        // added, or the host's confirmation.
        EXPECT_EQ(Messaggi(), std::vector<std::string>{passa ? test::ConfermaRegistrazione : caso.messaggio});
        EXPECT_EQ(CodiciControllati(), caso.richieste);
        EXPECT_EQ(Registrazioni().size(), passa ? 1u : 0u);
        EXPECT_EQ(host.Registrate().size(), Controlli().size() + Registrazioni().size())
            << "only account checks and the registration are sent";
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(f.Esito(), passa ? test::ConfermaRegistrazione : std::string());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        if (!passa) {
            registro.Azzera();
            // true means that an error was found. A failed confirmation leaves the boxes as they
            // were, so running the checks again finds the same error.
            EXPECT_TRUE(f.ControllaCampiErrore());
        } else {
            EXPECT_EQ(Testo("TextContoDare"), "");  // cleared for the next movement
        }
        finestra.reset();
    }
}

// The boxes are the source for the checks: emptying the description and spoiling the amount in the
// movement must raise no error while the boxes still hold good values.
TEST_F(Conferma, IControlliLegganoICampiNonIlMovimento) {
    Apri();
    Compila({3, "0101001", "0202001", "Affitto", "", "15/03/2026", "12"});
    // A movement changed behind the window's back does not fool the checks...
    Mov().Descrizione.clear();
    Mov().Importo = "x";
    registro.Azzera();
    EXPECT_FALSE(finestra->ControllaCampiErrore());
    EXPECT_TRUE(Messaggi().empty());
    // ...and the checks test a copy: the amount box is not rewritten by them.
    EXPECT_EQ(Testo("TextImporto"), "12,00");  // rewritten when the field was left, not here
    // Setting the text from code leaves the focus where it is, so nothing completes the amount
    // beforehand. If the checks wrote their result back, the box would show 7,00.
    Controllo("TextImporto")->setText("7");
    EXPECT_FALSE(finestra->ControllaCampiErrore());
    EXPECT_EQ(Testo("TextImporto"), "7");
}

TEST_F(Conferma, IlPuntatoreOccupatoCopreIControlliDiConferma) {
    Apri();
    Compila({3, "0101001", "0202001", "Affitto", "", "15/03/2026", "12"});
    // The lookups made while filling in have already raised the pointer, so the confirmation's
    // share is counted from here.
    const std::size_t prima = Puntatori().size();
    Clicca("PicConferma");
    const auto puntatori = Puntatori();
    // This has to be an ASSERT: the lines below index up to prima + 2 and would read past the end
    // of a shorter list.
    ASSERT_EQ(puntatori.size(), prima + 3);  // two account checks, then the registration
    EXPECT_EQ(puntatori[prima], Qt::WaitCursor);
    EXPECT_EQ(puntatori[prima + 1], Qt::WaitCursor);
    EXPECT_EQ(puntatori[prima + 2], Qt::WaitCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // In insert mode the date field has the focus afterwards, ready for the next movement.
    EXPECT_EQ(QApplication::focusWidget(), Controllo<QWidget>("TextData"));
}

TEST_F(Conferma, SenzaModalitaLaCausaleNonSceltaPassaIlPrimoControllo) {
    // With no management mode in the session, the unchosen causal is not refused, and the first
    // message comes from the debit account.
    SessioneCorrente().TipoGestione = "";
    Apri();
    Clicca("PicConferma");
    EXPECT_EQ(Messaggi(), std::vector<std::string>{"Conto Dare obbligatorio."});
}

// Clicking the picture has to count as leaving the amount, the last field typed. The registration
// therefore carries the date and amount as rewritten, not the raw keys.
TEST_F(Conferma, CliccareConfermaEsceDalCampoPrima) {
    Apri();
    Compila({3, "0101001", "0202001", "Affitto", "", "15/03/2026", ""});
    Scrivi("TextData", "150108");
    Scrivi("TextImporto", "12");
    Clicca("PicConferma");
    EXPECT_EQ(Messaggi(), std::vector<std::string>{test::ConfermaRegistrazione});
    ASSERT_EQ(Registrazioni().size(), 1u);
    EXPECT_EQ(Registrazioni()[0].parametri[2], "20080115");  // the date as rewritten on leaving
    // The amount travels in two parts, split at the comma: "12" becomes 12,00 and is sent as "12"
    // and "00".
    EXPECT_EQ(Registrazioni()[0].parametri[9], "12");
    EXPECT_EQ(Registrazioni()[0].parametri[10], "00");
}

// Every field is filled and both lists are moved off their first entry, so each empty value found
// afterwards is the work of the clearing.
TEST_F(Conferma, PulisciTuttoRiportaLaFinestraAlNuovoMovimento) {
    auto& f = Apri();
    Scrivi("TextData", "150108");
    Compila({4, "0101001", "0202001", "Affitto ufficio", "1801001", "15/03/2026", "1.250,5"});
    // The six-month entry hides the months panel and writes "6" as the months, so both have to be
    // undone below.
    Scegli("ComboPeriodicità", 4);
    ASSERT_EQ(Controllo<QLabel>("LabelDescrizioneBanca")->text(), "Banca Popolare c/c");
    host.Azzera();

    f.PulisciTutto();
    for (const char* nome : {"TextData", "TextContoDare", "TextContoAvere", "TextDescrizione", "TextContoBanca",
                             "TextScadenza", "TextImporto", "TextMesi"}) {
        EXPECT_EQ(Testo(nome), "") << nome;
    }
    for (const char* nome : {"LabelDescrizioneDare", "LabelDescrizioneAvere", "LabelDescrizioneBanca"}) {
        EXPECT_EQ(Controllo<QLabel>(nome)->text(), "") << nome;
    }
    EXPECT_EQ(Controllo<QComboBox>("ComboCausale")->currentIndex(), 0);
    EXPECT_EQ(Controllo<QComboBox>("ComboPeriodicità")->currentIndex(), 0);
    EXPECT_TRUE(Controllo<QWidget>("FramePeriodicità")->isVisible());
    EXPECT_TRUE(Controllo<QWidget>("FrameMesi")->isVisible());
    EXPECT_FALSE(Controllo<QWidget>("LabelRegistrazione")->isVisible());
    const Movimento& m = Mov();
    for (const std::string* campo :
         {&m.Data, &m.ContoDare, &m.ContoAvere, &m.Descrizione, &m.ContoBanca, &m.Scadenza, &m.Importo, &m.Mesi}) {
        // The months are empty here, although choosing the monthly entry alone would have kept the
        // "6". Clearing therefore has to empty them as a step of its own.
        EXPECT_EQ(*campo, "");
    }
    // The two lists do not leave empty values behind: selecting position 0 runs their rules, which
    // write that entry's own code and index.
    EXPECT_EQ(m.Causale, "Scegl");
    EXPECT_EQ(m.IndiceCausale, "0");
    EXPECT_EQ(m.Periodicita, "M");
    EXPECT_TRUE(host.Registrate().empty());  // clearing asks the host nothing
    EXPECT_TRUE(f.isVisible());
}

}  // namespace
