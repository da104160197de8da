// Comunicazione and Ambiente: the two global objects of the host access library, one
// instance of each per thread, created on first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pandex/Configurazione.h"
#include "pandex/Errore.h"
#include "pandex/Esporta.h"
#include "pandex/XMLParser.h"

namespace pandex {

class ClientHttp;

// How one file is received.
struct OpzioniFile {
    // The most bytes the file may have; 0 = the configured maximum, which a larger value
    // never exceeds. A host that announces more is refused before a byte is written.
    std::uint64_t dimensioneMassima = 0;
    // Every byte of the body, in order, as it is written (to hash it on the way, to show
    // progress). It may throw: the copy then fails with that exception.
    std::function<void(const char* dati, std::size_t n)> dati;
};

// How one program request is sent.
struct OpzioniRichiesta {
    // String members of the JSON body beside "parametri" (a host that does not know one
    // ignores it). A name "parametri" or text that is not UTF-8 is refused before sending.
    std::map<std::string, std::string> membri;
    // The most bytes the reply may have; 0 = the configured maximum, which a larger value
    // never exceeds. A reply that announces more is refused before its body is read.
    std::uint64_t dimensioneMassima = 0;
};

class PANDEX_API Comunicazione {
public:
    explicit Comunicazione(Configurazione configurazione);
    ~Comunicazione();
    Comunicazione(const Comunicazione&) = delete;
    Comunicazione& operator=(const Comunicazione&) = delete;

    // Sends the request to program nomeProg at hostIP and, once the whole reply has arrived
    // and parsed, calls parser.Parse with its top element. Throws ErrorePandex on any failure;
    // the parser is then not called at all.
    void InviaRichiesta(const std::string& hostIP, const std::string& nomeProg,
                        const std::vector<std::string>& parametri, XMLParser& parser);
    void InviaRichiesta(const std::string& hostIP, const std::string& nomeProg,
                        const std::vector<std::string>& parametri, const OpzioniRichiesta& opzioni, XMLParser& parser);

    // Asks the host to run one of its listed command lines. Throws ErrorePandex on failure.
    void EseguiComando(const std::string& hostIP, const std::string& comando);

    // Copies one host file to percorsoLocale (written beside it and renamed when complete).
    // Returns "" on success; throws ErrorePandex on failure, leaving no local file.
    std::string RiceviFile(const std::string& hostIP, const std::string& percorsoHost,
                           const std::string& percorsoLocale);
    std::string RiceviFile(const std::string& hostIP, const std::string& percorsoHost,
                           const std::string& percorsoLocale, const OpzioniFile& opzioni);

    // Asked during every later exchange of this instance, about once a second and whenever
    // data moves: true gives the exchange up at once (ErrorePandex, errori::Interrotta). It
    // runs on this instance's thread. Empty: never.
    void ImpostaInterruzione(std::function<bool()> interrompi);

    const Configurazione& Config() const { return configurazione_; }

private:
    friend PANDEX_API Comunicazione& ComunicazioneGlobale();
    ClientHttp& Client(const std::string& hostIP);
    void VerificaConfigurazione() const;

    Configurazione configurazione_;
    std::vector<std::unique_ptr<ClientHttp>> client_;  // one kept-alive connection per host
    std::function<bool()> interrompi_;
    // Set on a per-thread instance whose configuration could not be loaded: every operation
    // then raises this error.
    std::exception_ptr erroreConfigurazione_;
};

class PANDEX_API Ambiente {
public:
    explicit Ambiente(Configurazione configurazione);
    // An existing local folder, without trailing separator; created when missing.
    std::string CartellaLavoro();

private:
    friend PANDEX_API Ambiente& AmbienteGlobale();

    Configurazione configurazione_;
    std::exception_ptr erroreConfigurazione_;  // as in Comunicazione
};

// The per-thread instances. The configuration is read when a thread first uses them.
Comunicazione& ComunicazioneGlobale();
Ambiente& AmbienteGlobale();

// Drops this thread's instances so that the next use reads the configuration again.
PANDEX_API void AzzeraGlobali();

}  // namespace pandex
