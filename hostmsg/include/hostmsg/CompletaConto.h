// The account completion request (EXTRACOMPLETACONTO): the accounts whose description holds
// the text typed, or whose code begins with its digits, for the list under an account field.
//
// Unlike the other requests it may run on any thread and touches no session: the caller
// passes the host and the company, and the exchange goes through a connection of the calling
// request's own with short timeouts, so a silent host costs that thread seconds, not minutes.
// It never shows anything and never throws.
#pragma once

#include <string>
#include <vector>

namespace zefa {

inline constexpr const char* MessaggioCompletaConto = "EXTRACOMPLETACONTO";
// The rows the list shows at most.
inline constexpr int RigheCompletamento = 20;

struct RigaCompletamento {
    std::string codice;  // the seven characters of ledger and account
    std::string descrizione;
};

struct EsitoCompletamento {
    enum class Stato { Risposta, Fallita, Rifiutata };
    // Rifiutata: the host answered 400, it does not know the message type.
    Stato stato = Stato::Fallita;
    std::vector<RigaCompletamento> righe;
};

// One request: [azienda, "EXTRACOMPLETACONTO", tipoMastro, testo, righe, ""]. At most `righe`
// rows are kept whatever the host sends.
EsitoCompletamento ExtraCompletaConto(const std::string& hostIP, const std::string& azienda,
                                      const std::string& tipoMastro, const std::string& testo,
                                      int righe = RigheCompletamento);

}  // namespace zefa
