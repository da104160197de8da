#include <forms/extra/CompletamentoConto.h>

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QThreadPool>

#include <common/Sessione.h>
#include <forms/common/Trappola.h>

namespace zefa {

namespace {

constexpr int CaratteriMinimi = 2;
// Longer than any description worth searching by: what a paste could put in a field without a
// limit (the bank field) is not sent.
constexpr int CaratteriMassimi = 100;
constexpr int RigheVisibili = 8;
constexpr int LarghezzaMinima = 360;

}  // namespace

CompletamentoConto::CompletamentoConto(QLineEdit* casella, std::string tipoMastro, const QString& nomeLista,
                                       Scelta scelta)
    : QObject(casella),
      casella_(casella),
      tipoMastro_(std::move(tipoMastro)),
      scelta_(std::move(scelta)),
      lista_(new QListWidget(casella->window())),
      pausa_(new QTimer(this)) {
    // A child of the window that never takes the focus: the field keeps the keys and the
    // window never sees the field left while the list is used.
    lista_->setFocusPolicy(Qt::NoFocus);
    lista_->viewport()->setFocusPolicy(Qt::NoFocus);
    lista_->setSelectionMode(QAbstractItemView::SingleSelection);
    lista_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lista_->setUniformItemSizes(true);
    lista_->setAccessibleName(nomeLista);
    lista_->setAccessibleDescription(
        "Conti che corrispondono al testo scritto: Giù e Su per scorrere, Invio o un "
        "clic per scegliere, Esc per chiudere");
    lista_->hide();
    connect(lista_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* voce) { Trappola::Proteggi(this, [this, voce] { Scegli(lista_->row(voce)); }); });

    pausa_->setObjectName("PausaSuggerimenti");
    pausa_->setSingleShot(true);
    pausa_->setTimerType(Qt::PreciseTimer);  // a coarse timer may end the pause early
    pausa_->setInterval(PausaMs);
    connect(pausa_, &QTimer::timeout, this, [this] { Trappola::Proteggi(this, [this] { Invia(); }); });
    // The user's edits only: text set by the window (a choice, a movement read back) asks nothing.
    connect(casella_, &QLineEdit::textEdited, this, [this] { Trappola::Proteggi(this, [this] { Modificato(); }); });
    casella_->installEventFilter(this);
}

CompletamentoConto::~CompletamentoConto() = default;

QString CompletamentoConto::TestoDaCercare() const {
    const QString testo = casella_->text().trimmed();
    if (testo.size() < CaratteriMinimi || testo.size() > CaratteriMassimi) return {};
    return testo;
}

void CompletamentoConto::Modificato() {
    Chiudi();
    if (SessioneCorrente().CompletamentoSpento || TestoDaCercare().isEmpty()) {
        pausa_->stop();
        return;
    }
    pausa_->start();
}

void CompletamentoConto::Invia() {
    const QString testo = TestoDaCercare();
    if (SessioneCorrente().CompletamentoSpento || testo.isEmpty()) return;
    if (inCorso_) {
        daRinviare_ = true;
        return;
    }
    inCorso_ = true;
    const auto& sessione = SessioneCorrente();
    // The worker holds copies and a guarded pointer only: a window that goes away while the
    // host is silent is not waited for, and its answer then finds no one.
    QPointer<CompletamentoConto> ricevente(this);
    QThreadPool::globalInstance()->start(
        [ricevente, testo, host = sessione.HostIP, azienda = sessione.CodiceAzienda, tipo = tipoMastro_]() mutable {
            EsitoCompletamento esito = ExtraCompletaConto(host, azienda, tipo, testo.toStdString());
            QCoreApplication* applicazione = QCoreApplication::instance();
            if (applicazione == nullptr) return;
            QMetaObject::invokeMethod(
                applicazione,
                [ricevente, testo, esito = std::move(esito)] {
                    if (ricevente) Trappola::Proteggi(ricevente.data(), [&] { ricevente->Ricevi(testo, esito); });
                },
                Qt::QueuedConnection);
        });
}

