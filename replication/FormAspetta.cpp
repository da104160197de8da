#include <replication/FormAspetta.h>

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include <common/Marcatori.h>
#include <common/Messaggi.h>
#include <forms/common/Aspetto.h>
#include <forms/common/Twips.h>
#include <hostmsg/File.h>

#include "LavoroReplica.h"

namespace zefa {

namespace {

using aspetto::Controllo;
using aspetto::Tipo;

// Twips. The progress line and the cancel button are ours: the window is taller than the
// text alone.
constexpr int Larghezza = 2820;
constexpr int Altezza = 1650;

const Controllo Tabella[] = {
    {Tipo::Dati, "Label1", "", 90, 90, 2625, 555, "", "", "", "Attesa della replica"},
    {Tipo::Dati, "LabelAvanzamento", "", 90, 660, 2625, 480, "", "", "", "Avanzamento della replica"},
};

// The work's thread: its own connection to the host, stopped with the replication, and an
// outcome whatever happens.
EsitoReplica Lavora(const DatiReplica& dati, const ControlloReplica& controllo) {
    EsitoReplica esito;
    try {
        ImpostaInterruzioneScambi([&controllo] { return controllo.Interrompere(); });
        esito = EseguiReplica(dati, controllo);
    } catch (const std::exception& e) {
        esito = {{}, marcatori::Errore, std::string("Replica non aggiornata: errore imprevisto (") + e.what() + ")"};
    } catch (...) {
        esito = {{}, marcatori::Errore, "Replica non aggiornata: errore imprevisto"};
    }
    try {
        LiberaConnessioniThread();
    } catch (...) {
    }
    return esito;
}

}  // namespace

FormAspetta::FormAspetta(QWidget* parent) : QDialog(parent) {
    setObjectName("FormAspetta");
    setWindowTitle(QString());
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);  // no caption buttons: it closes itself
    aspetto::PreparaFinestra(this, "Attendere", "Replica dei dati in corso", Larghezza, Altezza);
    QPalette bianco = palette();
    bianco.setColor(QPalette::Window, Qt::white);
    setPalette(bianco);
    const auto controlli = aspetto::Costruisci(this, Tabella);
    Label1 = static_cast<QLabel*>(controlli.at("Label1"));
    LabelAvanzamento = static_cast<QLabel*>(controlli.at("LabelAvanzamento"));
    LabelAvanzamento->setWordWrap(true);
    LabelAvanzamento->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont font;
    font.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "DejaVu Sans"});
    font.setPointSizeF(9.75);
    Label1->setFont(font);
    Label1->setText("Attendere, sto variando il movimento");

    PulsanteAnnulla = new QPushButton("Annulla", this);
    PulsanteAnnulla->setObjectName("PulsanteAnnulla");
    PulsanteAnnulla->setAutoDefault(false);
    PulsanteAnnulla->setToolTip("Interrompe la replica: la copia dei dati resta com'era");
    PulsanteAnnulla->setAccessibleDescription(PulsanteAnnulla->toolTip());
    aspetto::Posiziona(PulsanteAnnulla, Larghezza - 90 - 1095, 1200, 1095, 360);
    connect(PulsanteAnnulla, &QPushButton::clicked, this, [this] { PulsanteAnnulla_Click(); });

    AdattaAlTesto();

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setSingleShot(true);
    Timer1->setInterval(200);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });
}

// The longest lines the progress may show, at the platform's fonts: the window grows to hold
// them whole, never cut.
const char* const RigheLunghe[] = {
    "Richiesta dell'esportazione all'host…",
    "In attesa della fine di un'altra replica…",
    "File 4 di 5: TipiEventiContabili.xml, 1023 MB di 1023 MB",
    "Caricamento TipiEventiContabili: 10000000 righe",
};

