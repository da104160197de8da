// The exchange step of the request pattern. Failures of any kind end here: the request
// routines only ever see a reply that is complete or empty.
#include <hostmsg/Richiesta.h>

#include <pandex/Comunicazione.h>

#include <common/Diagnostica.h>

namespace zefa {

std::vector<std::string> ParametriRichiesta(const std::string& tipoMessaggio, const std::vector<std::string>& valori) {
    std::vector<std::string> parametri;
    parametri.reserve(valori.size() + 3);
    parametri.push_back(SessioneCorrente().CodiceAzienda);
    parametri.push_back(tipoMessaggio);
    parametri.insert(parametri.end(), valori.begin(), valori.end());
    parametri.emplace_back();
    return parametri;
}

namespace {

thread_local std::string motivoUltimoScambio;

void Fallito(const std::string& nomeProg, const std::vector<std::string>& parametri, std::string motivo) {
    motivoUltimoScambio = std::move(motivo);
    // The program and the message type only: the values are the user's data.
    diagnostica::Scrivi("scambio fallito con " + nomeProg + " " + (parametri.size() > 1 ? parametri[1] : "") + ": " +
                        motivoUltimoScambio);
}

}  // namespace

std::string ConMotivo(const std::string& testo) {
    return motivoUltimoScambio.empty() ? testo : testo + "\r\n" + motivoUltimoScambio;
}

std::string MotivoUltimoScambio() { return motivoUltimoScambio; }

namespace dettaglio {

bool Scambia(const std::string& nomeProg, const std::vector<std::string>& parametri, pandex::XMLParser& risposta) {
    return ScambiaCon(SessioneCorrente().HostIP, nomeProg, parametri, risposta);
}

bool ScambiaCon(const std::string& hostIP, const std::string& nomeProg, const std::vector<std::string>& parametri,
                pandex::XMLParser& risposta, const pandex::OpzioniRichiesta& opzioni) {
    motivoUltimoScambio.clear();
    try {
        pandex::ComunicazioneGlobale().InviaRichiesta(hostIP, nomeProg, parametri, opzioni, risposta);
        return true;
    } catch (const pandex::ErrorePandex& e) {
        Fallito(nomeProg, parametri, e.Motivo());
    } catch (const std::exception& e) {
        Fallito(nomeProg, parametri, std::string("Errore interno: ") + e.what());
    } catch (...) {
        Fallito(nomeProg, parametri, "Errore interno");
    }
    return false;
}

}  // namespace dettaglio
}  // namespace zefa
