// The HTTP(S) transport of the host access library: one kept-alive connection to one host.
// Private to the library.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "pandex/Configurazione.h"

namespace httplib {
class ClientImpl;
}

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
    const IndirizzoHost& Indirizzo() const { return indirizzo_; }

    struct Risposta {
        int stato = 0;
        std::string tipo;                 // Content-Type
        std::string corpo;                // the body (for a streamed 200, empty)
        long long lunghezzaDichiarata = -1;  // Content-Length, -1 when absent
        std::uint64_t ricevuti = 0;       // body bytes received
    };

    // Receives the body of a 200 reply chunk by chunk; returns false to give up (the call
    // then throws the ErrorePandex stored by the sink's owner, see Scarica).
    using Destinazione = std::function<bool(const char* dati, std::size_t n)>;

    // Sends one request and reads the whole reply into memory. Throws ErrorePandex on
    // transport failure, timeout or a body over the configured maximum; any HTTP status is
    // returned. timeoutSecondi > 0 replaces the configured whole-reply timeout for this call.
    Risposta Invia(const std::string& metodo, const std::string& percorso, const std::string& corpo,
                   const std::string& tipoCorpo, int timeoutSecondi = 0);

    // GET whose 200 body goes to `destinazione` instead of memory (other statuses are read into
    // corpo as usual). Throws like Invia; when `destinazione` returns false, throws `errore`
    // if the sink set one.
    Risposta Scarica(const std::string& percorso, const Destinazione& destinazione,
                     std::exception_ptr& errore);

private:
    Risposta Esegui(const std::string& metodo, const std::string& percorso, const std::string& corpo,
                    const std::string& tipoCorpo, const Destinazione* destinazione,
                    std::exception_ptr* erroreDestinazione, int timeoutSecondi);
    void Sorveglia();

    std::string hostIP_;
    IndirizzoHost indirizzo_;
    Configurazione configurazione_;
    std::string token_;
    std::unique_ptr<httplib::ClientImpl> client_;

    // The whole-reply deadline: a watchdog thread stops the connection when a request outlives
    // it, whatever the host is doing (silent, trickling headers or body).
    std::mutex mutex_;
    std::condition_variable cambio_;
    std::thread sorvegliante_;
    bool fine_ = false;
    bool attivo_ = false;
    bool scaduto_ = false;
    std::chrono::steady_clock::time_point scadenza_;
};

}  // namespace pandex
