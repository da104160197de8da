// From the call of EseguiZefaExtra to the entry window shown and painted, on the offscreen platform with
// a scripted host on loopback. The baseline is a bare QDialog of the same size shown the same
// way in the same run. The first call of a process is measured in fresh processes (this
// program spawns itself); later calls in this process. One line per figure.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QAbstractButton>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <common/Messaggi.h>
#include "support/HostScriptato.h"
#include <zefaextra/zefaextra.h>

namespace {

constexpr int ProcessiPrimaChiamata = 7;
constexpr int ChiamateSuccessive = 25;

using Orologio = std::chrono::steady_clock;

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

double Millisecondi(Orologio::time_point da, Orologio::time_point a) {
    return std::chrono::duration<double, std::milli>(a - da).count();
}

double ChiamataComponente(Ambiente& ambiente) {
    zefa::ZefaExtraReg reg;
    ambiente.osservatore.vista = false;
    ambiente.osservatore.attesa = true;
    const auto inizio = Orologio::now();
    const std::string risultato = reg.EseguiZefaExtra(ambiente.parametri);
    if (!ambiente.osservatore.vista || risultato != "chiudi") {
        std::fprintf(stderr, "la finestra non si è vista (risultato %s)\n", risultato.c_str());
        std::exit(1);
    }
    return Millisecondi(inizio, ambiente.osservatore.mostrata);
}

double DialogoDiRiferimento(Ambiente& ambiente) {
    ambiente.osservatore.vista = false;
    ambiente.osservatore.attesa = true;
    const auto inizio = Orologio::now();
    QDialog dialogo;
    dialogo.setObjectName("Riferimento");
    dialogo.setWindowTitle("ZefaExtra");
    dialogo.setFixedSize(498, 346);
    dialogo.exec();
    return Millisecondi(inizio, ambiente.osservatore.mostrata);
}

double Mediana(std::vector<double> valori) {
    std::sort(valori.begin(), valori.end());
    const std::size_t n = valori.size();
    return n % 2 == 1 ? valori[n / 2] : (valori[n / 2 - 1] + valori[n / 2]) / 2;
}

// One fresh process per sample: the first window of a process pays for fonts, style, images.
double MedianaPrimaChiamata(const char* programma, const char* cosa) {
    std::vector<double> campioni;
    for (int i = 0; i < ProcessiPrimaChiamata; ++i) {
        QProcess figlio;
        figlio.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        figlio.start(QString::fromLocal8Bit(programma), {"--prima", cosa});
        if (!figlio.waitForFinished(60000) || figlio.exitCode() != 0) {
            std::fprintf(stderr, "processo di misura fallito (%s)\n", cosa);
            std::exit(1);
        }
        campioni.push_back(std::stod(figlio.readAllStandardOutput().trimmed().toStdString()));
    }
    return Mediana(campioni);
}

void Stampa(const char* nome, double valore, const char* nomeBase, double base, const char* obiettivo) {
    std::printf("%s: %.1f ms (baseline %s: %.1f ms, ratio %.2f, target %s)\n", nome, valore, nomeBase, base,
                valore / base, obiettivo);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The host application has its own QApplication, as most Qt hosts do.
    QApplication app(argc, argv);

    if (argc == 3 && std::strcmp(argv[1], "--prima") == 0) {
        Ambiente ambiente;
        const double ms = std::strcmp(argv[2], "finestra") == 0 ? ChiamataComponente(ambiente)
                                                                 : DialogoDiRiferimento(ambiente);
        std::printf("%.3f\n", ms);
        return 0;
    }

    const double prima = MedianaPrimaChiamata(argv[0], "finestra");
    const double primaBase = MedianaPrimaChiamata(argv[0], "dialogo");

    Ambiente ambiente;
    ChiamataComponente(ambiente);  // the first call of this process is not a later call
    DialogoDiRiferimento(ambiente);
    std::vector<double> successive;
    std::vector<double> successiveBase;
    for (int i = 0; i < ChiamateSuccessive; ++i) {
        successive.push_back(ChiamataComponente(ambiente));
        successiveBase.push_back(DialogoDiRiferimento(ambiente));
    }

    Stampa("forms.finestra_prima_chiamata", prima, "qdialog.primo", primaBase, "<= 250 ms");
    Stampa("forms.finestra_chiamata_successiva", Mediana(successive), "qdialog.successivo", Mediana(successiveBase),
           "<= 50 ms");
    return 0;
}
