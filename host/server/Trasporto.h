// Trasporto: HTTP/1.1 (and HTTPS) connections of pandexd on an event loop.
//
// A few network threads own every connection; an idle or slow connection costs no thread.
// Requests run one at a time per connection, in the order they arrived (pipelined requests
// included): a short one on the network thread that read it, any other on a pool of worker
// threads (the hop costs two thread switches, more than a short request itself). A request
// whose client half-closed after sending it is still answered. What a client may hold:
//   - the request head: LimitiTesta (431 past them, before the head is stored any further);
//   - the whole head and body must arrive within timeoutRichiesta from its first byte;
//   - an idle kept-alive connection is closed after timeoutInattivita;
//   - at most connessioniPerIndirizzo connections per client address and connessioniMassime
//     in all: the next ones get 503 and are closed;
//   - request bodies are held in memory within memoriaCorpi bytes across all connections
//     (never less than corpoMassimo): a declared Content-Length takes its bytes before the
//     body is read, a chunked body as it grows; one that does not fit in what is left gets 503
//     with Retry-After at once and the connection is closed. The bytes come back once the
//     request has been handled (before its reply is sent) or its connection is gone.
// Framing that could be read two ways is 400 and the connection is closed; a well-formed
// HTTP version other than 1.0 and 1.1 is 505 and the connection is closed.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "server/Http.h"
#include "server/Testa.h"

namespace pandexd {

struct OpzioniTrasporto {
    std::string indirizzo = "127.0.0.1";  // a name or an address, IPv6 without brackets
    int porta = 0;                        // 0: the system picks one
    std::filesystem::path certificato;    // with chiave: HTTPS
    std::filesystem::path chiave;
    int threadLavoro = 16;
    int threadRete = 2;
    LimitiTesta testa;
    std::size_t corpoMassimo = 8u * 1024 * 1024;
    std::size_t memoriaCorpi = 64u * 1024 * 1024;  // request bodies held at once, all connections
    std::chrono::milliseconds timeoutRichiesta{30000};
    std::chrono::milliseconds timeoutInattivita{10000};
    std::chrono::milliseconds timeoutScrittura{30000};  // for each piece of a reply
    std::chrono::milliseconds attesaArresto{5000};      // for the replies under way at a stop
    int connessioniPerIndirizzo = 64;
    int connessioniMassime = 1024;
};

struct GestoriTrasporto {
    using Durata = std::chrono::steady_clock::duration;
    // On a network thread, as soon as the head is read. A reply given here is sent instead of
    // handling the request; its body is read and thrown away, never stored.
    std::function<std::optional<RispostaHttp>(const RichiestaHttp&)> controlla;
    // On the network thread, with the whole request: the reply when it is given at once, by
    // work that waits on nothing (it holds up every connection of that thread meanwhile);
    // empty to hand the request to gestisci. Optional.
    std::function<std::optional<RispostaHttp>(RichiestaHttp&)> subito;
    // On a worker thread, with the whole request.
    std::function<RispostaHttp(RichiestaHttp&)> gestisci;
    // Once the reply is sent, or could not be; the request's body is gone by then.
    std::function<void(const RichiestaHttp&, const RispostaHttp&, Durata)> registra;
};

class Trasporto {
public:
    // Loads the certificate and key when given. Throws ErroreConfigurazione.
    Trasporto(OpzioniTrasporto opzioni, GestoriTrasporto gestori);
    ~Trasporto();
    Trasporto(const Trasporto&) = delete;
    Trasporto& operator=(const Trasporto&) = delete;

    // Binds, listens, starts the threads and returns the port. Throws ErroreConfigurazione.
    int Avvia();
    // Stops accepting and closes idle and unfinished connections; replies under way are
    // sent first, for at most attesaArresto. Safe from any thread, more than once.
    void Ferma();
    // Blocks until Ferma() has been called and every thread has ended.
    void Attendi();

    struct Stato;

private:
    std::unique_ptr<Stato> stato_;
};

}  // namespace pandexd
