#include <common/Replica.h>

#include <common/Marcatori.h>
#include <common/Sessione.h>

namespace zefa::replica {

namespace {

Servizi& Installati() {
    static Servizi servizi;
    return servizi;
}

}  // namespace

// Installed once, from the thread that owns the windows, before any window runs.
void Installa(Servizi servizi) { Installati() = std::move(servizi); }

std::string Richiedi() { return Installati().richiedi ? Installati().richiedi() : marcatori::Errore; }

void CambiaRegistrazione() {
    if (Installati().cambiaRegistrazione) {
        Installati().cambiaRegistrazione();
    } else {
        SessioneCorrente().Risultato = marcatori::Errore;
    }
}

}  // namespace zefa::replica
