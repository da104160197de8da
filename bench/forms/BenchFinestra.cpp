// From the call of EseguiZefaExtra to the entry window shown and painted, on the offscreen platform with
// a scripted host on loopback. Two baselines, shown the same way in the same run: a bare
// QDialog of the same size, and the same controls (kinds, places, fonts, colours, list items,
// images) made by plain Qt code with none of the component's logic. The first call of a
// process is measured in fresh processes (this program spawns itself); later calls in this
// process. One line per figure.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QElapsedTimer>
#include <QEvent>
#include <QAbstractButton>
#include <QProcess>
#include <QTableView>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "comune/Misura.h"
#include <common/Messaggi.h>
#include <forms/common/Aspetto.h>
#include <forms/extra/ControlliExtra.h>
#include "support/HostScriptato.h"
#include <zefaextra/zefaextra.h>

namespace {

constexpr int ProcessiPrimaChiamata = 7;
constexpr int ChiamateSuccessive = 25;

using namespace zefa::bench;

// Notes when the window has been shown and painted for the first time (what the user sees),
// then closes it, as its close picture would.
class Osservatore : public QObject {
public:
    Orologio::time_point mostrata;
    bool vista = false;
    bool attesa = false;  // armed by each call

protected:
    bool eventFilter(QObject* oggetto, QEvent* evento) override {
        if (!attesa || evento->type() != QEvent::Paint || !oggetto->isWidgetType()) return false;
        auto* finestra = static_cast<QWidget*>(oggetto);
        if (!finestra->isWindow() ||
            !(finestra->inherits("zefa::FormExtra") || finestra->objectName() == "Riferimento")) {
            return false;
        }
        attesa = false;
        // Runs once the whole window, its controls included, has been painted.
        QTimer::singleShot(0, finestra, [this, finestra] {
            mostrata = Orologio::now();
            vista = true;
            if (auto* chiudi = finestra->findChild<QAbstractButton*>("PicChiudi")) {
                chiudi->click();
            } else if (auto* dialogo = qobject_cast<QDialog*>(finestra)) {
                dialogo->accept();
            }
        });
        return false;
    }
};

struct Ambiente {
    zefa::test::HostScriptato host;
    Osservatore osservatore;
    std::string parametri;

