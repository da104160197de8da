// See VB0002.h.
#include "programmi/vb0002/VB0002.h"

#include <array>

namespace pandexd {

namespace vb0002 {

namespace {

struct Gestore {
    std::string_view tipo;
    std::size_t elementi;  // N + 1
    RispostaProgramma (*funzione)(const Parametri&, ContestoProgramma&);
    // A few rows read by key (see Breve in Programma.h); the searches scan and the writes
    // wait for their commit.
    bool breve;
};

constexpr std::array Gestori{
    Gestore{"EXTRAMASTRI", 4, ExtraMastri, true},
    Gestore{"EXTRARICERCACONTO", 7, ExtraRicercaConto, false},
    Gestore{"EXTRACOMPLETACONTO", 6, ExtraCompletaConto, false},
    Gestore{"EXTRACONTROLLACODICE", 5, ExtraControllaCodice, true},
    Gestore{"EXTRALEGGIMODIFICA", 6, ExtraLeggiModifica, true},
    Gestore{"EXTRASCRIVIMODIFICA", 15, ExtraScriviModifica, false},
    Gestore{"EXTRAREGISTRAZIONE", 14, ExtraRegistrazione, false},
};

// An unknown or missing message type is answered without the store: short as well.
bool TipoBreve(const Parametri& p) {
    if (p.size() < 2) return true;
    for (const Gestore& g : Gestori) {
        if (p[1] == g.tipo) return g.breve;
    }
    return true;
}

}  // namespace

RispostaProgramma VB0002(const Parametri& p, ContestoProgramma& c) {
    if (p.size() < 2) return RispostaProgramma::Malformata("Richiesta VB0002 senza tipo di messaggio");
    for (const Gestore& g : Gestori) {
        if (p[1] != g.tipo) continue;
        if (auto errore = VerificaLunghezza(p, g.elementi, g.tipo)) return *errore;
        return g.funzione(p, c);
    }
    return RispostaProgramma::Malformata("Tipo di messaggio sconosciuto per VB0002");
}

}  // namespace vb0002

void RegistraVB0002(RegistroProgrammi& registro) { registro.Registra("VB0002", vb0002::VB0002, vb0002::TipoBreve); }

}  // namespace pandexd
