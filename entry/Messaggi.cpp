// The message-box service. Texts from the host are outside input, so the box never
// interprets them as rich text.
#include "entry/Messaggi.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <mutex>

#include "hostmsg/Testo.h"

namespace zefa {

namespace {

std::mutex accesso;
Mostratore& MostratoreAttivo() {
    static Mostratore mostratore;
    return mostratore;
}

// The normal pointer while a box is up, even in the middle of busy work: an hourglass over a
// box that waits for its OK would tell the user to wait rather than to answer.
class PuntatoreNormale {
public:
    PuntatoreNormale() : attivo_(QApplication::overrideCursor() != nullptr) {
        if (attivo_) QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    }
    ~PuntatoreNormale() {
        if (attivo_) QApplication::restoreOverrideCursor();
    }
    PuntatoreNormale(const PuntatoreNormale&) = delete;
    PuntatoreNormale& operator=(const PuntatoreNormale&) = delete;

private:
    bool attivo_;
};

void MostraBox(const std::string& testo) {
    // Nowhere to show it without a widget application (the entry refuses such calls).
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
    PuntatoreNormale normale;
    QWidget* proprietario = QApplication::activeModalWidget();
    if (proprietario == nullptr) proprietario = QApplication::activeWindow();
    QMessageBox box(proprietario);
    box.setWindowTitle(TitoloProdotto);
    box.setIcon(QMessageBox::NoIcon);
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromUtf8(NormalizzaACapo(testo)));
    box.setStandardButtons(QMessageBox::Ok);
    box.setWindowModality(proprietario != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    box.exec();
}

}  // namespace

std::string NormalizzaACapo(const std::string& testo) {
    std::string r;
    r.reserve(testo.size());
    for (std::size_t i = 0; i < testo.size(); ++i) {
        if (testo[i] == '\r') {
            r.push_back('\n');
            if (i + 1 < testo.size() && testo[i + 1] == '\n') ++i;
        } else {
            r.push_back(testo[i]);
        }
    }
    return r;
}

void MostraMessaggio(const std::string& testo) {
    Mostratore mostratore;
    {
        std::lock_guard<std::mutex> blocco(accesso);
        mostratore = MostratoreAttivo();
    }
    if (mostratore) {
        mostratore(testo);
    } else {
        MostraBox(testo);
    }
}

void MostraErrore(const std::string& testo, const std::string& contesto) {
    if (!testo::SenzaSpaziAiLati(contesto).empty()) {
        MostraMessaggio(contesto + "\r\n" + testo);
    } else {
        MostraMessaggio(testo);
    }
}

void ImpostaMostratore(Mostratore mostratore) {
    std::lock_guard<std::mutex> blocco(accesso);
    MostratoreAttivo() = std::move(mostratore);
}

}  // namespace zefa
