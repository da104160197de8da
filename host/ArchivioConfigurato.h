// The store a configuration names: the SQLite file in `dati`, or the PostgreSQL database of
// `archivio` with the password of `file_password_archivio`.
#pragma once

#include <memory>

#include "Configurazione.h"
#include "store/Magazzino.h"

namespace pandexd {

// The store's options from the configuration (the password file read now). Throws
// ErroreConfigurazione.
OpzioniMagazzino OpzioniArchivio(const Configurazione& configurazione);

// Opens the configured store. Throws ErroreConfigurazione or ErroreMagazzino.
std::unique_ptr<Magazzino> ApriArchivio(const Configurazione& configurazione);

}  // namespace pandexd
