// The entry window's field rules as plain functions: no widgets, no boxes, no host. Each
// returns what it found; the window decides what to show. The messages are the ones users of
// the window know, word for word.
#pragma once

#include <functional>
#include <string>

namespace zefa::regole {

// A typed date read as the window reads it: `data` is dd/MM/yyyy, or a single space when the
// text is no usable date, and then `messaggio` says why. A date without year stands for one
// in annoCorrente.
struct EsitoData {
    std::string data;
    std::string messaggio;
};
EsitoData LeggiData(const std::string& testo, int annoCorrente);

// This year, by the local calendar.
int AnnoCorrente();

// True when testo is not a valid number. Blanks and control characters are ignored; with
// conSegno a leading "-" or "+" is allowed; with conDecimali "." and "," are allowed and a
// valid non-blank text is rewritten in the amount form (integer part, ",", decimal part).
bool ControllaNumero(std::string& testo, bool conDecimali, bool conSegno);

// Only a seven-character code of digits (blanks allowed) is worth asking the host about.
bool CodiceDaControllare(const std::string& codice);

// What the confirmation reads: the fields as they are on screen.
struct CampiMovimento {
    int causale = -1;  // position in the causal list; 0 is the prompt
    std::string contoDare, contoAvere, descrizione, contoBanca, scadenza, importo;
};

// The field a failed check is about, for the window to put the focus on.
enum class Campo { Nessuno, Causale, ContoDare, ContoAvere, ContoBanca, Descrizione, Scadenza, Importo };

struct EsitoConferma {
    std::string messaggio;  // empty: every check passed
    Campo campo = Campo::Nessuno;
};

// The account check of the host: true when the code is refused.
using ContoRifiutato = std::function<bool(const std::string& codice, const std::string& tipo)>;

// The ten checks in their order; the first that fails is the answer.
EsitoConferma PrimoErrore(const CampiMovimento& campi, const ContoRifiutato& rifiutato);

}  // namespace zefa::regole
