// FormAspetta: the small modal window the replication runs behind. 200 ms after it is shown
// its timer fires once and starts the work on a thread of its own, so that the window keeps
// repainting and answering assistive technology; the window closes by itself when the work
// ends. The user cannot close it meanwhile, only stop the work with "Annulla" (or Escape):
// nothing is loaded then. Below its fixed text a line says what is happening (the export
// asked for, which file is arriving and how much of it, the rows loaded).
#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <hostmsg/XMLDB2CON.h>

class QLabel;
class QPushButton;
class QTimer;

namespace zefa {

class ControlloReplica;
struct EsitoReplica;

class FormAspetta : public QDialog {
    Q_OBJECT
public:
    explicit FormAspetta(QWidget* parent = nullptr);
    ~FormAspetta() override;

    std::string A_HostIP;
    std::string A_NomeProg;
    XMLDB2CON* A_XMLDB2CON = nullptr;

    // Shows the window modally, runs the request and the load, returns the result.
    std::string Visualizza(const std::string& HostIP, const std::string& NomeProg,
                           const std::vector<std::string>& Parametri, XMLDB2CON& Risposta);

    // What the user was told when the work ended, if anything.
    const std::string& Messaggio() const { return A_Messaggio; }

    // The progress line; on the window's thread.
    void Avanzamento(const QString& testo);

protected:
    void closeEvent(QCloseEvent* evento) override;
    void keyPressEvent(QKeyEvent* evento) override;

private:
    void Timer1_Timer();
    void AdattaAlTesto();
    void PulsanteAnnulla_Click();
    // Back on the window's thread once the work has ended: the result, the box, the close.
    void Concludi(const EsitoReplica& esito);

    std::vector<std::string> A_Parametri;
    std::string A_Esito;
    std::string A_Messaggio;
    bool finito_ = false;
    bool annullataPrima_ = false;
    QLabel* Label1 = nullptr;
    QLabel* LabelAvanzamento = nullptr;
    QPushButton* PulsanteAnnulla = nullptr;
    QTimer* Timer1 = nullptr;
    std::unique_ptr<ControlloReplica> controllo_;
    std::thread lavoro_;
};

}  // namespace zefa