void CompletamentoConto::Ricevi(const QString& testo, const EsitoCompletamento& esito) {
    inCorso_ = false;
    if (esito.stato == EsitoCompletamento::Stato::Rifiutata) {
        SessioneCorrente().CompletamentoSpento = true;
        Chiudi();
        return;
    }
    const QString attuale = TestoDaCercare();
    if (daRinviare_) {
        daRinviare_ = false;
        // The pause for the newer text is over already: ask for it now.
        if (attuale != testo) {
            Invia();
            return;
        }
    }
    if (attuale != testo || !casella_->hasFocus()) return;  // too late for this text
    if (esito.stato != EsitoCompletamento::Stato::Risposta || esito.righe.empty()) {
        Chiudi();
        return;
    }
    Mostra(esito.righe);
}

void CompletamentoConto::Mostra(std::vector<RigaCompletamento> righe) {
    righe_ = std::move(righe);
    lista_->clear();
    for (const RigaCompletamento& riga : righe_)
        lista_->addItem(QString::fromStdString(riga.codice + "  " + riga.descrizione));
    lista_->setCurrentRow(-1);

    // Under the field, as wide as a row wants, within the window; scrolled when the window
    // has no room below for every row.
    QWidget* finestra = lista_->parentWidget();
    const QPoint sotto = casella_->mapTo(finestra, QPoint(0, casella_->height()));
    const int larghezza = std::min(std::max(LarghezzaMinima, lista_->sizeHintForColumn(0) + 24),
                                   std::max(casella_->width(), finestra->width() - sotto.x()));
    const int riga = std::max(1, lista_->sizeHintForRow(0));
    const int cornice = 2 * lista_->frameWidth();
    const int voluta = riga * std::min(static_cast<int>(righe_.size()), RigheVisibili) + cornice;
    const int altezza = std::max(riga + cornice, std::min(voluta, finestra->height() - sotto.y()));
    lista_->setGeometry(sotto.x(), sotto.y(), larghezza, altezza);
    lista_->raise();
    lista_->show();
}

void CompletamentoConto::Chiudi() {
    if (lista_->isHidden()) return;
    lista_->hide();
    lista_->clear();
    righe_.clear();
}

void CompletamentoConto::Scegli(int riga) {
    if (riga < 0 || riga >= static_cast<int>(righe_.size())) return;
    const RigaCompletamento scelta = righe_[static_cast<std::size_t>(riga)];
    Chiudi();
    pausa_->stop();
    scelta_(scelta.codice, scelta.descrizione);
}

bool CompletamentoConto::TastoDellaLista(int tasto, Qt::KeyboardModifiers modificatori) {
    const int righe = lista_->count();
    switch (tasto) {
        case Qt::Key_Down: lista_->setCurrentRow(std::min(lista_->currentRow() + 1, righe - 1)); return true;
        case Qt::Key_Up: lista_->setCurrentRow(std::max(lista_->currentRow() - 1, 0)); return true;
        case Qt::Key_Escape: Chiudi(); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if ((modificatori & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
            if (lista_->currentRow() < 0) {
                // Nothing highlighted: Enter is the field's, as without the list.
                Chiudi();
                return false;
            }
            Scegli(lista_->currentRow());
            return true;
        default: return false;
    }
}

bool CompletamentoConto::eventFilter(QObject* oggetto, QEvent* evento) {
    if (oggetto == casella_) {
        if (evento->type() == QEvent::FocusOut) {
            // A field left wants no suggestions: none is asked for after it.
            Trappola::Proteggi(this, [this] {
                pausa_->stop();
                Chiudi();
            });
        } else if (evento->type() == QEvent::KeyPress && lista_->isVisible()) {
            const auto* tasto = static_cast<QKeyEvent*>(evento);
            if (Trappola::Proteggi(
                    this, [&] { return TastoDellaLista(tasto->key(), tasto->modifiers()); }, false))
                return true;
        }
    }
    return QObject::eventFilter(oggetto, evento);
}

}  // namespace zefa
