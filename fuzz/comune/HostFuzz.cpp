#include "fuzz/comune/HostFuzz.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <pandex/Errore.h>
#include <pandex/XMLParser.h>
#include <util/Utf8.h>

#include "Risposta.h"
#include "fuzz/comune/Controlli.h"
#include "host/Configurazione.h"
#include "host/demo/DatiDemo.h"
#include "host/store/Magazzino.h"

namespace zefa::fuzz {

namespace {

struct Host {
    std::filesystem::path cartella;
    pandexd::Configurazione configurazione;
    std::unique_ptr<pandexd::Magazzino> magazzino;
    pandexd::RegistroProgrammi programmi;
};

Host* host = nullptr;

void Chiudi() {
    if (host == nullptr) return;
    host->magazzino.reset();
    std::error_code ec;
    std::filesystem::remove_all(host->cartella, ec);
    delete host;
    host = nullptr;
}

struct SoloRadice : pandex::XMLParser {
    void Parse(const pandex::Nodo& nodo) override {
        Verifica(nodo.Elemento() && !nodo.NomeNodo().empty(), "risposta senza elemento radice");
    }
};

void VerificaRisposta(const pandexd::RispostaProgramma& r) {
    if (r.stato == 200) {
        Verifica(r.tipoContenuto == "application/xml; charset=utf-8", "risposta 200 non XML");
        Verifica(!r.esito.empty(), "risposta 200 senza esito per il registro");
        std::string corpo = r.corpo;
        SoloRadice radice;
        try {
            pandex::LeggiRisposta(corpo, r.tipoContenuto, 1u << 24, "fuzz", radice);
        } catch (const pandex::ErrorePandex& e) {
            Fallisci(std::string("risposta 200 che il client rifiuta: ") + e.what());
        }
        return;
    }
    Verifica(r.stato == 400, "stato diverso da 200 e 400");
    Verifica(r.tipoContenuto.rfind("text/plain", 0) == 0, "risposta 400 non in testo semplice");
    Verifica(!r.corpo.empty() && utf8::Valido(r.corpo), "motivo del 400 vuoto o non UTF-8");
}

}  // namespace

void PreparaHost() {
    host = new Host;
    std::string modello = (std::filesystem::temp_directory_path() / "zefa-fuzz-host-XXXXXX").string();
    if (::mkdtemp(modello.data()) == nullptr) Fallisci("mkdtemp non riuscito");
    host->cartella = modello;
    std::atexit(Chiudi);
    host->configurazione.cartellaDati = host->cartella / "dati";
    host->configurazione.cartellaEsportazioni = host->cartella / "esportazioni";
    // Each export removes the previous ones: a long run does not fill the disk.
    host->configurazione.conservazioneEsportazioni = std::chrono::minutes(0);
    host->configurazione.sincronizzazioneCompleta = false;
    pandexd::OpzioniMagazzino opzioni;
    opzioni.sincronizzazioneCompleta = false;
    opzioni.connessioniLettura = 2;
    host->magazzino = std::make_unique<pandexd::Magazzino>(host->configurazione.cartellaDati, opzioni);
    std::filesystem::create_directories(host->configurazione.cartellaEsportazioni);
    pandexd::CreaDatiDemo(*host->magazzino, 2026);
    pandexd::RegistraProgrammiPredefiniti(host->programmi);
}

pandexd::RispostaProgramma EseguiProgramma(std::string_view nome, const pandexd::Parametri& parametri) {
    const pandexd::Programma* programma = host->programmi.Trova(nome);
    Verifica(programma != nullptr, "programma non registrato");
    pandexd::ContestoProgramma contesto{*host->magazzino, host->configurazione};
    pandexd::RispostaProgramma r = (*programma)(parametri, contesto);
    VerificaRisposta(r);
    return r;
}

}  // namespace zefa::fuzz
