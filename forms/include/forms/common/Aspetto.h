// The looks every window of the component shares, and the table its controls are described
// in: a window lists its controls as data (kind, container, place in twips, caption,
// tooltip, names for assistive technology) and Costruisci makes them.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <map>
#include <span>

class QLabel;
class QWidget;

namespace zefa::aspetto {

inline const QColor ColoreSfondo(237, 239, 243);
inline const QColor ColoreDidascalia(26, 57, 115);
inline const QColor ColoreSeparatore(202, 209, 224);

// Captions: bold, in the dialog caption colour.
QFont FontDidascalia();
// Fields and lists use the classic 8 point dialog font, or the closest narrow sans-serif: a
// seven-digit code or a whole date must show in boxes designed for that font.
QFont FontCampi();

enum class Tipo {
    Pannello,        // borderless grouping panel
    Separatore,      // a thin coloured bar
    Didascalia,      // a caption; names the next field it is joined to (see Controllo::campo)
    Dati,            // a label that shows data: read out by what it shows
    DatiInEvidenza,  // the same, with the looks of a caption
    Casella,         // a single-line text box (a CasellaLimitata)
    Lista,           // a drop-down list without free text
    Spunta,          // a check box; its caption is a Didascalia joined to it
    Elenco,          // a list of rows and columns over a model, read-only, one row selected at a time
    Figura,          // a picture used as a button (PulsanteImmagine); testo is its image
    Immagine,        // a still picture; testo is its image
};

// One control. Places are in twips relative to the container ("" for the window itself).
struct Controllo {
    Tipo tipo;
    const char* nome;
    const char* contenitore;
    int sinistra, alto, larghezza, altezza;
    const char* testo = "";                   // caption, or the image's resource path
    const char* suggerimento = "";            // tooltip
    const char* nomeAccessibile = "";         // "" : the caption, or the tooltip
    const char* descrizioneAccessibile = "";  // "" : the tooltip, or the accessible name
    const char* campo = "";                   // a caption's field: joined as its buddy
};

using Controlli = std::map<QString, QWidget*>;

// Makes every control of the table on `finestra`, in order (a container before what it
// holds), and returns them by name.
Controlli Costruisci(QWidget* finestra, std::span<const Controllo> tabella);

// A control Costruisci made, by name, as its kind.
template <class T>
T* Trova(const Controlli& controlli, const char* nome) {
    return static_cast<T*>(controlli.at(QString::fromUtf8(nome)));
}

// Places a control from its twips, relative to its container, at the window's dpi.
void Posiziona(QWidget* controllo, int sinistra, int alto, int larghezza, int altezza);

// A window's own background and fixed size in twips.
void PreparaFinestra(QWidget* finestra, const QString& nomeAccessibile, const QString& descrizione, int larghezza,
                     int altezza);

}  // namespace zefa::aspetto