    Ambiente() {
        zefa::ImpostaMostratore([](const std::string&) {});  // no box may wait for a click here
        qApp->installEventFilter(&osservatore);
        parametri = "-D 504 -H " + host.Indirizzo() + " /I -DB2SOURCE ds -DB2USER ut -DB2PASS pw";
    }
};

double ChiamataComponente(Ambiente& ambiente) {
    zefa::ZefaExtraReg reg;
    ambiente.osservatore.vista = false;
    ambiente.osservatore.attesa = true;
    const auto inizio = Orologio::now();
    const std::string risultato = reg.EseguiZefaExtra(ambiente.parametri);
    if (!ambiente.osservatore.vista || risultato != "chiudi")
        Fallisci("la finestra non si è vista (risultato " + risultato + ")");
    return Millisecondi(inizio, ambiente.osservatore.mostrata);
}

// The entry window's controls by plain Qt code: each control of the layout as the stock
// widget of its kind, placed, coloured and filled as the window shows it.
void ControlliSemplici(QDialog& dialogo) {
    using zefa::aspetto::Tipo;
    const QFont didascalia = zefa::aspetto::FontDidascalia();
    const QFont campi = zefa::aspetto::FontCampi();
    const auto colora = [](QWidget* w, QPalette::ColorRole ruolo, const QColor& colore) {
        QPalette p = w->palette();
        p.setColor(ruolo, colore);
        w->setPalette(p);
    };
    colora(&dialogo, QPalette::Window, zefa::aspetto::ColoreSfondo);
    std::map<QString, QWidget*> fatti;
    for (const auto& c : zefa::extra::Tabella()) {
        QWidget* in = *c.contenitore ? fatti.at(QString::fromUtf8(c.contenitore)) : &dialogo;
        QWidget* w = nullptr;
        switch (c.tipo) {
            case Tipo::Pannello:
            case Tipo::Separatore:
                w = new QFrame(in);
                w->setAutoFillBackground(true);
                if (c.tipo == Tipo::Separatore) colora(w, QPalette::Window, zefa::aspetto::ColoreSeparatore);
                break;
            case Tipo::Didascalia:
            case Tipo::DatiInEvidenza:
            case Tipo::Dati: {
                auto* l = new QLabel(QString::fromUtf8(c.testo), in);
                l->setFont(c.tipo == Tipo::Dati ? campi : didascalia);
                if (c.tipo != Tipo::Dati) colora(l, QPalette::WindowText, zefa::aspetto::ColoreDidascalia);
                w = l;
                break;
            }
            case Tipo::Casella:
                w = new QLineEdit(in);
                w->setFont(campi);
                colora(w, QPalette::Base, Qt::white);
                break;
            case Tipo::Lista: {
                auto* l = new QComboBox(in);
                l->setFont(campi);
                if (std::strcmp(c.nome, "ComboCausale") == 0) {
                    for (const char* v : zefa::extra::VociCausale) l->addItem(QString::fromUtf8(v));
                } else {
                    for (const auto& v : zefa::extra::VociPeriodicita) l->addItem(QString::fromUtf8(v.voce));
                }
                w = l;
                break;
            }
            case Tipo::Spunta: w = new QCheckBox(in); break;
            case Tipo::Elenco: w = new QTableView(in); break;
            case Tipo::Figura:
            case Tipo::Immagine: {
                auto* l = new QLabel(in);
                l->setPixmap(QPixmap(QString::fromUtf8(c.testo)));
                w = l;
                break;
            }
        }
        w->setObjectName(QString::fromUtf8(c.nome));
        w->setToolTip(QString::fromUtf8(c.suggerimento));
        w->setGeometry(qRound(c.sinistra / 15.0), qRound(c.alto / 15.0), qRound(c.larghezza / 15.0),
                       qRound(c.altezza / 15.0));
        fatti[w->objectName()] = w;
    }
    fatti.at("FramePeriodicità")->hide();
}

// A bare QDialog of the entry window's size, or with its controls made by plain Qt code.
double DialogoDiRiferimento(Ambiente& ambiente, bool conControlli) {
    ambiente.osservatore.vista = false;
    ambiente.osservatore.attesa = true;
    const auto inizio = Orologio::now();
    QDialog dialogo;
    dialogo.setObjectName("Riferimento");
    dialogo.setWindowTitle("ZefaExtra");
    dialogo.setFixedSize(498, 346);
    if (conControlli) ControlliSemplici(dialogo);
    dialogo.exec();
    return Millisecondi(inizio, ambiente.osservatore.mostrata);
}

// One fresh process per sample: the first window of a process pays for fonts, style, images.
double MedianaPrimaChiamata(const char* programma, const char* cosa) {
    std::vector<double> campioni;
    for (int i = 0; i < ProcessiPrimaChiamata; ++i) {
        QProcess figlio;
        figlio.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        figlio.start(QString::fromLocal8Bit(programma), {"--prima", cosa});
        if (!figlio.waitForFinished(60000) || figlio.exitCode() != 0)
            Fallisci(std::string("processo di misura fallito (") + cosa + ")");
        campioni.push_back(std::stod(figlio.readAllStandardOutput().trimmed().toStdString()));
    }
    return Mediana(campioni);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The host application has its own QApplication, as most Qt hosts do.
    QApplication app(argc, argv);

    if (argc == 3 && std::strcmp(argv[1], "--prima") == 0) {
        Ambiente ambiente;
        const double ms = std::strcmp(argv[2], "finestra") == 0
                              ? ChiamataComponente(ambiente)
                              : DialogoDiRiferimento(ambiente, std::strcmp(argv[2], "controlli") == 0);
        std::printf("%.3f\n", ms);
        return 0;
    }

    const double prima = MedianaPrimaChiamata(argv[0], "finestra");
    const double primaBase = MedianaPrimaChiamata(argv[0], "dialogo");
    const double primaControlli = MedianaPrimaChiamata(argv[0], "controlli");

    Ambiente ambiente;
    // The first call of this process is not a later call.
    const auto successive = MedianeAGiri(
        {.riscaldamento = 1, .giri = ChiamateSuccessive},
        {[&] { return ChiamataComponente(ambiente); }, [&] { return DialogoDiRiferimento(ambiente, false); },
         [&] { return DialogoDiRiferimento(ambiente, true); }});

    StampaCifra("forms.finestra_prima_chiamata", prima, "ms", "qdialog.primo", primaBase, "<= 250 ms", 1);
    StampaCifra("forms.finestra_chiamata_successiva", successive[0], "ms", "qdialog.successivo", successive[1],
                "<= 50 ms", 1);
    StampaCifra("forms.finestra_prima_chiamata", prima, "ms", "stessi_controlli_qt.primo", primaControlli,
                "ratio <= 1.5", 1);
    StampaCifra("forms.finestra_chiamata_successiva", successive[0], "ms", "stessi_controlli_qt.successivo",
                successive[2], "ratio <= 1.5", 1);
    return 0;
}
