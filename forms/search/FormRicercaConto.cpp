// The account search window: layout, modes, ledger lists, sizing, the search, the result
// list, its sorting and the choice.
//
// Events, as the window needs them:
// - leaving the search box is the keyboard focus moving to another control of this window;
//   a message box or another window taking the activation is not;
// - a click on the search box is a mouse click only: moving into it with the keyboard leaves
//   the prompt in place (the search removes it);
// - the choice takes the row selected when the double click arrives (the one its first click
//   selected), not a row found from the pointer.
#include <forms/search/FormRicercaConto.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTableView>
#include <algorithm>
#include <optional>

#include <common/Marcatori.h>
#include <common/Messaggi.h>
#include <common/Sessione.h>
#include <common/Testo.h>
#include <forms/common/PulsanteImmagine.h>
#include <forms/common/Puntatore.h>
#include <forms/common/Trappola.h>
#include <forms/common/Twips.h>
#include <forms/search/ControlliRicerca.h>
#include <hostmsg/RicercaConti.h>
#include <hostmsg/TabelleConti.h>

#include "ModelloCodici.h"

// Resources of a static library are registered by hand: nothing else references them.
static void RegistraImmaginiRicerca() { Q_INIT_RESOURCE(immagini_ricerca); }

namespace zefa {

namespace {

std::string Testo(const QLineEdit* casella) { return casella->text().toStdString(); }

QString Qt8(const std::string& testo) { return QString::fromUtf8(testo.data(), static_cast<qsizetype>(testo.size())); }

// The two pale bands behind the rows, one band a row, alternating; the selection and the
// text are drawn over them as usual.
class DelegatoRighe : public QStyledItemDelegate {
public:
    explicit DelegatoRighe(QObject* genitore)
        : QStyledItemDelegate(genitore), sfondo_(QString::fromUtf8(ricerca::ImmagineSfondoRighe)) {}

