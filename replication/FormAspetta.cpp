#include <replication/FormAspetta.h>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>

#include <common/Marcatori.h>
#include <common/Sessione.h>
#include <forms/common/Aspetto.h>
#include <hostmsg/Richiesta.h>
#include <replication/Replica.h>

namespace zefa {

namespace {

using aspetto::Controllo;
using aspetto::Tipo;

// Twips. The progress line is ours: the window is a little taller than the text alone.
constexpr int Larghezza = 2820;
constexpr int Altezza = 960;

const Controllo Tabella[] = {
    {Tipo::Dati, "Label1", "", 90, 90, 2625, 555, "", "", "", "Attesa della replica"},
    {Tipo::Dati, "LabelAvanzamento", "", 90, 660, 2625, 240, "", "", "", "Avanzamento della replica"},
};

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
    QFont font;
    font.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "DejaVu Sans"});
    font.setPointSizeF(9.75);
    Label1->setFont(font);
    Label1->setText("Attendere, sto variando il movimento");

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setSingleShot(true);
    Timer1->setInterval(200);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });
}

FormAspetta::~FormAspetta() = default;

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

void FormAspetta::Avanzamento(const QString& testo) {
    LabelAvanzamento->setText(testo);
    LabelAvanzamento->repaint();
    // Let the window redraw while the work holds the event loop; the user's input waits.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void FormAspetta::Timer1_Timer() {
    Timer1->stop();
    Avanzamento("Richiesta dell'esportazione all'host…");
    // The exchange of the request pattern, into the reply object the caller handed over.
    if (!dettaglio::Scambia(A_NomeProg, A_Parametri, *A_XMLDB2CON)) *A_XMLDB2CON = XMLDB2CON();
    A_Esito =
        A_XMLDB2CON->MsgDirectory.empty() ? std::string(marcatori::Errore) : CaricaReplica(A_XMLDB2CON->MsgDirectory);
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
        return;
    }
    QDialog::keyPressEvent(evento);
}

}  // namespace zefa
