// The suggestions under an account field, on the offscreen platform with a scripted host on
// loopback answering 20 rows: from the keystroke that makes the text two letters long to the
// list painted, less the pause of 150 ms the field waits for more keys; beside the request's
// round trip alone (the same request and reply, on the calling thread) in the same run.
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <cstdio>
#include <string>

#include "comune/Misura.h"
#include "comune/OsservaPittura.h"
#include <common/Messaggi.h>
#include <common/Sessione.h>
#include <forms/extra/CompletamentoConto.h>
#include <forms/extra/FormExtra.h>
#include <hostmsg/CompletaConto.h>
#include "support/HostScriptato.h"

namespace {

// An odd count, so the median is a real sample: element 12 of the 25 once sorted.
constexpr int Campioni = 25;

using namespace zefa::bench;

// Builds exactly RigheCompletamento accounts, which is the count both measures check to know that
// the full reply arrived. Row 7, for example, has code 007 and description "Rossi 7 S.r.l.".
std::string Risposta() {
    std::string xml = "<RISPOSTA><TIPOMESSAGGIO>OK</TIPOMESSAGGIO><TABELLACODICI>";
    for (int i = 1; i <= zefa::RigheCompletamento; ++i) {
        char codice[8];
        std::snprintf(codice, sizeof codice, "%03d", i);
        xml += std::string("<CONTO><CODICEMASTRO>0202</CODICEMASTRO><CODICECONTO>") + codice +
               "</CODICECONTO><DESCRIZIONECONTO>Rossi " + std::to_string(i) + " S.r.l.</DESCRIZIONECONTO></CONTO>";
    }
    return xml + "</TABELLACODICI></RISPOSTA>";
}

using Osservatore = zefa::bench::OsservaPittura;

// sendEvent delivers at once, so the control has handled both the press and the release when this
// returns, and the events can live on the stack.
void Tasto(QWidget* controllo, int tasto, const QString& testo = {}) {
    for (auto tipo : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent evento(tipo, tasto, Qt::NoModifier, testo);
        QApplication::sendEvent(controllo, &evento);
    }
}

// Takes one sample. The first letter is typed before the clock starts and the watch is armed
// before the second, so only the keystroke that completes "ro" is timed. The observer must already
// be installed on the application.
double TastoFinoAllaLista(QLineEdit* casella, QListWidget* lista, Osservatore& osservatore) {
    casella->clear();
    Tasto(casella, Qt::Key_R, "r");
    QEventLoop attesa;
    // A list widget paints on its viewport, and the observer compares the exact object that
    // receives the paint event.
    osservatore.lista = lista->viewport();
    osservatore.attesa = &attesa;
    const auto inizio = Orologio::now();
    Tasto(casella, Qt::Key_O, "o");
    // Ends the wait if no paint comes. The loop is the timer's context, so a timer still pending
    // when this function returns is dropped with it.
    QTimer::singleShot(10000, &attesa, &QEventLoop::quit);
    attesa.exec();
    // The loop is local to this call; the observer must not keep a pointer to it.
    osservatore.attesa = nullptr;
    // The fixed wait is taken off: with a pause of 150 ms, a list seen after 162 ms counts as 12
    // ms.
    const double ms = Millisecondi(inizio, osservatore.mostrata) - zefa::CompletamentoConto::PausaMs;
    // The observer clears its lista at the paint, so a pointer still set here means the wait timed
    // out and mostrata is not from this sample.
    if (osservatore.lista != nullptr || lista->count() != zefa::RigheCompletamento)
        Fallisci("la lista non si è vista (" + std::to_string(lista->count()) + " righe)");
    Tasto(casella, Qt::Key_Escape);  // closed for the next sample
    return ms;
}

// The baseline blocks on the exchange alone, with no pause, thread change or painting, and takes
// the host address that main put in the session.
double SoloScambio() {
    const auto& s = zefa::SessioneCorrente();
    const auto inizio = Orologio::now();
    const auto esito = zefa::ExtraCompletaConto(s.HostIP, s.CodiceAzienda, "", "ro");
    const double ms = Millisecondi(inizio, Orologio::now());
    if (esito.righe.size() != static_cast<std::size_t>(zefa::RigheCompletamento)) Fallisci("scambio non riuscito");
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform while QApplication is constructed, so this must come first; a value
    // already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    zefa::ImpostaMostratore([](const std::string& testo) { std::fprintf(stderr, "messaggio: %s\n", testo.c_str()); });

    zefa::test::HostScriptato host;
    host.Rispondi(zefa::MessaggioCompletaConto, Risposta());
    auto& sessione = zefa::SessioneCorrente();
    sessione.CodiceAzienda = "504";
    sessione.HostIP = host.Indirizzo();
    sessione.TipoGestione = "I";

    zefa::FormExtra finestra;
    if (!finestra.Apri()) Fallisci("la finestra non si apre");
    auto* casella = finestra.findChild<QLineEdit*>("TextContoDare");
    QListWidget* lista = nullptr;
    // The accessible name tells this list from any other in the window, and it must be the one
    // that belongs to TextContoDare.
    for (auto* l : finestra.findChildren<QListWidget*>())
        if (l->accessibleName() == "Suggerimenti per il conto Dare") lista = l;
    if (casella == nullptr || lista == nullptr) Fallisci("campo o lista mancante");
    finestra.activateWindow();
    casella->setFocus(Qt::MouseFocusReason);
    // Lets pending activation and focus events be handled before the first key is sent.
    QApplication::processEvents();

    Osservatore osservatore;
    // Installed on the application, the filter sees the viewport's events without being attached
    // to it.
    app.installEventFilter(&osservatore);
    TastoFinoAllaLista(casella, lista, osservatore);  // fonts, style and pool thread warmed up
    // The two measures alternate for 25 rounds, one call each per round; mediane[0] is the list
    // and mediane[1] the exchange.
    const auto mediane = MedianeAGiri({.giri = Campioni},
                                      {[&] { return TastoFinoAllaLista(casella, lista, osservatore); }, SoloScambio});
    StampaCifra("forms.completamento_tasto_lista", mediane[0], "ms", "solo scambio della richiesta (host scriptato)",
                mediane[1], "<= 50 ms dopo la pausa di 150 ms", 1);
    return 0;
}
