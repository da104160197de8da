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

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>

#include <common/Marcatori.h>
#include <common/Messaggi.h>
#include <common/Testo.h>
#include <forms/common/CasellaLimitata.h>
#include <forms/extra/CompletamentoConto.h>
#include <forms/common/PulsanteImmagine.h>
#include <forms/common/Puntatore.h>
#include <forms/common/Trappola.h>
#include <forms/extra/RegoleCampi.h>
#include <forms/regole/TestiFinestra.h>
#include <forms/search/FormRicercaConto.h>
#include <hostmsg/Comando.h>
#include <hostmsg/ExtraRegistrazione.h>
#include <hostmsg/Modifica.h>
#include <hostmsg/Risposte.h>

#include <forms/extra/ControlliExtra.h>

// Resources of a static library are registered by hand: nothing else references them.
static void RegistraImmagini() { Q_INIT_RESOURCE(immagini_extra); }

namespace zefa {

namespace {

Movimento& Mov() { return SessioneCorrente().Movimento; }

constexpr const char* TastoRicerca = " (F4: cerca il conto)";
constexpr const char* Suggerimenti = ", suggerimenti disponibili durante la digitazione";

std::string Testo(const QLineEdit* casella) { return casella->text().toStdString(); }

void Imposta(QLineEdit* casella, const std::string& testo) { ImpostaTesto(casella, QString::fromStdString(testo)); }

}  // namespace

FormExtra::FormExtra(QWidget* parent) : FormExtra(NessunaReplica(), parent) {}

FormExtra::FormExtra(ServizioReplica& replica, QWidget* parent)
    : QDialog(parent), replica_(replica), trappola_(new Trappola(this)) {
    RegistraImmagini();
    setObjectName("FormExtra");
    setWindowTitle(TitoloProdotto);
    // A fixed layout: the frame offers closing only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    aspetto::PreparaFinestra(this, TitoloProdotto, "Movimento extra di tesoreria", extra::Larghezza, extra::Altezza);

    CostruisciControlli();
    OrdinaTastiera();
    Collega();
}

FormExtra::~FormExtra() = default;

void FormExtra::CostruisciControlli() {
    const auto tabella = extra::Tabella();
    const aspetto::Controlli c = aspetto::Costruisci(this, tabella);
    LabelRegistrazione = aspetto::Trova<QLabel>(c, "LabelRegistrazione");
    TextData = aspetto::Trova<QLineEdit>(c, "TextData");
    ComboCausale = aspetto::Trova<QComboBox>(c, "ComboCausale");
    TextContoDare = aspetto::Trova<QLineEdit>(c, "TextContoDare");
    TextContoAvere = aspetto::Trova<QLineEdit>(c, "TextContoAvere");
    TextDescrizione = aspetto::Trova<QLineEdit>(c, "TextDescrizione");
    TextContoBanca = aspetto::Trova<QLineEdit>(c, "TextContoBanca");
    TextScadenza = aspetto::Trova<QLineEdit>(c, "TextScadenza");
    TextImporto = aspetto::Trova<QLineEdit>(c, "TextImporto");
    FramePeriodicità = aspetto::Trova<QFrame>(c, "FramePeriodicità");
    ComboPeriodicità = aspetto::Trova<QComboBox>(c, "ComboPeriodicità");
    FrameMesi = aspetto::Trova<QFrame>(c, "FrameMesi");
    TextMesi = aspetto::Trova<QLineEdit>(c, "TextMesi");
    PicRicercaDare = aspetto::Trova<PulsanteImmagine>(c, "PicRicercaDare");
    PicRicercaAvere = aspetto::Trova<PulsanteImmagine>(c, "PicRicercaAvere");
    PicRicercaBanca = aspetto::Trova<PulsanteImmagine>(c, "PicRicercaBanca");
    PicConferma = aspetto::Trova<PulsanteImmagine>(c, "PicConferma");
    PicChiudi = aspetto::Trova<PulsanteImmagine>(c, "PicChiudi");

    for (const char* voce : extra::VociCausale) ComboCausale->addItem(QString::fromUtf8(voce));
    ComboCausale->setCurrentIndex(-1);  // nothing selected until the window is prepared
    for (const auto& voce : extra::VociPeriodicita) ComboPeriodicità->addItem(QString::fromUtf8(voce.voce));
    ComboPeriodicità->setCurrentIndex(-1);
    FrameMesi->hide();
    FramePeriodicità->hide();
    TextImporto->setAlignment(Qt::AlignRight | Qt::AlignVCenter);  // amounts read from the right

    contoDare_ = {TextContoDare, aspetto::Trova<QLabel>(c, "LabelDescrizioneDare"), &Movimento::ContoDare, "",
                  testi::CodiceDareErrato};
    contoAvere_ = {TextContoAvere, aspetto::Trova<QLabel>(c, "LabelDescrizioneAvere"), &Movimento::ContoAvere, "",
                   testi::CodiceAvereErrato};
    contoBanca_ = {TextContoBanca, aspetto::Trova<QLabel>(c, "LabelDescrizioneBanca"), &Movimento::ContoBanca,
                   marcatori::Banca, testi::ContoBancaErrato};
    // The key that searches the field's account, told where its help is read.
    for (QLineEdit* casella : {TextContoDare, TextContoAvere, TextContoBanca}) {
        casella->setToolTip(casella->toolTip() + TastoRicerca);
        casella->setAccessibleDescription(casella->accessibleDescription() + Suggerimenti + TastoRicerca);
    }
    const std::pair<CampoConto*, const char*> suggeriti[] = {
        {&contoDare_, "Dare"}, {&contoAvere_, "Avere"}, {&contoBanca_, "Banca"}};
    for (const auto& suggerito : suggeriti) {
        CampoConto* conto = suggerito.first;  // a plain variable: some compilers capture no binding
        new CompletamentoConto(conto->casella, conto->tipo, QString("Suggerimenti per il conto ") + suggerito.second,
                               [this, conto](const std::string& codice, const std::string& descrizione) {
                                   trappola_->Esegui([&] { ScegliConto(*conto, codice, descrizione); });
                               });
    }
}

void FormExtra::OrdinaTastiera() {
    QWidget* ordine[] = {TextData,       ComboCausale, TextContoDare, TextContoAvere,   TextDescrizione,
                         TextContoBanca, TextScadenza, TextImporto,   ComboPeriodicità, TextMesi};
    for (std::size_t i = 0; i + 1 < std::size(ordine); ++i) setTabOrder(ordine[i], ordine[i + 1]);
}

void FormExtra::Collega() {
    connect(TextData, &QLineEdit::textChanged, this, trappola_->Avvolgi([this] { Mov().Data = Testo(TextData); }));
    connect(TextScadenza, &QLineEdit::textChanged, this,
            trappola_->Avvolgi([this] { Mov().Scadenza = Testo(TextScadenza); }));
    connect(TextDescrizione, &QLineEdit::textChanged, this,
            trappola_->Avvolgi([this] { Mov().Descrizione = Testo(TextDescrizione); }));
    connect(TextContoDare, &QLineEdit::textChanged, this, trappola_->Avvolgi([this] { Conto_Change(contoDare_); }));
    connect(TextContoAvere, &QLineEdit::textChanged, this, trappola_->Avvolgi([this] { Conto_Change(contoAvere_); }));
    connect(TextContoBanca, &QLineEdit::textChanged, this, trappola_->Avvolgi([this] { Conto_Change(contoBanca_); }));
    connect(TextImporto, &QLineEdit::textChanged, this, trappola_->Avvolgi([this] { TextImporto_Change(); }));
    connect(TextMesi, &QLineEdit::textChanged, this, trappola_->Avvolgi([this] { Mov().Mesi = Testo(TextMesi); }));

    // activated is the user's selection only (mouse, keyboard, wheel); selections made here
    // call the handler themselves, so each selection runs it exactly once.
    connect(ComboCausale, &QComboBox::activated, this, trappola_->Avvolgi([this] { ComboCausale_Click(); }));
    connect(ComboPeriodicità, &QComboBox::activated, this, trappola_->Avvolgi([this] { ComboPeriodicità_Click(); }));

    connect(PicRicercaDare, &QAbstractButton::clicked, this,
            trappola_->Avvolgi([this] { CercaConto(contoDare_, ""); }));
    connect(PicRicercaAvere, &QAbstractButton::clicked, this,
            trappola_->Avvolgi([this] { CercaConto(contoAvere_, ""); }));
    connect(PicRicercaBanca, &QAbstractButton::clicked, this,
            trappola_->Avvolgi([this] { CercaConto(contoBanca_, marcatori::Banca); }));
    connect(PicConferma, &QAbstractButton::clicked, this, trappola_->Avvolgi([this] { PicConferma_Click(); }));
    connect(PicChiudi, &QAbstractButton::clicked, this, trappola_->Avvolgi([this] { PicChiudi_Click(); }));

    for (QLineEdit* campo : {TextData, TextScadenza, TextContoDare, TextContoAvere, TextContoBanca, TextImporto}) {
        campo->installEventFilter(this);
    }

    // Confirming from the keyboard: the field being typed in is left first, as a click on the
    // picture leaves it.
    for (const QKeySequence& tasti :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* scorciatoia = new QShortcut(tasti, this);
        connect(scorciatoia, &QShortcut::activated, this, trappola_->Avvolgi([this] {
            PicConferma->setFocus(Qt::ShortcutFocusReason);
            PicConferma_Click();
        }));
    }
}

void FormExtra::ResizeTutto() {}

bool FormExtra::Prepara() {
    const std::string& tipo = SessioneCorrente().TipoGestione;
    if (tipo == marcatori::Inserimento) {
        PulisciTutto();
    } else if (tipo == marcatori::Modifica) {
        if (RiempiModifica() != marcatori::Letto) {
            esito_ = marcatori::Errore;
            return false;
        }
    } else {
        Carica();  // without a mode the window loads when it is shown
    }
    return true;
}

std::string FormExtra::VisualizzaExtra() {
    const bool preparata = Prepara();
    // What failed in a handler while the window was being prepared or shown is the caller's.
    trappola_->Rilancia();
    if (!preparata) return esito_;
    exec();
    trappola_->Rilancia();
    return esito_;
}

bool FormExtra::Apri() {
    const bool preparata = Prepara();
    trappola_->Rilancia();
    if (!preparata) return false;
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
    for (QLineEdit* campo :
         {TextContoDare, TextContoAvere, TextDescrizione, TextContoBanca, TextScadenza, TextImporto}) {
        campo->clear();
    }
    for (CampoConto* conto : {&contoDare_, &contoAvere_, &contoBanca_}) conto->descrizione->clear();
    LabelRegistrazione->hide();
    if (SessioneCorrente().TipoGestione == marcatori::Inserimento) {
        SelezionaPeriodicita(0);
        FramePeriodicità->show();
    }
    TextMesi->clear();
    Mov().Mesi.clear();
}

std::string FormExtra::RiempiModifica() {
    const std::string letto = LeggiMovimentoDaModificare();
    if (letto != marcatori::Letto) return letto;
    Carica();
    RiempiCampi();
    return marcatori::Letto;
}

std::string FormExtra::LeggiMovimentoDaModificare() {
    return ExtraLeggiModifica([this](const std::string& codice) { return CercaCausale(codice); });
}

int FormExtra::CercaCausale(const std::string& codice) const {
    // The prompt at position 0 is never a causal.
    for (int posizione = 1; posizione < ComboCausale->count(); ++posizione) {
        if (testo::Sinistra(ComboCausale->itemText(posizione).toStdString(), 5) == codice) return posizione;
    }
    return 0;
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
    for (const auto& voce : extra::VociPeriodicita) {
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
        if (risposta == marcatori::ContoErrato) MostraMessaggio(conto.messaggio);
    }
    conto.descrizione->setText(QString::fromStdString(risposta));
}

void FormExtra::TextImporto_Change() {
    // The box keeps what is typed; the movement gets the amount form of the last valid text.
    std::string copia = Testo(TextImporto);
    if (ControllaNumero(copia, true, true)) {
        MostraMessaggio(testi::ImportoErrato);
        return;
    }
    Mov().Importo = copia;
}

void FormExtra::TextImporto_LostFocus() {
    std::string copia = Testo(TextImporto);
    if (ControllaNumero(copia, true, true)) {
        MostraMessaggio(testi::ImportoErrato);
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
    regole::CampiMovimento campi;
    campi.causale = ComboCausale->currentIndex();
    campi.contoDare = Testo(TextContoDare);
    campi.contoAvere = Testo(TextContoAvere);
    campi.descrizione = Testo(TextDescrizione);
    campi.contoBanca = Testo(TextContoBanca);
    campi.scadenza = Testo(TextScadenza);
    campi.importo = Testo(TextImporto);
    const auto rifiutato = [](const std::string& codice, const std::string& tipo) {
        return ControllaConto(codice, tipo) == marcatori::ContoErrato;
    };
    const regole::EsitoConferma esito = regole::PrimoErrore(campi, rifiutato);
    if (esito.messaggio.empty()) return false;
    MostraMessaggio(esito.messaggio);
    // The next keys go to the field the message is about.
    if (QWidget* campo = CampoDi(esito.campo)) campo->setFocus(Qt::OtherFocusReason);
    return true;
}

QWidget* FormExtra::CampoDi(regole::Campo campo) const {
    switch (campo) {
        case regole::Campo::Causale: return ComboCausale;
        case regole::Campo::ContoDare: return TextContoDare;
        case regole::Campo::ContoAvere: return TextContoAvere;
        case regole::Campo::ContoBanca: return TextContoBanca;
        case regole::Campo::Descrizione: return TextDescrizione;
        case regole::Campo::Scadenza: return TextScadenza;
        case regole::Campo::Importo: return TextImporto;
        case regole::Campo::Nessuno: break;
    }
    return nullptr;
}

void FormExtra::CercaConto(CampoConto& conto, const char* tipoMastro) {
    {
        // A new window for every search, released at once: the next one starts afresh.
        FormRicercaConto ricerca(this);
        esito_ = ricerca.VisualizzaRicercaConto(tipoMastro);
    }
    const std::string scelto = SessioneCorrente().ContoScelto;
    const std::string descrizione = SessioneCorrente().DescrizioneScelta;
    if (!scelto.empty()) ScegliConto(conto, scelto, descrizione);
    // Back to this window, whatever the window system does when the search window goes.
    activateWindow();
    conto.casella->setFocus(Qt::OtherFocusReason);
}

void FormExtra::ScegliConto(CampoConto& conto, const std::string& codice, const std::string& descrizione) {
    // The field's change rule runs (a whole code is looked up); the label then shows the
    // description the choice came with.
    Imposta(conto.casella, codice);
    conto.descrizione->setText(QString::fromStdString(descrizione));
}

void FormExtra::PicConferma_Click() {
    bool errore = false;
    {
        PuntatoreOccupato occupato;
        errore = ControllaCampiErrore();
    }
    if (errore) return;
    const std::string tipo = SessioneCorrente().TipoGestione;
    if (tipo != marcatori::Inserimento && tipo != marcatori::Modifica) return;  // nothing to send
    if (tipo == marcatori::Inserimento) {
        PuntatoreOccupato occupato;
        esito_ = ExtraRegistrazione();
        if (esito_ != marcatori::Errore) registratoInQuestaChiamata_ = true;
    } else {
        {
            PuntatoreOccupato occupato;
            esito_ = ExtraScriviModifica(replica_);
        }
        if (esito_ != marcatori::Errore) Chiudi();
    }
    if (esito_ != marcatori::Errore && !esito_.empty()) {
        MostraMessaggio(esito_);
        if (isVisible()) PulisciTutto();  // insert mode: ready for the next movement
    }
    if (tipo == marcatori::Modifica && esito_.empty()) DiciSpostamento();
    if (tipo == marcatori::Inserimento) TextData->setFocus(Qt::OtherFocusReason);
}

// A movement moved to another registration gets a new identity: the user is told which, once
// the window has gone, as a modification's message is.
void FormExtra::DiciSpostamento() {
    const auto& r = SessioneCorrente().RispostaMessaggio;
    if (r == nullptr || r->Messaggio != "CAMBIOREGISTRAZIONE") return;
    if (r->Serie.empty() || r->Numero.empty() || r->Esercizio.empty()) return;
    MostraMessaggio("Movimento spostato: ora " + r->Serie + " " + r->Numero + " dell'esercizio " + r->Esercizio);
}

void FormExtra::PicChiudi_Click() {
    const auto& s = SessioneCorrente();
    // New movements are replicated when the last account check was answered "OK", and always
    // when this call registered one: a mistyped account after it must not leave it out.
    const bool ultimoControlloOk =
        s.RispostaMessaggio != nullptr && s.RispostaMessaggio->TipoMessaggio == marcatori::Letto;
    if (s.TipoGestione == marcatori::Inserimento &&
        ((s.RegistrazioneEseguita && ultimoControlloOk) || registratoInQuestaChiamata_)) {
        esito_ = replica_.Richiedi();
    }
    esito_ = marcatori::Chiudi;
    Chiudi();
}

void FormExtra::Chiudi() {
    chiudendo_ = true;
    done(QDialog::Accepted);
}

void FormExtra::closeEvent(QCloseEvent* evento) {
    if (chiudendo_ || trappola_->Scattata()) {
        QDialog::closeEvent(evento);
        return;
    }
    // The window system's close (title bar, desktop shortcut) is the close picture: the
    // movements registered in this run get their replication, and the caller "chiudi".
    evento->ignore();
    trappola_->Esegui([this] { PicChiudi_Click(); });
}

bool FormExtra::eventFilter(QObject* oggetto, QEvent* evento) {
    if (evento->type() == QEvent::FocusOut) {
        const auto motivo = static_cast<QFocusEvent*>(evento)->reason();
        if (motivo != Qt::ActiveWindowFocusReason && motivo != Qt::PopupFocusReason) {
            trappola_->Esegui([this, oggetto] { CampoLasciato(oggetto); });
        }
    }
    return QDialog::eventFilter(oggetto, evento);
}

void FormExtra::CampoLasciato(QObject* oggetto) {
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

void FormExtra::showEvent(QShowEvent* evento) {
    trappola_->Esegui([this] { Carica(); });
    QDialog::showEvent(evento);
}

void FormExtra::keyPressEvent(QKeyEvent* evento) {
    // A key whose step failed, or that comes once the window is ending, goes on as usual.
    if (!trappola_->Valuta([this, evento] { return TastoGestito(evento); }, false)) QDialog::keyPressEvent(evento);
}

bool FormExtra::TastoGestito(QKeyEvent* evento) {
    // Escape closes as the close picture does, through its steps.
    if (evento->key() == Qt::Key_Escape) {
        evento->accept();
        PicChiudi_Click();
        return true;
    }
    // F4 in an account field is its search picture.
    if (evento->key() == Qt::Key_F4 && evento->modifiers() == Qt::NoModifier) {
        if (CampoConto* conto = ContoDi(QApplication::focusWidget())) {
            evento->accept();
            CercaConto(*conto, conto->tipo);
            return true;
        }
    }
    // Enter in a text box, or on a closed list, moves on, as Tab does (the box is left, its
    // leave step runs). An open list's popup takes Enter itself: it never comes here.
    const bool invio = evento->key() == Qt::Key_Return || evento->key() == Qt::Key_Enter;
    QWidget* fuoco = QApplication::focusWidget();
    const bool campo = qobject_cast<QLineEdit*>(fuoco) != nullptr || fuoco == ComboCausale || fuoco == ComboPeriodicità;
    if (invio && (evento->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && campo) {
        evento->accept();
        focusNextChild();
        return true;
    }
    return false;
}

FormExtra::CampoConto* FormExtra::ContoDi(QWidget* controllo) {
    for (CampoConto* conto : {&contoDare_, &contoAvere_, &contoBanca_}) {
        if (controllo != nullptr && controllo == conto->casella) return conto;
    }
    return nullptr;
}

}  // namespace zefa
