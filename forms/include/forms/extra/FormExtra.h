// FormExtra: the modal window in which one movement is entered or changed.
//
// The window keeps no movement of its own: every field writes its value into the session's
// Movimento as soon as it changes. Its controls carry the names users and tests know them by
// (TextData, ComboCausale, PicConferma...), as Qt object names too; they are described as
// data in ControlliExtra, and this class holds the lifecycle, the wiring and the handlers.
#pragma once

#include <QDialog>
#include <string>

#include <common/ServizioReplica.h>
#include <common/Sessione.h>
#include <forms/regole/Regole.h>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;

namespace zefa {

class PulsanteImmagine;
class Trappola;

class FormExtra : public QDialog {
    Q_OBJECT
public:
    // The replication the close picture and the modification write start.
    explicit FormExtra(ServizioReplica& replica, QWidget* parent = nullptr);
    // A window that replicates nothing.
    explicit FormExtra(QWidget* parent = nullptr);
    ~FormExtra() override;

    // Has no effect: the window keeps its designed size.
    void ResizeTutto();
    // Prepares the window for the session's TipoGestione, shows it modally, returns Esito.
    std::string VisualizzaExtra();
    // Prepares the window as VisualizzaExtra does and shows it without waiting for it to
    // close; false (and Esito "error") when it could not be prepared.
    bool Apri();

    // Empties every field for a new movement.
    void PulisciTutto();
    // Reads the movement to modify from the host and fills the fields; "OK" or the reading's text.
    std::string RiempiModifica();
    // The load step, run once: the length limits, then the host's temporary file is deleted.
    void Carica();
    // The confirmation checks, in their order: true after showing the first failure.
    bool ControllaCampiErrore();
    // The control a confirmation check is about.
    QWidget* CampoDi(regole::Campo campo) const;

    const std::string& Esito() const { return esito_; }

protected:
    bool eventFilter(QObject* oggetto, QEvent* evento) override;
    void showEvent(QShowEvent* evento) override;
    void keyPressEvent(QKeyEvent* evento) override;
    void closeEvent(QCloseEvent* evento) override;

private:
    // The three account fields differ only in these values.
    struct CampoConto {
        QLineEdit* casella = nullptr;
        QLabel* descrizione = nullptr;
        std::string Movimento::*campo = nullptr;
        const char* tipo = "";
        const char* messaggio = "";
    };

    void CostruisciControlli();
    void OrdinaTastiera();
    void Collega();

    bool Prepara();
    void CancellaFileTemporaneoPandex();
    std::string LeggiMovimentoDaModificare();
    // The position of a causal code in ComboCausale, 0 when it is not there.
    int CercaCausale(const std::string& codice) const;
    void RiempiCampi();

    void SelezionaCausale(int posizione);
    void SelezionaPeriodicita(int posizione);

    // Field handlers.
    void Conto_Change(CampoConto& conto);
    void Conto_LostFocus(CampoConto& conto);
    void TextImporto_Change();
    void TextImporto_LostFocus();
    void Data_LostFocus(QLineEdit* casella);
    void ComboCausale_Click();
    void ComboPeriodicità_Click();
    void CercaConto(CampoConto& conto, const char* tipoMastro);
    // An account chosen in the search window or in the field's suggestions.
    void ScegliConto(CampoConto& conto, const std::string& codice, const std::string& descrizione);
    void PicConferma_Click();
    void PicChiudi_Click();
    void DiciSpostamento();
    // Ends the window without running the closing steps again.
    void Chiudi();
    // The leave step of the field `oggetto`, if it has one.
    void CampoLasciato(QObject* oggetto);
    // Escape, Enter and F4 as this window handles them: false for the keys it leaves to QDialog.
    bool TastoGestito(QKeyEvent* evento);
    // The account field whose box is `controllo`, if it is one.
    CampoConto* ContoDi(QWidget* controllo);

    // Every handler and event override runs in it: see Trappola.h.
    ServizioReplica& replica_;
    Trappola* trappola_;

    std::string esito_;
    bool caricata_ = false;
    bool chiudendo_ = false;
    // This call registered a movement: closing replicates it whatever the last look-up said.
    bool registratoInQuestaChiamata_ = false;

    // The controls the handlers work with; the others exist only as named children.
    QLabel* LabelRegistrazione = nullptr;
    QLineEdit* TextData = nullptr;
    QComboBox* ComboCausale = nullptr;
    QLineEdit* TextContoDare = nullptr;
    QLineEdit* TextContoAvere = nullptr;
    QLineEdit* TextDescrizione = nullptr;
    QLineEdit* TextContoBanca = nullptr;
    QLineEdit* TextScadenza = nullptr;
    QLineEdit* TextImporto = nullptr;
    QFrame* FramePeriodicità = nullptr;
    QComboBox* ComboPeriodicità = nullptr;
    QFrame* FrameMesi = nullptr;
    QLineEdit* TextMesi = nullptr;
    PulsanteImmagine* PicRicercaDare = nullptr;
    PulsanteImmagine* PicRicercaAvere = nullptr;
    PulsanteImmagine* PicRicercaBanca = nullptr;
    PulsanteImmagine* PicConferma = nullptr;
    PulsanteImmagine* PicChiudi = nullptr;

    CampoConto contoDare_;
    CampoConto contoAvere_;
    CampoConto contoBanca_;
};

}  // namespace zefa
