// The suggestions under an account field: as the user types two characters or more, the
// accounts the host finds for the text (by description, or by the start of the code for
// digits) are listed under the field; Down and Up move in the list, Enter or a click chooses,
// Escape closes it and keeps the text.
//
// The field's own rules are untouched: the list never takes the focus, and the keys it uses
// are taken only while it is open (Enter only once a row is highlighted), so a field left
// without choosing sees exactly the keys and the focus changes it sees without the list.
// The request runs on a worker thread, one at a time, 150 ms after the last keystroke; its
// answer comes back as a queued call and is dropped when the text has changed meanwhile. A
// failure shows nothing; a host that refuses the request turns suggestions off for the run.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include <hostmsg/CompletaConto.h>

class QLineEdit;
class QListWidget;

namespace zefa {

class CompletamentoConto : public QObject {
    Q_OBJECT
public:
    // What choosing a row does: the window's own step, the same as choosing in the search.
    using Scelta = std::function<void(const std::string& codice, const std::string& descrizione)>;

    // The pause after the last keystroke before the request goes out.
    static constexpr int PausaMs = 150;

    // The list is a child of the field's window, named nomeLista for assistive technology.
    CompletamentoConto(QLineEdit* casella, std::string tipoMastro, const QString& nomeLista, Scelta scelta);
    ~CompletamentoConto() override;

    QListWidget* Lista() const { return lista_; }

protected:
    bool eventFilter(QObject* oggetto, QEvent* evento) override;

private:
    // The text the request would carry now: trimmed; empty when too short or too long.
    QString TestoDaCercare() const;
    void Modificato();
    void Invia();
    void Ricevi(const QString& testo, const EsitoCompletamento& esito);
    void Mostra(std::vector<RigaCompletamento> righe);
    void Chiudi();
    void Scegli(int riga);
    // A key of the open list: true when it took it.
    bool TastoDellaLista(int tasto, Qt::KeyboardModifiers modificatori);

    QLineEdit* casella_;
    std::string tipoMastro_;
    Scelta scelta_;
    QListWidget* lista_;
    QTimer* pausa_;  // a child, found by its name "PausaSuggerimenti"
    std::vector<RigaCompletamento> righe_;
    bool inCorso_ = false;
    bool daRinviare_ = false;  // the pause ended while a request was out
};

}  // namespace zefa
