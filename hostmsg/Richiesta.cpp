// The exchange step of the request pattern. Failures of any kind end here: the request
// routines only ever see a reply that is complete or empty.
#include <hostmsg/Richiesta.h>

#include <pandex/Comunicazione.h>

namespace zefa {

std::vector<std::string> ParametriRichiesta(const std::string& tipoMessaggio,
                                            const std::vector<std::string>& valori) {
    std::vector<std::string> parametri;
    parametri.reserve(valori.size() + 3);
    parametri.push_back(SessioneCorrente().CodiceAzienda);
    parametri.push_back(tipoMessaggio);
    parametri.insert(parametri.end(), valori.begin(), valori.end());
    parametri.emplace_back();
    return parametri;
}

namespace dettaglio {

bool Scambia(const std::string& nomeProg, const std::vector<std::string>& parametri,
             pandex::XMLParser& risposta) {
    try {
        pandex::ComunicazioneGlobale().InviaRichiesta(SessioneCorrente().HostIP, nomeProg,
                                                      parametri, risposta);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace dettaglio
}  // namespace zefa
