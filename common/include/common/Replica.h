// The replication as the layers below it reach it. Registering and modifying movements (the
// entry window, the modification write) start the replication, which sits above them with
// its wait window and its database loader; the entry installs it at start-up. Without it the
// replication fails ("error") and a change of registration is not applied.
#pragma once

#include <functional>
#include <string>

namespace zefa::replica {

struct Servizi {
    // The whole replication: request, download, load; "error" or the loader's result.
    std::function<std::string()> richiedi;
    // The loader's change of registration for the movement named by the session (-D, -S, -E,
    // -N); sets Sessione::Risultato, shows its own failure box.
    std::function<void()> cambiaRegistrazione;
};

void Installa(Servizi servizi);

std::string Richiedi();
void CambiaRegistrazione();

}  // namespace zefa::replica
