// The component's own settings for the replication, from the file named by the environment
// variable ZEFAEXTRA_CONFIG, by default $XDG_CONFIG_HOME/zefaextra/zefaextra.conf
// (~/.config/zefaextra/zefaextra.conf). A missing file means every default. Format: one
// "chiave = valore" a line, '#' starts a comment.
//
//   timeout_replica        = 900   seconds the whole replication may take (request, downloads,
//                                  load); past it the replication stops and nothing is loaded
//   manifesto_obbligatorio = si    "no" for a host that writes no manifest: its files are then
//                                  loaded unchecked (only a manifest the host does not have,
//                                  404, counts as none; a failed download of it never does)
//   replica_completa_ogni_giorni = 0   ask the host for a complete export when the last one
//                                  loaded is older than this many days (0: never; the
//                                  changes are enough while the replica stays aligned)
//   dimensione_massima_replica = 34359738368   bytes the five files of one replication may
//                                  add up to (32 GiB: an export of ten million movements is
//                                  about 8 GB); 0 = no limit
#pragma once

#include <cstdint>
#include <string>

namespace zefa {

struct ImpostazioniReplica {
    int timeoutReplica = 900;
    bool manifestoObbligatorio = true;
    int completaOgniGiorni = 0;
    std::uint64_t dimensioneMassimaReplica = std::uint64_t{32} << 30;  // 0: no limit

    // Throws std::runtime_error with an Italian description on a file that exists but cannot
    // be read or holds a bad value.
    static ImpostazioniReplica Carica();
    static ImpostazioniReplica DaFile(const std::string& percorso);
};

}  // namespace zefa
