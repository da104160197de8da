// Client configuration of the host access library.
//
// Read from the file named by the environment variable PANDEX_CONFIG alone, or by default from
// the user's $XDG_CONFIG_HOME/pandex/pandex.conf (~/.config/pandex/pandex.conf) and then the
// machine's /etc/pandex/pandex.conf (PANDEX_CONFIG_SISTEMA names another): a key the user's
// file sets wins, the machine's file gives the ones it does not set. A missing file sets
// nothing. Format: one "chiave = valore" per line, '#' starts a comment.
//
//   porta                = 8642     port used when HostIP names none
//   file_token           =          path of the bearer token file (owner-only permissions)
//   tls                  = no       "si" to speak HTTPS
//   file_ca              =          CA bundle to verify the host (default: system store)
//   timeout_connessione  = 5        seconds
//   timeout_risposta     = 120      seconds for the whole reply
//   timeout_comando      = 5        seconds for the whole reply to a remote command
//   cartella_lavoro      =          default $XDG_DATA_HOME/pandex (~/.local/share/pandex)
//   dimensione_massima   = 268435456  largest reply body accepted, in bytes (held in memory)
//   dimensione_massima_file = 17179869184  largest file RiceviFile accepts, in bytes (16 GiB);
//                                   0 = no limit (files are streamed to disk: memory does not
//                                   grow, but the disk does)
//   velocita_minima      = 1024     a file download slower than this many bytes a second ...
//   tempo_velocita_minima = 30      ... for this many seconds in a row is given up
//   nodi_massimi         = 2000000  most XML nodes a reply may hold (elements, texts, attributes,
//                                   comments): bounds the memory of the parsed reply
#pragma once

#include <cstdint>
#include <string>

#include "pandex/Esporta.h"

namespace pandex {

struct PANDEX_API Configurazione {
    int porta = 8642;
    std::string fileToken;
    bool tls = false;
    std::string fileCa;
    int timeoutConnessione = 5;
    int timeoutRisposta = 120;
    int timeoutComando = 5;
    std::string cartellaLavoro;
    std::uint64_t dimensioneMassima = 256ull * 1024 * 1024;
    std::uint64_t dimensioneMassimaFile = 16ull * 1024 * 1024 * 1024;  // 0: no limit
    int velocitaMinima = 1024;
    int tempoVelocitaMinima = 30;
    std::uint64_t nodiMassimi = 2'000'000;

    // Reads the configuration as described above; throws ErrorePandex on a file that exists
    // but cannot be read or holds a bad value.
    static Configurazione Carica();
    static Configurazione DaFile(const std::string& percorso);
    static std::string PercorsoPredefinito();
    static std::string PercorsoSistema();

private:
    // Sets in c every key the file at percorso holds; a missing file sets nothing.
    static void Applica(const std::string& percorso, Configurazione& c);
};

}  // namespace pandex
