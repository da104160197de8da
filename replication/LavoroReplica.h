// The work of a replication: the export request, the work folder, the manifest, the five
// downloads and the load. It runs off the window's thread, so it takes everything it needs
// from the session first (DatiReplica) and reports back only through ControlloReplica and
// its result; it never shows a box itself.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "Impostazioni.h"

namespace zefa {

struct DatiReplica {
    std::string hostIP;
    std::string azienda;
    std::string nomeProg;
    std::vector<std::string> parametri;
    std::string rigaComando;            // for the loader
    std::string rigaComandoMascherata;  // for what the user sees
    std::string cartellaLavoro;         // of the host access library; empty when it could not be had
    std::string erroreCartellaLavoro;   // why not
    ImpostazioniReplica impostazioni;
    std::string erroreImpostazioni;  // a settings file that cannot be used: nothing is done
};

// Taken from this thread's session, the host access library and the settings file; fails
// never (what could not be had is kept as its error, for the work to report).
DatiReplica DatiDallaSessione(const std::string& hostIP, const std::string& nomeProg,
                              const std::vector<std::string>& parametri);

// Shared by the window's thread and the work: the user's cancel, the deadline, the progress.
class ControlloReplica {
public:
    using Avanzamento = std::function<void(const std::string& testo)>;
    ControlloReplica(int secondiMassimi, Avanzamento avanzamento);

    void Annulla() { annullata_ = true; }  // any thread
    bool Annullata() const { return annullata_; }
    bool Scaduta() const { return std::chrono::steady_clock::now() >= scadenza_; }
    bool Interrompere() const { return Annullata() || Scaduta(); }
    // The box for a replication that was stopped.
    std::string MotivoInterruzione() const;

    void Avanza(const std::string& testo) const {
        if (avanzamento_) avanzamento_(testo);
    }

private:
    std::atomic<bool> annullata_{false};
    int secondiMassimi_;
    std::chrono::steady_clock::time_point scadenza_;
    Avanzamento avanzamento_;
};

struct EsitoReplica {
    std::string msgDirectory;  // of the host's reply, for the reply object
    std::string esito;         // "error" or the loader's result
    std::string messaggio;     // the box to show, "" for none
    // The loader refused a changes export that does not continue the replica: a complete
    // export is asked for instead.
    bool nonAllineata = false;
};

// The whole replication: the replica's position, the request (with it, for the changes
// only; asking for a complete export from it when the last complete one is older than
// replica_completa_ogni_giorni), then CaricaNellaCartella; once more, asking for a complete
// export, when the loader finds the changes do not continue the replica. A changes
// replication that ran out of time has the replica's position forgotten, so that the next
// one is complete.
EsitoReplica EseguiReplica(const DatiReplica& dati, const ControlloReplica& controllo);

// From the host folder of the export on: work folder, manifest, downloads, load.
EsitoReplica CaricaNellaCartella(const DatiReplica& dati, const std::string& cartellaHost,
                                 const ControlloReplica& controllo);

inline constexpr const char* TestoAnnullata = "Replica annullata dall'utente";
// Put before the replica's position in the request: a complete export made for that position,
// which the loader takes whatever its sequence.
inline constexpr const char* PrefissoCompleta = "completa:";

}  // namespace zefa
