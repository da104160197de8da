// The entry window's controls as data: the layout (twips), captions, tooltips and names for
// assistive technology; and its two fixed lists.
#pragma once

#include <vector>

#include <forms/common/Aspetto.h>

namespace zefa::extra {

// Width and height of the window, in twips.
inline constexpr int Larghezza = 7470;
inline constexpr int Altezza = 5190;

std::vector<aspetto::Controllo> Tabella();

inline constexpr const char* VociCausale[] = {
    "Scegli una causale",
    "00001 Uscite operative addizionali",
    "00002 Entrate operative addizionali",
    "00003 Rientro crediti scaduti",
    "00004 Pagamento debiti scaduti",
    "00005 Disinvestimenti",
    "00006 Investimenti",
    "00007 Entrate finanziarie M/L",
    "00008 Uscite finanziarie M/L",
    "00009 Previsioni di anticipo",
};

struct VocePeriodicita {
    const char* voce;
    const char* periodicita;
    const char* mesi;  // nullptr: the months stay as they are, the user types them
    bool conMesi;
};

inline constexpr VocePeriodicita VociPeriodicita[] = {
    {"Mensile", "M", nullptr, true},     {"Bimestrale", "2", "2", false}, {"Trimestrale", "3", "3", false},
    {"Quadrimestrale", "4", "4", false}, {"Semestrale", "6", "6", false}, {"Annuale", "A", "0", false},
};

}  // namespace zefa::extra
