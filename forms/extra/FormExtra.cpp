// The movement entry window: its layout, how it opens, its field rules and its two lists.
//
// Events, as the field rules need them:
// - a field's change runs on every change of its text, typed or set here (setting the text a
//   field already holds is no change);
// - leaving a field is the keyboard focus moving to another control of this window; a message
//   box or another window taking the activation is not, or a look-up message would run the
//   look-up again;
// - selecting a list item here runs the list's handler exactly as the user's selection does,
//   also when that item was already selected.
#include <forms/extra/FormExtra.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>

#include <common/Messaggi.h>
#include <forms/common/CasellaLimitata.h>
#include <forms/common/Puntatore.h>
#include <forms/common/PulsanteImmagine.h>
#include <forms/extra/RegoleCampi.h>
#include <forms/common/Twips.h>
#include <common/Testo.h>
#include <hostmsg/Comando.h>

// Resources of a static library are registered by hand: nothing else references them.
static void RegistraImmagini() { Q_INIT_RESOURCE(immagini_extra); }

namespace zefa {

namespace {

const QColor ColoreSfondo(237, 239, 243);
const QColor ColoreDidascalia(26, 57, 115);
const QColor ColoreSeparatore(202, 209, 224);

const char* const VociCausale[] = {
    "Scegli una causale",
    "00001 Uscite operative addizionali",
    "00002 Entrate operative addizionali",
    "00003 Rientro crediti scaduti",
    "00004 Pagamento debiti scaduti",
    "00005 Disinvestimenti",
    "00006 Investimenti",
    "00007 Entrate finanziarie M/L",
    "00008 Uscite finanziarie M/L",
    "00009 Previsioni di anticipo",
};

struct VocePeriodicita {
    const char* voce;
    const char* periodicita;
    const char* mesi;  // nullptr: the months stay as they are, the user types them
    bool conMesi;
};

const VocePeriodicita VociPeriodicita[] = {
    {"Mensile", "M", nullptr, true},   {"Bimestrale", "2", "2", false},
    {"Trimestrale", "3", "3", false},  {"Quadrimestrale", "4", "4", false},
    {"Semestrale", "6", "6", false},   {"Annuale", "A", "0", false},
};

Movimento& Mov() { return SessioneCorrente().Movimento; }

std::string Testo(const QLineEdit* casella) { return casella->text().toStdString(); }

void Imposta(QLineEdit* casella, const std::string& testo) { ImpostaTesto(casella, QString::fromStdString(testo)); }


QFont FontDidascalia() {
    QFont font;
    font.setFamilies({"Verdana", "DejaVu Sans"});
    font.setPointSizeF(8.25);
    font.setBold(true);
    return font;
}

// Fields and lists use the classic 8 point dialog font, or the closest narrow sans-serif:
// a seven-digit code or a whole date must show in boxes designed for that font.
QFont FontCampi() {
    QFont font;
    font.setFamilies({"Tahoma", "Arial", "Liberation Sans", "DejaVu Sans Condensed", "DejaVu Sans"});
    font.setPointSizeF(8.25);
    return font;
}

void Accessibile(QWidget* controllo, const QString& nome, const QString& descrizione) {
    controllo->setAccessibleName(nome);
    controllo->setAccessibleDescription(descrizione);
}

// A label that shows data is read out by what it shows (Qt names a label by its text when it
// has no name of its own); what the data means is its description.
void Dati(QLabel* etichetta, const QString& significato) {
    etichetta->setAccessibleName(QString());
    etichetta->setAccessibleDescription(significato);
}

// Every control is placed from its twips, relative to its container.
void Posiziona(QWidget* controllo, int sinistra, int alto, int larghezza, int altezza) {
    const QWidget* finestra = controllo->window();
    controllo->setGeometry(twips::Rettangolo(sinistra, alto, larghezza, altezza, finestra->logicalDpiX(),
                                             finestra->logicalDpiY()));
}

QFrame* Pannello(QWidget* in, const char* nome, int l, int t, int w, int h, const QString& descrizione) {
    auto* pannello = new QFrame(in);
    pannello->setObjectName(QString::fromUtf8(nome));
    pannello->setFrameShape(QFrame::NoFrame);
    pannello->setAutoFillBackground(true);
    Posiziona(pannello, l, t, w, h);
    Accessibile(pannello, descrizione, descrizione);
    return pannello;
}

QFrame* Separatore(QWidget* in, const char* nome, int l, int t, int w, int h) {
    auto* barra = new QFrame(in);
    barra->setObjectName(nome);
    barra->setFrameShape(QFrame::NoFrame);
    barra->setAutoFillBackground(true);
    QPalette tavolozza = barra->palette();
    tavolozza.setColor(QPalette::Window, ColoreSeparatore);
    barra->setPalette(tavolozza);
    Posiziona(barra, l, t, w, h);
    Accessibile(barra, "Separatore", "Linea di separazione");
    return barra;
}

QLabel* Etichetta(QWidget* in, const char* nome, int l, int t, int w, int h) {
    auto* etichetta = new QLabel(in);
    etichetta->setObjectName(QString::fromUtf8(nome));
    // Host descriptions land here: they are shown as they are, never as markup.
    etichetta->setTextFormat(Qt::PlainText);
    etichetta->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    etichetta->setWordWrap(true);
    Posiziona(etichetta, l, t, w, h);
    return etichetta;
}

QLabel* Didascalia(QWidget* in, const char* nome, const QString& testo, int l, int t, int w, int h) {
    auto* etichetta = Etichetta(in, nome, l, t, w, h);
    etichetta->setText(testo);
    etichetta->setFont(FontDidascalia());
    QPalette tavolozza = etichetta->palette();
    tavolozza.setColor(QPalette::WindowText, ColoreDidascalia);
    etichetta->setPalette(tavolozza);
    return etichetta;
}

QLineEdit* Casella(QWidget* in, const char* nome, const QString& suggerimento, int l, int t, int w, int h) {
    auto* casella = new CasellaLimitata(in);
    casella->setObjectName(nome);
    casella->setToolTip(suggerimento);
    casella->setFont(FontCampi());
    QPalette tavolozza = casella->palette();
    tavolozza.setColor(QPalette::Base, Qt::white);
    casella->setPalette(tavolozza);
    Posiziona(casella, l, t, w, h);
    return casella;
}

QComboBox* Lista(QWidget* in, const char* nome, const QString& suggerimento, int l, int t, int w, int h) {
    auto* lista = new QComboBox(in);
    lista->setObjectName(QString::fromUtf8(nome));
    lista->setEditable(false);
    lista->setToolTip(suggerimento);
    lista->setFont(FontCampi());
    Posiziona(lista, l, t, w, h);
    return lista;
}

PulsanteImmagine* Immagine(QWidget* in, const char* nome, const char* risorsa, const QString& suggerimento,
                           int l, int t, int w, int h) {
    auto* pulsante = new PulsanteImmagine(QPixmap(QString::fromUtf8(risorsa)), in);
    pulsante->setObjectName(nome);
    pulsante->setToolTip(suggerimento);
    Posiziona(pulsante, l, t, w, h);
    Accessibile(pulsante, suggerimento, suggerimento);
    return pulsante;
}

// A caption names its field for screen readers too.
void Associa(QLabel* didascalia, QWidget* campo) {
    didascalia->setBuddy(campo);
    Accessibile(didascalia, didascalia->text(), campo->toolTip());
    Accessibile(campo, didascalia->text(), campo->toolTip());
}

}  // namespace

FormExtra::FormExtra(QWidget* parent) : QDialog(parent) {
    RegistraImmagini();
    setObjectName("FormExtra");
    setWindowTitle(TitoloProdotto);
    Accessibile(this, TitoloProdotto, "Movimento extra di tesoreria");
    QPalette tavolozza = palette();
    tavolozza.setColor(QPalette::Window, ColoreSfondo);
    setPalette(tavolozza);
    setAutoFillBackground(true);
    setFixedSize(twips::InPixel(7470, logicalDpiX()), twips::InPixel(5190, logicalDpiY()));

    CostruisciControlli();
    OrdinaTastiera();
    Collega();
}

FormExtra::~FormExtra() = default;

void FormExtra::CostruisciControlli() {
    Picture1 = new QLabel(this);
    Picture1->setObjectName("Picture1");
    Picture1->setPixmap(QPixmap(":/zefaextra/immagini/logo.png"));
    Picture1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Posiziona(Picture1, 2835, 180, 1905, 240);
    Accessibile(Picture1, "ZefaExtra", "Logo ZefaExtra");

    LabelRegistrazione = Didascalia(this, "LabelRegistrazione", "", 180, 540, 3255, 240);
    Dati(LabelRegistrazione, "Serie e numero della registrazione in modifica");

    FrameData = Pannello(this, "FrameData", 180, 900, 2490, 420, "Data");
    LabelData = Didascalia(FrameData, "LabelData", "Data", 90, 90, 510, 285);
    TextData = Casella(FrameData, "TextData", "Data operazione", 1395, 45, 1005, 330);
    Associa(LabelData, TextData);

    FrameTipo = Pannello(this, "FrameTipo", 2745, 900, 4560, 420, "Causale movimento");
    LabelTipo = Didascalia(FrameTipo, "LabelTipo", "Causale movimento", 180, 0, 1185, 375);
    ComboCausale = Lista(FrameTipo, "ComboCausale", "Causale movimento", 1440, 45, 3030, 315);
    for (const char* voce : VociCausale) ComboCausale->addItem(QString::fromUtf8(voce));
    ComboCausale->setCurrentIndex(-1);  // nothing selected until the window is prepared
    Associa(LabelTipo, ComboCausale);

    FrameCDare = Pannello(this, "FrameCDare", 180, 1440, 7170, 555, "Conto Dare");
    LabelCDare = Didascalia(FrameCDare, "LabelCDare", "C/Dare", 90, 90, 825, 285);
    TextContoDare = Casella(FrameCDare, "TextContoDare", "Conto Dare", 1395, 45, 780, 330);
    PicRicercaDare = Immagine(FrameCDare, "PicRicercaDare", ":/zefaextra/immagini/cerca.png",
                              "Cerca il conto Dare", 2250, 20, 420, 375);
    LabelDescrizioneDare = Etichetta(FrameCDare, "LabelDescrizioneDare", 2700, 90, 4290, 420);
    LabelDescrizioneDare->setFont(FontCampi());
    Dati(LabelDescrizioneDare, "Descrizione del conto Dare");
    Associa(LabelCDare, TextContoDare);

    FrameCAvere = Pannello(this, "FrameCAvere", 180, 2070, 7215, 555, "Conto Avere");
    LabelCAvere = Didascalia(FrameCAvere, "LabelCAvere", "C/Avere", 90, 90, 825, 285);
    TextContoAvere = Casella(FrameCAvere, "TextContoAvere", "Conto Avere", 1395, 45, 780, 330);
    PicRicercaAvere = Immagine(FrameCAvere, "PicRicercaAvere", ":/zefaextra/immagini/cerca.png",
                               "Cerca il conto Avere", 2250, 20, 420, 375);
    LabelDescrizioneAvere = Etichetta(FrameCAvere, "LabelDescrizioneAvere", 2745, 90, 4290, 420);
    LabelDescrizioneAvere->setFont(FontCampi());
    Dati(LabelDescrizioneAvere, "Descrizione del conto Avere");
    Associa(LabelCAvere, TextContoAvere);

    FrameDescrizione = Pannello(this, "FrameDescrizione", 180, 2700, 7215, 420, "Descrizione");
    LabelDescrizione = Didascalia(FrameDescrizione, "LabelDescrizione", "Descrizione", 90, 90, 1185, 285);
    TextDescrizione = Casella(FrameDescrizione, "TextDescrizione", "Descrizione del movimento", 1395, 45, 5640, 330);
    Associa(LabelDescrizione, TextDescrizione);

    FrameCBanca = Pannello(this, "FrameCBanca", 180, 3195, 7215, 555, "Conto Banca");
    LabelCBanca = Didascalia(FrameCBanca, "LabelCBanca", "C/Banca", 90, 90, 870, 285);
    TextContoBanca = Casella(FrameCBanca, "TextContoBanca", "Conto Banca", 1395, 45, 780, 330);
    PicRicercaBanca = Immagine(FrameCBanca, "PicRicercaBanca", ":/zefaextra/immagini/cerca.png",
                               "Cerca il conto Banca", 2250, 20, 420, 375);
    LabelDescrizioneBanca = Etichetta(FrameCBanca, "LabelDescrizioneBanca", 2745, 90, 4290, 420);
    LabelDescrizioneBanca->setFont(FontCampi());
    Dati(LabelDescrizioneBanca, "Descrizione del conto Banca");
    Associa(LabelCBanca, TextContoBanca);

    Frame2 = Separatore(this, "Frame2", 135, 3825, 7170, 60);

    FrameScadenza = Pannello(this, "FrameScadenza", 180, 3915, 2805, 420, "Scadenza");
    Label1 = Didascalia(FrameScadenza, "Label1", "Scadenza", 90, 90, 960, 285);
    TextScadenza = Casella(FrameScadenza, "TextScadenza", "Scadenza", 1395, 45, 1005, 330);
    Associa(Label1, TextScadenza);

    FrameImporto = Pannello(this, "FrameImporto", 4320, 3915, 2895, 420, "Importo");
    LabelImporto = Didascalia(FrameImporto, "LabelImporto", "Importo EURO", 90, 90, 1455, 240);
    TextImporto = Casella(FrameImporto, "TextImporto", "Importo", 1575, 45, 1275, 330);
    Associa(LabelImporto, TextImporto);

    Frame2_2 = Separatore(this, "Frame2_2", 135, 4365, 7215, 60);

    FramePeriodicità = Pannello(this, "FramePeriodicità", 180, 4545, 4875, 555, "Periodicità");
    LabelPeriodicità = Didascalia(FramePeriodicità, "LabelPeriodicità", "Periodicità", 90, 90, 1185, 285);
    ComboPeriodicità = Lista(FramePeriodicità, "ComboPeriodicità", "Periodicità", 1440, 45, 2040, 315);
    for (const auto& voce : VociPeriodicita) ComboPeriodicità->addItem(QString::fromUtf8(voce.voce));
    ComboPeriodicità->setCurrentIndex(-1);
    Associa(LabelPeriodicità, ComboPeriodicità);
    FrameMesi = Pannello(FramePeriodicità, "FrameMesi", 3600, 0, 1185, 420, "Mesi");
    LabelMesi = Didascalia(FrameMesi, "LabelMesi", "Mesi", 45, 90, 600, 285);
    TextMesi = Casella(FrameMesi, "TextMesi", "Mesi", 720, 45, 330, 330);
    Associa(LabelMesi, TextMesi);
    FrameMesi->hide();
    FramePeriodicità->hide();

    Frame1 = Pannello(this, "Frame1", 6210, 4545, 960, 420, "Conferma o chiudi");
    PicConferma = Immagine(Frame1, "PicConferma", ":/zefaextra/immagini/conferma.png", "Conferma", 0, 0, 420, 420);
    PicChiudi = Immagine(Frame1, "PicChiudi", ":/zefaextra/immagini/chiudi.png", "Chiudi", 540, 0, 420, 420);

    contoDare_ = {TextContoDare, LabelDescrizioneDare, &Movimento::ContoDare, "", "Codice Dare Errato"};
    contoAvere_ = {TextContoAvere, LabelDescrizioneAvere, &Movimento::ContoAvere, "", "Codice Avere Errato"};
    contoBanca_ = {TextContoBanca, LabelDescrizioneBanca, &Movimento::ContoBanca, "BANCA", "Conto Banca Errato"};
}

void FormExtra::OrdinaTastiera() {
    QWidget* ordine[] = {TextData,       ComboCausale, TextContoDare, TextContoAvere,   TextDescrizione,
                         TextContoBanca, TextScadenza, TextImporto,   ComboPeriodicità, TextMesi};
    for (std::size_t i = 0; i + 1 < std::size(ordine); ++i) setTabOrder(ordine[i], ordine[i + 1]);
}

void FormExtra::Collega() {
    connect(TextData, &QLineEdit::textChanged, this, [this] { Mov().Data = Testo(TextData); });
    connect(TextScadenza, &QLineEdit::textChanged, this, [this] { Mov().Scadenza = Testo(TextScadenza); });
    connect(TextDescrizione, &QLineEdit::textChanged, this,
            [this] { Mov().Descrizione = Testo(TextDescrizione); });
    connect(TextContoDare, &QLineEdit::textChanged, this, [this] { Conto_Change(contoDare_); });
    connect(TextContoAvere, &QLineEdit::textChanged, this, [this] { Conto_Change(contoAvere_); });
    connect(TextContoBanca, &QLineEdit::textChanged, this, [this] { Conto_Change(contoBanca_); });
    connect(TextImporto, &QLineEdit::textChanged, this, [this] { TextImporto_Change(); });
    connect(TextMesi, &QLineEdit::textChanged, this, [this] { Mov().Mesi = Testo(TextMesi); });

    // activated is the user's selection only (mouse, keyboard, wheel); selections made here
    // call the handler themselves, so each selection runs it exactly once.
    connect(ComboCausale, &QComboBox::activated, this, [this] { ComboCausale_Click(); });
    connect(ComboPeriodicità, &QComboBox::activated, this, [this] { ComboPeriodicità_Click(); });

    connect(PicRicercaDare, &QAbstractButton::clicked, this, [this] { CercaConto(contoDare_, ""); });
    connect(PicRicercaAvere, &QAbstractButton::clicked, this, [this] { CercaConto(contoAvere_, ""); });
    connect(PicRicercaBanca, &QAbstractButton::clicked, this, [this] { CercaConto(contoBanca_, "BANCA"); });
    connect(PicConferma, &QAbstractButton::clicked, this, [this] { PicConferma_Click(); });
    connect(PicChiudi, &QAbstractButton::clicked, this, [this] { PicChiudi_Click(); });

    for (QLineEdit* campo : {TextData, TextScadenza, TextContoDare, TextContoAvere, TextContoBanca, TextImporto}) {
        campo->installEventFilter(this);
    }
}

void FormExtra::ResizeTutto() {}

bool FormExtra::Prepara() {
    const std::string& tipo = SessioneCorrente().TipoGestione;
    if (tipo == "I") {
        PulisciTutto();
    } else if (tipo == "M") {
        if (RiempiModifica() != "OK") {
            esito_ = "error";
            return false;
        }
    } else {
        Carica();  // without a mode the window loads when it is shown
    }
    return true;
}

std::string FormExtra::VisualizzaExtra() {
    if (!Prepara()) return esito_;
    exec();
    return esito_;
}

bool FormExtra::Apri() {
    if (!Prepara()) return false;
    show();
    return true;
}

void FormExtra::Carica() {
    if (caricata_) return;
    caricata_ = true;
    const std::pair<QLineEdit*, int> limiti[] = {
        {TextDescrizione, 60}, {TextContoDare, 7}, {TextContoAvere, 7}, {TextMesi, 2}};
    for (const auto& [casella, massimo] : limiti) static_cast<CasellaLimitata*>(casella)->ImpostaLimite(massimo);
    CancellaFileTemporaneoPandex();
}

void FormExtra::CancellaFileTemporaneoPandex() {
    // Nothing is read back: a host that cannot delete its file has nothing to tell the user,
    // and the window opens all the same.
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    EseguiComandoHost(ComandoCancellaModifica);
    QApplication::restoreOverrideCursor();
}

void FormExtra::PulisciTutto() {
    Carica();
    TextData->clear();
    SelezionaCausale(0);
    for (QLineEdit* campo : {TextContoDare, TextContoAvere, TextDescrizione, TextContoBanca, TextScadenza, TextImporto}) {
        campo->clear();
    }
    LabelDescrizioneDare->clear();
    LabelDescrizioneAvere->clear();
    LabelDescrizioneBanca->clear();
    LabelRegistrazione->hide();
    if (SessioneCorrente().TipoGestione == "I") {
        SelezionaPeriodicita(0);
        FramePeriodicità->show();
    }
    TextMesi->clear();
    Mov().Mesi.clear();
}

std::string FormExtra::RiempiModifica() {
    const std::string letto = LeggiMovimentoDaModificare();
    if (letto != "OK") return letto;
    Carica();
    RiempiCampi();
    return "OK";
}

// Reading the movement from the host arrives with modify mode; until then a run in that mode
// says so and ends with "error", rather than opening an empty movement as if it had been read.
std::string FormExtra::LeggiMovimentoDaModificare() {
    const std::string testo = "La modifica di un movimento non è ancora disponibile.";
    MostraMessaggio(testo);
    return testo;
}

void FormExtra::RiempiCampi() {
    // Each assignment runs its field's change rule, which writes the value back: work from a copy.
    const Movimento letto = Mov();
    Imposta(TextData, letto.Data);
    int posizione = 0;
    for (char c : letto.IndiceCausale) {
        if (c < '0' || c > '9' || posizione > ComboCausale->count()) break;
        posizione = posizione * 10 + (c - '0');
    }
    // A causal that is not in the list shows the prompt, as one the host does not know.
    SelezionaCausale(posizione < ComboCausale->count() ? posizione : 0);
    Imposta(TextContoDare, letto.ContoDare);
    Imposta(TextContoAvere, letto.ContoAvere);
    Imposta(TextDescrizione, letto.Descrizione);
    Imposta(TextContoBanca, letto.ContoBanca);
    Imposta(TextScadenza, letto.Scadenza);
    Imposta(TextImporto, letto.Importo);
    Conto_LostFocus(contoAvere_);
    Conto_LostFocus(contoDare_);
    Conto_LostFocus(contoBanca_);
    LabelRegistrazione->setText(
        QString::fromStdString("Registrazione: " + letto.SerieRegistrazione + " " + letto.NumeroRegistrazione));
    LabelRegistrazione->show();
}

void FormExtra::SelezionaCausale(int posizione) {
    ComboCausale->setCurrentIndex(posizione);
    ComboCausale_Click();
}

void FormExtra::SelezionaPeriodicita(int posizione) {
    ComboPeriodicità->setCurrentIndex(posizione);
    ComboPeriodicità_Click();
}

void FormExtra::ComboCausale_Click() {
    const int posizione = ComboCausale->currentIndex();
    if (posizione < 0) return;
    Mov().Causale = testo::Sinistra(ComboCausale->currentText().toStdString(), 5);
    Mov().IndiceCausale = std::to_string(posizione);
}

void FormExtra::ComboPeriodicità_Click() {
    const QString scelta = ComboPeriodicità->currentText();
    for (const auto& voce : VociPeriodicita) {
        if (scelta != QString::fromUtf8(voce.voce)) continue;
        Mov().Periodicita = voce.periodicita;
        if (voce.mesi != nullptr) Mov().Mesi = voce.mesi;
        FrameMesi->setVisible(voce.conMesi);
        return;
    }
}

void FormExtra::Conto_Change(CampoConto& conto) {
    // A complete code is looked up at once, so its description shows while the user types on.
    if (testo::Lunghezza(Testo(conto.casella)) == 7) {
        Conto_LostFocus(conto);
    } else {
        conto.descrizione->clear();
    }
    Mov().*conto.campo = Testo(conto.casella);
}

void FormExtra::Conto_LostFocus(CampoConto& conto) {
    const std::string codice = Testo(conto.casella);
    std::string risposta;
    if (testo::MaggioreDiSpazio(codice)) {
        PuntatoreOccupato occupato;
        risposta = ControllaConto(codice, conto.tipo);
        if (risposta == ContoErrato) MostraMessaggio(conto.messaggio);
    }
    conto.descrizione->setText(QString::fromStdString(risposta));
}

void FormExtra::TextImporto_Change() {
    // The box keeps what is typed; the movement gets the amount form of the last valid text.
    std::string copia = Testo(TextImporto);
    if (ControllaNumero(copia, true, true)) {
        MostraMessaggio("Importo errato.");
        return;
    }
    Mov().Importo = copia;
}

void FormExtra::TextImporto_LostFocus() {
    std::string copia = Testo(TextImporto);
    if (ControllaNumero(copia, true, true)) {
        MostraMessaggio("Importo errato.");
        return;
    }
    Imposta(TextImporto, copia);
}

void FormExtra::Data_LostFocus(QLineEdit* casella) {
    const std::string testo = Testo(casella);
    if (testo.empty()) return;
    PuntatoreOccupato occupato;
    Imposta(casella, ControllaData(testo));
}

bool FormExtra::ControllaCampiErrore() {
    const auto rifiuta = [](const char* messaggio) {
        MostraMessaggio(messaggio);
        return true;
    };
    if (ComboCausale->currentIndex() == 0) return rifiuta("Scegli una causale");
    if (TextContoDare->text().isEmpty()) return rifiuta("Conto Dare obbligatorio.");
    if (TextContoAvere->text().isEmpty()) return rifiuta("Conto Avere obbligatorio.");
    if (ControllaConto(Testo(TextContoDare), "") == ContoErrato) return rifiuta("Codice Dare Errato");
    if (ControllaConto(Testo(TextContoAvere), "") == ContoErrato) return rifiuta("Codice Avere Errato");
    const std::string banca = Testo(TextContoBanca);
    if (testo::MaggioreDiSpazio(banca) && ControllaConto(banca, "BANCA") == ContoErrato) {
        return rifiuta("Codice Banca Errato");
    }
    if (TextDescrizione->text().isEmpty()) return rifiuta("Descrizione obbligatoria.");
    if (TextScadenza->text().isEmpty()) return rifiuta("Scadenza obbligatoria.");
    if (TextImporto->text().isEmpty()) return rifiuta("Importo obbligatorio.");
    std::string importo = Testo(TextImporto);
    if (ControllaNumero(importo, true, true)) return rifiuta("Importo errato.");
    return false;
}

void FormExtra::CercaConto(CampoConto& conto, const char* tipoMastro) {
    // The account search window hooks in here: it is shown with tipoMastro, and an account
    // picked there fills conto.casella (running its change rule) and then conto.descrizione.
    (void)tipoMastro;
    conto.casella->setFocus(Qt::OtherFocusReason);
}

void FormExtra::PicConferma_Click() {
    bool errore = false;
    {
        PuntatoreOccupato occupato;
        errore = ControllaCampiErrore();
    }
    if (errore) return;
    // Until the host takes registrations from this window, a complete movement says so
    // rather than seem to do nothing.
    MostraMessaggio("La registrazione non è ancora disponibile.");
    if (SessioneCorrente().TipoGestione == "I") TextData->setFocus(Qt::OtherFocusReason);
}

void FormExtra::PicChiudi_Click() {
    // The replication request after new registrations joins here, before the result is set.
    esito_ = "chiudi";
    done(QDialog::Accepted);
}

bool FormExtra::eventFilter(QObject* oggetto, QEvent* evento) {
    if (evento->type() == QEvent::FocusOut) {
        const auto motivo = static_cast<QFocusEvent*>(evento)->reason();
        if (motivo != Qt::ActiveWindowFocusReason && motivo != Qt::PopupFocusReason) {
            if (oggetto == TextData || oggetto == TextScadenza) {
                Data_LostFocus(static_cast<QLineEdit*>(oggetto));
            } else if (oggetto == TextContoDare) {
                Conto_LostFocus(contoDare_);
            } else if (oggetto == TextContoAvere) {
                Conto_LostFocus(contoAvere_);
            } else if (oggetto == TextContoBanca) {
                Conto_LostFocus(contoBanca_);
            } else if (oggetto == TextImporto) {
                TextImporto_LostFocus();
            }
        }
    }
    return QDialog::eventFilter(oggetto, evento);
}

void FormExtra::showEvent(QShowEvent* evento) {
    Carica();
    QDialog::showEvent(evento);
}

void FormExtra::keyPressEvent(QKeyEvent* evento) {
    // Escape would close the window past its closing steps and lose the movement being typed.
    if (evento->key() == Qt::Key_Escape) {
        evento->accept();
        return;
    }
    QDialog::keyPressEvent(evento);
}

}  // namespace zefa
