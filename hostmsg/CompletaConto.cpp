#include <hostmsg/CompletaConto.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include <pandex/Comunicazione.h>

#include <common/Diagnostica.h>
#include <hostmsg/Richiesta.h>
#include <hostmsg/TabelleConti.h>

namespace zefa {

namespace {

// A suggestion is worth nothing after a couple of seconds; its reply is a few rows.
constexpr int SecondiCompletamento = 2;
constexpr std::uint64_t ByteCompletamento = 1024 * 1024;
constexpr std::uint64_t NodiCompletamento = 20'000;

// A connection of the request's own, the configuration read as now: at most one request a
// pause is out, so a connection each costs little, and a worker thread keeps nothing stale.
std::unique_ptr<pandex::Comunicazione> ComunicazioneCompletamento() {
    pandex::Configurazione c = pandex::Configurazione::Carica();
    c.timeoutConnessione = std::min(c.timeoutConnessione, SecondiCompletamento);
    c.timeoutRisposta = std::min(c.timeoutRisposta, SecondiCompletamento);
    c.dimensioneMassima = std::min(c.dimensioneMassima, ByteCompletamento);
    c.nodiMassimi = std::min(c.nodiMassimi, NodiCompletamento);
    return std::make_unique<pandex::Comunicazione>(c);
}

void Fallito(const std::string& motivo) {
    // The message type only: the text is the user's.
    diagnostica::Scrivi(std::string("completamento fallito: ") + motivo);
}

}  // namespace

EsitoCompletamento ExtraCompletaConto(const std::string& hostIP, const std::string& azienda,
                                      const std::string& tipoMastro, const std::string& testo, int righe) {
    EsitoCompletamento esito;
    try {
        const std::vector<std::string> parametri = {azienda, MessaggioCompletaConto, tipoMastro,
                                                    testo,   std::to_string(righe),  ""};
        XMLTabCodici risposta;
        ComunicazioneCompletamento()->InviaRichiesta(hostIP, ProgrammaMovimenti, parametri, risposta);
        for (const ContoTrovato conto : risposta.TabellaCodici) {
            if (static_cast<int>(esito.righe.size()) >= righe) break;
            esito.righe.push_back(
                {std::string(conto.CodiceMastro).append(conto.CodiceConto), std::string(conto.DescrizioneConto)});
        }
        esito.stato = EsitoCompletamento::Stato::Risposta;
    } catch (const pandex::ErrorePandex& e) {
        esito.righe.clear();
        esito.stato = e.StatoHttp() == 400 ? EsitoCompletamento::Stato::Rifiutata : EsitoCompletamento::Stato::Fallita;
        Fallito(e.Motivo());
    } catch (const std::exception& e) {
        esito.righe.clear();
        Fallito(e.what());
    } catch (...) {
        esito.righe.clear();
        Fallito("errore interno");
    }
    return esito;
}

}  // namespace zefa