    void paint(QPainter* pittore, const QStyleOptionViewItem& opzione, const QModelIndex& indice) const override {
        Trappola::Proteggi(this, [&] {
            const int banda = sfondo_.height() / 2;
            pittore->drawPixmap(opzione.rect, sfondo_,
                                QRect(0, indice.row() % 2 == 0 ? 0 : banda, sfondo_.width(), banda));
            QStyledItemDelegate::paint(pittore, opzione, indice);
        });
    }

private:
    QPixmap sfondo_;
};

// "Nessun conto trovato", "Trovato 1 conto", "Trovati 1.234 conti".
QString TestoConteggio(std::size_t righe) {
    if (righe == 0) return QStringLiteral("Nessun conto trovato");
    if (righe == 1) return QStringLiteral("Trovato 1 conto");
    const QLocale italiano(QLocale::Italian, QLocale::Italy);
    return QStringLiteral("Trovati %1 conti").arg(italiano.toString(static_cast<qulonglong>(righe)));
}

// The header labels are indexed from 1, as their names are: label i heads column i - 1.
constexpr int ColonnaDi(int testata) { return testata - 1; }

bool Invio(QEvent* evento) {
    if (evento->type() != QEvent::KeyPress) return false;
    const int tasto = static_cast<QKeyEvent*>(evento)->key();
    return tasto == Qt::Key_Return || tasto == Qt::Key_Enter;
}

}  // namespace

FormRicercaConto::FormRicercaConto(QWidget* parent) : QDialog(parent), trappola_(new Trappola(this)) {
    RegistraImmaginiRicerca();
    setObjectName("FormRicercaConto");
    setWindowTitle(QString::fromUtf8(ricerca::Titolo));
    aspetto::PreparaFinestra(this, QString::fromUtf8(ricerca::Titolo), "Ricerca di un conto per mastro e nome",
                             ricerca::Larghezza,
                             static_cast<int>(ricerca::AltezzaFinestra(0)) - ricerca::AltezzaCornice);
    CostruisciControlli();
    OrdinaTastiera();
    Collega();
}

FormRicercaConto::~FormRicercaConto() = default;

void FormRicercaConto::CostruisciControlli() {
    const auto tabella = ricerca::Tabella();
    const aspetto::Controlli c = aspetto::Costruisci(this, tabella);
    Label1 = aspetto::Trova<QLabel>(c, "Label1");
    ComboRicercaMastro = aspetto::Trova<QComboBox>(c, "ComboRicercaMastro");
    ComboRicercaMastroBanca = aspetto::Trova<QComboBox>(c, "ComboRicercaMastroBanca");
    TextRicercaConto = aspetto::Trova<QLineEdit>(c, "TextRicercaConto");
    CheckIniziale = aspetto::Trova<QCheckBox>(c, "CheckIniziale");
    PictureRicercaConto = aspetto::Trova<PulsanteImmagine>(c, "PictureRicercaConto");
    PicChiudi = aspetto::Trova<PulsanteImmagine>(c, "PicChiudi");
    FrameCodici = aspetto::Trova<QFrame>(c, "FrameCodici");
    TestataCodice[1] = aspetto::Trova<QLabel>(c, "TestataCodice1");
    TestataCodice[2] = aspetto::Trova<QLabel>(c, "TestataCodice2");
    PicFreccina[1] = aspetto::Trova<QLabel>(c, "PicFreccina1");
    PicFreccina[2] = aspetto::Trova<QLabel>(c, "PicFreccina2");
    LWCodici = aspetto::Trova<QTableView>(c, "LWCodici");
    LabelConteggio = aspetto::Trova<QLabel>(c, "LabelConteggio");
    descrizioneLista_ = LWCodici->accessibleDescription();

    for (int i = 1; i <= 2; ++i) {
        for (QWidget* testata : {static_cast<QWidget*>(TestataCodice[i]), static_cast<QWidget*>(PicFreccina[i])}) {
            QPalette tavolozza = testata->palette();
            tavolozza.setColor(QPalette::Window, aspetto::ColoreSeparatore);
            testata->setPalette(tavolozza);
            testata->setAutoFillBackground(true);
        }
        TestataCodice[i]->setWordWrap(false);
        TestataCodice[i]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        TestataCodice[i]->setCursor(Qt::PointingHandCursor);
        // A click on an indicator is a click on its header label.
        PicFreccina[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    freccinaOrdinata_[1] = true;
    freccinaOrdinata_[2] = false;

    modello_ = new ricerca::ModelloCodici(this);
    LWCodici->setModel(modello_);
    LWCodici->setItemDelegate(new DelegatoRighe(LWCodici));
    // The header labels above the list stand for its columns.
    LWCodici->horizontalHeader()->hide();
    LWCodici->horizontalHeader()->setHighlightSections(false);
    QHeaderView* righe = LWCodici->verticalHeader();
    righe->setMinimumSectionSize(1);
    righe->setSectionResizeMode(QHeaderView::Fixed);
    righe->setDefaultSectionSize(twips::InPixel(ricerca::AltezzaRiga, logicalDpiY()));
    // The code column is as wide as its header label.
    LWCodici->setColumnWidth(ricerca::ColonnaCodice,
                             twips::InPixel(ricerca::Voce("TestataCodice1").larghezza, logicalDpiX()));
    LWCodici->setColumnWidth(ricerca::ColonnaDescrizione,
                             twips::InPixel(ricerca::LarghezzaColonnaDescrizione, logicalDpiX()));
    LWCodici->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    LWCodici->setTextElideMode(Qt::ElideRight);
    LWCodici->hide();

    // The two pictures are in the keyboard order of this window.
    PictureRicercaConto->setFocusPolicy(Qt::StrongFocus);
    PicChiudi->setFocusPolicy(Qt::StrongFocus);
    TextRicercaConto->setText(QString::fromUtf8(ricerca::TestoDaRicercare));
    MostraOrdinamento();
}

void FormRicercaConto::OrdinaTastiera() {
    QWidget* ordine[] = {
        LWCodici,         PicChiudi,    PictureRicercaConto, ComboRicercaMastro, ComboRicercaMastroBanca,
        TextRicercaConto, CheckIniziale};
    for (std::size_t i = 0; i + 1 < std::size(ordine); ++i) setTabOrder(ordine[i], ordine[i + 1]);
}

void FormRicercaConto::Collega() {
    connect(PictureRicercaConto, &QAbstractButton::clicked, this,
            trappola_->Avvolgi([this] { PictureRicercaConto_Click(); }));
    connect(PicChiudi, &QAbstractButton::clicked, this, trappola_->Avvolgi([this] { PicChiudi_Click(); }));
    for (QObject* oggetto : {static_cast<QObject*>(TestataCodice[1]), static_cast<QObject*>(TestataCodice[2]),
                             static_cast<QObject*>(TextRicercaConto), static_cast<QObject*>(LWCodici),
                             static_cast<QObject*>(LWCodici->viewport())}) {
        oggetto->installEventFilter(this);
    }
}

void FormRicercaConto::Carica() {
    if (caricata_) return;
    caricata_ = true;
    auto& sessione = SessioneCorrente();
    sessione.ContoScelto.clear();
    sessione.DescrizioneScelta.clear();
}

void FormRicercaConto::Prepara(const std::string& TipoMastro) {
    Carica();
    const bool banca = TipoMastro == marcatori::Banca;
    ComboRicercaMastro->setVisible(!banca);
    ComboRicercaMastroBanca->setVisible(banca);
    // The caption names the list the mode shows.
    QComboBox* lista = banca ? ComboRicercaMastroBanca : ComboRicercaMastro;
    Label1->setBuddy(lista);
    lista->setAccessibleName(Label1->text());
    PulisciFinestra(TipoMastro);
    ResizeTutto();
}

std::string FormRicercaConto::VisualizzaRicercaConto(const std::string& TipoMastro) {
    Prepara(TipoMastro);
    // What failed in a handler while the window was being prepared or shown is the caller's.
    trappola_->Rilancia();
    exec();
    trappola_->Rilancia();
    return {};
}

void FormRicercaConto::Apri(const std::string& TipoMastro) {
    Prepara(TipoMastro);
    trappola_->Rilancia();
    show();
}

void FormRicercaConto::PulisciFinestra(const std::string& TipoMastro) {
    const bool banca = TipoMastro == marcatori::Banca;
    {
        // The returned text is not needed: a missing reply has been reported already, and an
        // empty table leaves only the prompt to choose.
        PuntatoreOccupato occupato;
        ExtraMastri(banca ? marcatori::Banca : "");
    }
    if (banca) {
        RiempiComboMastriBanca();
    } else {
        RiempiComboMastri();
    }
    for (QComboBox* lista : {ComboRicercaMastro, ComboRicercaMastroBanca}) {
        if (lista->count() > 0) lista->setCurrentIndex(0);
    }
    CheckIniziale->setChecked(true);
    modello_->Ordina(ricerca::ColonnaCodice, ricerca::Crescente);
    modello_->Svuota();
    MostraOrdinamento();
    conteggioMostrato_ = false;
    MostraConteggio();
}

void FormRicercaConto::RiempiCombo(QComboBox* lista, const char* invito) {
    lista->clear();
    QStringList voci{QString::fromUtf8(invito)};
    if (const auto& mastri = SessioneCorrente().RispostaMastri) {
        voci.reserve(static_cast<qsizetype>(mastri->TabellaMastri.Count()) + 1);
        for (const XMLMastro& mastro : mastri->TabellaMastri) {
            voci.push_back(Qt8(mastro.CodiceMastro + "  " + mastro.DescrizioneMastro));
        }
    }
    lista->addItems(voci);
}

void FormRicercaConto::RiempiComboMastri() { RiempiCombo(ComboRicercaMastro, ricerca::ScegliMastro); }

void FormRicercaConto::RiempiComboMastriBanca() { RiempiCombo(ComboRicercaMastroBanca, ricerca::ScegliMastroBanca); }

std::size_t FormRicercaConto::RigheInLista() const { return modello_->Righe(); }

void FormRicercaConto::ResizeTutto() {
    ComboRicercaMastroBanca->move(ComboRicercaMastro->pos());
    const auto righe = static_cast<long long>(modello_->Righe());
    // Across, every control keeps its designed place; the rows give the heights.
    const auto& lista = ricerca::Voce("LWCodici");
    aspetto::Posiziona(LWCodici, lista.sinistra, lista.alto, lista.larghezza,
                       static_cast<int>(ricerca::AltezzaLista(righe)));
    const auto& pannello = ricerca::Voce("FrameCodici");
    aspetto::Posiziona(FrameCodici, pannello.sinistra, pannello.alto, pannello.larghezza,
                       static_cast<int>(ricerca::AltezzaFrameCodici(righe)));
    const auto& conteggio = ricerca::Voce("LabelConteggio");
    aspetto::Posiziona(LabelConteggio, conteggio.sinistra, static_cast<int>(ricerca::AltoConteggio(righe)),
                       conteggio.larghezza, conteggio.altezza);
    LWCodici->setVisible(righe > 0);
    // Without rows the count line takes the panel's place.
    FrameCodici->setVisible(righe > 0);
    LabelConteggio->setVisible(conteggioMostrato_);
    altezzaEsterna_ = ricerca::AltezzaFinestra(righe, conteggioMostrato_);
    const int altezza = twips::InPixel(static_cast<int>(altezzaEsterna_) - ricerca::AltezzaCornice, logicalDpiY());
    setFixedSize(twips::InPixel(ricerca::Larghezza, logicalDpiX()), altezza);
    Centra(altezza);
}

// The window grows and shrinks about the middle of the screen; across, it stays where it
// was first put (or where the user moved it).
void FormRicercaConto::Centra(int altezzaPixel) {
    const QScreen* schermo = screen();
    if (schermo == nullptr) return;
    const QRect area = schermo->availableGeometry();
    const QRect cornice = frameGeometry();
    const int altezzaConCornice = altezzaPixel + (cornice.height() - geometry().height());
    const int sinistra = posizionata_ ? cornice.x() : area.center().x() - cornice.width() / 2;
    // Never above the top of the screen, where its caption could no longer be reached.
    const int alto = std::max(area.top(), area.center().y() - altezzaConCornice / 2);
    move(sinistra, alto);
    posizionata_ = true;
}

void FormRicercaConto::PictureRicercaConto_Click() {
    std::string tipoMastro;
    if (!ComboRicercaMastro->isHidden()) {
        if (ComboRicercaMastro->currentIndex() <= 0) {
            MostraMessaggio(ricerca::ScegliMastro);
            return;
        }
    } else {
        if (ComboRicercaMastroBanca->currentIndex() <= 0) {
            MostraMessaggio(ricerca::ScegliMastroBanca);
            return;
        }
        tipoMastro = marcatori::Banca;
    }
    if (TextRicercaConto->text() == QString::fromUtf8(ricerca::TestoDaRicercare)) TextRicercaConto->clear();
    PuntatoreOccupato occupato;
    ExtraRicercaConto(tipoMastro);
}

std::string FormRicercaConto::ExtraRicercaConto(const std::string& TipoMastro) {
    const std::string messaggio =
        ::zefa::ExtraRicercaConto(CodiceMastroScelto(), Testo(TextRicercaConto), TipoRicerca(), TipoMastro);
    RiempiListaCodici();
    ResizeTutto();
    return messaggio;
}

void FormRicercaConto::RiempiListaCodici() {
    // Every account of the reply is a row, however many: the count is no 16-bit counter.
    const auto& risposta = SessioneCorrente().RispostaCodici;
    modello_->Riempi(risposta);
    // A reply with neither a message nor rows (a failed exchange) found nothing to tell.
    conteggioMostrato_ = risposta && (!risposta->Messaggio.empty() || modello_->Righe() > 0);
    MostraConteggio();
    ResizeTutto();
}

void FormRicercaConto::MostraConteggio() {
    const QString testo = conteggioMostrato_ ? TestoConteggio(modello_->Righe()) : QString();
    LabelConteggio->setText(testo);
    LWCodici->setAccessibleDescription(testo.isEmpty() ? descrizioneLista_ : descrizioneLista_ + ". " + testo);
}

std::string FormRicercaConto::CodiceMastroScelto() const {
    std::string codice;
    if (!ComboRicercaMastro->isHidden()) codice = testo::Sinistra(ComboRicercaMastro->currentText().toStdString(), 2);
    if (!ComboRicercaMastroBanca->isHidden()) {
        codice = testo::Sinistra(ComboRicercaMastroBanca->currentText().toStdString(), 2);
    }
    return codice;
}

std::string FormRicercaConto::TipoRicerca() const {
    return CheckIniziale->checkState() == Qt::Checked ? RicercaIniziale : RicercaInterna;
}

void FormRicercaConto::TestataCodice_Click(int Index) {
    if (Index < 1 || Index > 2) return;
    freccinaOrdinata_[1] = freccinaOrdinata_[2] = false;
    freccinaOrdinata_[Index] = true;
    const int colonna = ColonnaDi(Index);
    if (modello_->ColonnaOrdine() == colonna) {
        modello_->Ordina(colonna,
                         modello_->SensoOrdine() == ricerca::Crescente ? ricerca::Decrescente : ricerca::Crescente);
    } else {
        modello_->Ordina(colonna, ricerca::Crescente);
    }
    MostraOrdinamento();
}

void FormRicercaConto::MostraOrdinamento() {
    const char* nomi[] = {"", "Codice", "Descrizione"};
    for (int i = 1; i <= 2; ++i) {
        const bool ordinata = freccinaOrdinata_[i];
        PicFreccina[i]->setPixmap(
            QPixmap(QString::fromUtf8(ordinata ? ricerca::ImmagineOrdinato : ricerca::ImmagineNonOrdinato)));
        // The indicator is read by what it shows; the label says the column's whole state.
        PicFreccina[i]->setAccessibleName(ordinata ? "Ordinata" : "Non ordinata");
        TestataCodice[i]->setAccessibleDescription(
            QStringLiteral("Colonna %1, %2. Un clic ordina per %3")
                .arg(nomi[i], modello_->StatoOrdine(ColonnaDi(i)), QString::fromUtf8(nomi[i]).toLower()));
    }
    LWCodici->horizontalHeader()->setSortIndicator(
        modello_->ColonnaOrdine(),
        modello_->SensoOrdine() == ricerca::Decrescente ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void FormRicercaConto::LWCodici_DblClick() {
    const QModelIndexList scelte = LWCodici->selectionModel()->selectedRows();
    if (scelte.isEmpty()) return;
    const ContoTrovato conto = modello_->RigaMostrata(static_cast<std::size_t>(scelte.first().row()));
    auto& sessione = SessioneCorrente();
    sessione.ContoScelto = ricerca::ModelloCodici::Codice(conto);
    sessione.DescrizioneScelta = std::string(conto.DescrizioneConto);
    PicChiudi_Click();
}

void FormRicercaConto::TextRicercaConto_Click() {
    if (TextRicercaConto->text() == QString::fromUtf8(ricerca::TestoDaRicercare)) TextRicercaConto->clear();
}

void FormRicercaConto::TextRicercaConto_LostFocus() {
    // An empty box, or one of spaces only, shows the prompt again.
    if (Testo(TextRicercaConto) <= std::string(1000, ' ')) {
        TextRicercaConto->setText(QString::fromUtf8(ricerca::TestoDaRicercare));
    }
}

void FormRicercaConto::PicChiudi_Click() { done(QDialog::Rejected); }

void FormRicercaConto::reject() {
    trappola_->Esegui([this] { PicChiudi_Click(); });
}

void FormRicercaConto::closeEvent(QCloseEvent* evento) {
    trappola_->Esegui([this] { PicChiudi_Click(); });
    evento->accept();
}

bool FormRicercaConto::eventFilter(QObject* oggetto, QEvent* evento) {
    // An event whose step failed, or that comes once the window is ending, goes on as usual.
    const auto gestito = trappola_->Valuta([&] { return Filtra(oggetto, evento); }, std::optional<bool>());
    return gestito.has_value() ? *gestito : QDialog::eventFilter(oggetto, evento);
}

// The events this window handles itself: whether to stop them, or nothing for the ones it
// leaves to QDialog.
std::optional<bool> FormRicercaConto::Filtra(QObject* oggetto, QEvent* evento) {
    const auto tipo = evento->type();
    for (int i = 1; i <= 2; ++i) {
        if (oggetto != TestataCodice[i]) continue;
        if (tipo != QEvent::MouseButtonPress && tipo != QEvent::MouseButtonRelease) return false;
        const auto* mouse = static_cast<QMouseEvent*>(evento);
        if (mouse->button() != Qt::LeftButton) return false;
        // A click is a press and its release on the label: the release that ends a double
        // click follows no press, so a double click sorts once, as one click.
        if (tipo == QEvent::MouseButtonPress) {
            testataPremuta_ = i;
        } else {
            const bool premuta = testataPremuta_ == i;
            testataPremuta_ = 0;
            if (premuta && TestataCodice[i]->rect().contains(mouse->position().toPoint())) TestataCodice_Click(i);
        }
        return false;
    }
    if (oggetto == TextRicercaConto) {
        if (tipo == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(evento)->button() == Qt::LeftButton) {
            TextRicercaConto_Click();
        } else if (tipo == QEvent::FocusOut) {
            const auto motivo = static_cast<QFocusEvent*>(evento)->reason();
            if (motivo != Qt::ActiveWindowFocusReason && motivo != Qt::PopupFocusReason) TextRicercaConto_LostFocus();
        } else if (Invio(evento)) {
            // Enter in the box searches, as the search picture does.
            PictureRicercaConto_Click();
            return true;
        }
    } else if (oggetto == LWCodici->viewport() && tipo == QEvent::MouseButtonDblClick) {
        if (static_cast<QMouseEvent*>(evento)->button() == Qt::LeftButton) {
            LWCodici_DblClick();
            return true;
        }
    } else if (oggetto == LWCodici && Invio(evento)) {
        // Enter on the list chooses the selected row: the choice without a mouse.
        LWCodici_DblClick();
        return true;
    }
    return std::nullopt;
}

}  // namespace zefa