void FormAspetta::AdattaAlTesto() {
    const int margine = twips::InPixel(90, logicalDpiY());
    const int spazio = twips::InPixel(15 * 4, logicalDpiY());
    const auto alto = [](QLabel* etichetta, const QString& testo) {
        return etichetta->fontMetrics()
            .boundingRect(QRect(0, 0, etichetta->width(), 100000), Qt::TextWordWrap | Qt::AlignLeft, testo)
            .height();
    };
    const int alto1 = std::max(Label1->height(), alto(Label1, Label1->text()));
    int alto2 = LabelAvanzamento->height();
    for (const char* riga : RigheLunghe) alto2 = std::max(alto2, alto(LabelAvanzamento, QString::fromUtf8(riga)));
    Label1->setFixedHeight(alto1);
    LabelAvanzamento->move(LabelAvanzamento->x(), Label1->y() + alto1 + spazio);
    LabelAvanzamento->setFixedHeight(alto2);
    const int altoPulsante = std::max(PulsanteAnnulla->height(), PulsanteAnnulla->sizeHint().height());
    const int larghezzaPulsante = std::max(PulsanteAnnulla->width(), PulsanteAnnulla->sizeHint().width());
    PulsanteAnnulla->setGeometry(width() - margine - larghezzaPulsante, LabelAvanzamento->y() + alto2 + spazio,
                                 larghezzaPulsante, altoPulsante);
    setFixedSize(width(), PulsanteAnnulla->y() + altoPulsante + margine);
}

FormAspetta::~FormAspetta() {
    // Never left running behind the window: it is told to stop and awaited.
    if (lavoro_.joinable()) {
        controllo_->Annulla();  // a window taken down from outside
        lavoro_.join();
    }
}

std::string FormAspetta::Visualizza(const std::string& HostIP, const std::string& NomeProg,
                                    const std::vector<std::string>& Parametri, XMLDB2CON& Risposta) {
    A_Parametri = Parametri;
    A_HostIP = HostIP;
    A_NomeProg = NomeProg;
    A_XMLDB2CON = &Risposta;
    if (parentWidget() != nullptr) {
        move(parentWidget()->frameGeometry().center() - rect().center());
    }
    Timer1->start();  // runs once per display
    exec();
    return A_Esito;
}

void FormAspetta::Avanzamento(const QString& testo) { LabelAvanzamento->setText(testo); }

void FormAspetta::Timer1_Timer() {
    Timer1->stop();
    try {
        const DatiReplica dati = DatiDallaSessione(A_HostIP, A_NomeProg, A_Parametri);
        // Progress comes from the work's thread: it is handed to this one, which the window
        // lives on; once the window is gone nothing more is shown.
        QPointer<FormAspetta> finestra(this);
        controllo_ =
            std::make_unique<ControlloReplica>(dati.impostazioni.timeoutReplica, [finestra](const std::string& t) {
                QMetaObject::invokeMethod(
                    finestra,
                    [finestra, testo = QString::fromStdString(t)] {
                        if (finestra) finestra->Avanzamento(testo);
                    },
                    Qt::QueuedConnection);
            });
        if (annullataPrima_) controllo_->Annulla();
        if (!annullataPrima_) Avanzamento("Richiesta dell'esportazione all'host…");
        lavoro_ = std::thread([this, dati] {
            const EsitoReplica esito = Lavora(dati, *controllo_);
            QMetaObject::invokeMethod(
                this, [this, esito] { Concludi(esito); }, Qt::QueuedConnection);
        });
    } catch (const std::exception& e) {
        // No thread to be had, no memory: the replication ends here, said and failed.
        Concludi({{}, marcatori::Errore, std::string("Replica non aggiornata: ") + e.what()});
    }
}

void FormAspetta::PulsanteAnnulla_Click() {
    if (finito_) return;
    annullataPrima_ = true;  // before the work has started: it stops as soon as it does
    if (controllo_ != nullptr) controllo_->Annulla();
    PulsanteAnnulla->setEnabled(false);
    Avanzamento("Annullamento in corso…");
}

void FormAspetta::Concludi(const EsitoReplica& esito) {
    if (lavoro_.joinable()) lavoro_.join();
    try {
        A_XMLDB2CON->MsgDirectory = esito.msgDirectory;
        A_Esito = esito.esito;
        A_Messaggio = esito.messaggio;
        if (!esito.messaggio.empty()) MostraMessaggio(esito.messaggio);
    } catch (...) {
        A_Esito = marcatori::Errore;  // a box that could not be shown: the outcome stands
    }
    finito_ = true;
    accept();
}

void FormAspetta::closeEvent(QCloseEvent* evento) {
    if (!finito_) {
        evento->ignore();  // the work decides when the window goes
        return;
    }
    QDialog::closeEvent(evento);
}

void FormAspetta::keyPressEvent(QKeyEvent* evento) {
    if (evento->key() == Qt::Key_Escape) {
        evento->accept();
        PulsanteAnnulla_Click();
        return;
    }
    QDialog::keyPressEvent(evento);
}

}  // namespace zefa
