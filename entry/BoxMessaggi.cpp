// The real message box behind the message service. Texts from the host are outside input, so
// the box never interprets them as rich text.
#include <entry/BoxMessaggi.h>

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QPointer>

#include <common/Messaggi.h>

namespace zefa {

namespace {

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
    // The keys after the box go where they went before it.
    const QPointer<QWidget> fuoco = QApplication::focusWidget();
    QMessageBox box(proprietario);
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    box.setWindowTitle(TitoloProdotto);
    box.setIcon(QMessageBox::NoIcon);
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromUtf8(NormalizzaACapo(testo)));
    box.setStandardButtons(QMessageBox::Ok);
    box.setWindowModality(proprietario != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    box.exec();
    if (fuoco != nullptr && fuoco->isVisible()) {
        fuoco->activateWindow();
        fuoco->setFocus(Qt::OtherFocusReason);
    }
}

}  // namespace

void InstallaBoxMessaggi() { ImpostaMostratorePredefinito(MostraBox); }

}  // namespace zefa
