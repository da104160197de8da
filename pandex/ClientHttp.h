// The HTTP(S) transport of the host access library (libcurl): one kept-alive connection to
// one host. Private to the library.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "pandex/Configurazione.h"

namespace pandex {

// A HostIP split into host and port. Throws ErrorePandex(ArgomentoNonValido) on a malformed
// address.
struct IndirizzoHost {
    std::string host;  // name or address, IPv6 without brackets
    int porta = 0;
    std::string Testo() const;  // "host:port", "[v6]:port"
};
IndirizzoHost AnalizzaIndirizzo(const std::string& hostIP, int portaPredefinita);

// Percent-encodes everything except the unreserved characters and '/'.
std::string CodificaPercorso(const std::string& testo);

class ClientHttp {
public:
    // Reads the token file when one is configured; throws ErrorePandex on a bad address,
    // token file or CA file.
    ClientHttp(const std::string& hostIP, const Configurazione& configurazione);
    ~ClientHttp();
    ClientHttp(const ClientHttp&) = delete;
    ClientHttp& operator=(const ClientHttp&) = delete;

    const std::string& HostIP() const { return hostIP_; }

    // Asked about once a second and whenever data moves, during every exchange: true gives
    // the exchange up at once (ErrorePandex with errori::Interrotta). Empty: never.
    void ImpostaInterruzione(std::function<bool()> interrompi) { interrompi_ = std::move(interrompi); }
    const IndirizzoHost& Indirizzo() const { return indirizzo_; }

    struct Risposta {
        int stato = 0;
        std::string tipo;  // Content-Type
        // The body of a 200 reply (empty when streamed); of any other status only its first
        // LimiteTestoErrore bytes, the rest is never read.
        std::string corpo;
        long long lunghezzaDichiarata = -1;  // Content-Length, -1 when absent
        std::uint64_t ricevuti = 0;          // body bytes received
    };

    // Receives the body of a 200 reply chunk by chunk; returns false to give up (the call
    // then throws the ErrorePandex stored by the sink's owner, see Scarica).
    using Destinazione = std::function<bool(const char* dati, std::size_t n)>;

    // The part of an error reply's text that a message shows.
    static constexpr std::size_t LimiteTestoErrore = 200;
    // A reply's status line and headers together, and their number of lines.
    static constexpr std::size_t LimiteIntestazioni = 64 * 1024;
    static constexpr std::size_t LimiteRigheIntestazioni = 100;

    // Sends one request and reads the whole reply into memory. Throws ErrorePandex on
    // transport failure, timeout, oversized headers or a body over the configured maximum;
    // any HTTP status is returned. timeoutSecondi > 0 replaces the configured whole-reply
    // timeout for this call; massimo > 0 lowers the configured largest reply for it.
    Risposta Invia(const std::string& metodo, const std::string& percorso, const std::string& corpo,
                   const std::string& tipoCorpo, int timeoutSecondi = 0, std::uint64_t massimo = 0);

    // GET whose 200 body goes to `destinazione` instead of memory (other statuses are read into
    // corpo as usual). Throws like Invia; when `destinazione` returns false, throws `errore`
    // if the sink set one.
    // massimo > 0 lowers the configured largest file for this call.
    Risposta Scarica(const std::string& percorso, const Destinazione& destinazione, std::exception_ptr& errore,
                     std::uint64_t massimo = 0);

private:
    Risposta Esegui(const std::string& metodo, const std::string& percorso, const std::string& corpo,
                    const std::string& tipoCorpo, const Destinazione* destinazione,
                    std::exception_ptr* erroreDestinazione, int timeoutSecondi, std::uint64_t massimo);
    static std::size_t RiceviIntestazione(char* dati, std::size_t dimensione, std::size_t n, void* scambio);
    static std::size_t RiceviCorpo(char* dati, std::size_t dimensione, std::size_t n, void* scambio);
    static int ConnessionePronta(void* scambio, char*, char*, int, int);
    static int Progresso(void* scambio, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    struct ChiudiCurl {
        void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    };

    std::string hostIP_;
    IndirizzoHost indirizzo_;
    Configurazione configurazione_;
    std::string token_;
    std::string url_;  // scheme, host and port
    std::function<bool()> interrompi_;
    // The easy handle keeps the connection alive between requests.
    std::unique_ptr<CURL, ChiudiCurl> curl_;
};

}  // namespace pandex
