// FormAspetta: the small modal window the replication runs behind. 200 ms after it is shown
// its timer fires once and the whole work runs inside that event; the window then closes by
// itself. The user cannot close it meanwhile. Below its fixed text a line says what is
// happening (the export asked for, which file is arriving, the rows loaded).
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include <zefaextra/zefaextra.h>

class QLabel;
class QTimer;

namespace zefa {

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

    // The progress line (repainted at once, while the work holds the event loop).
    void Avanzamento(const QString& testo);

protected:
    void closeEvent(QCloseEvent* evento) override;
    void keyPressEvent(QKeyEvent* evento) override;

private:
    void Timer1_Timer();

    std::vector<std::string> A_Parametri;
    std::string A_Esito;
    bool finito_ = false;
    QLabel* Label1 = nullptr;
    QLabel* LabelAvanzamento = nullptr;
    QTimer* Timer1 = nullptr;
};

}  // namespace zefa
