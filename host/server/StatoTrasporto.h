// StatoTrasporto: what the transport's listener, threads and sessions share (private to the
// transport's sources).
#pragma once

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/BilancioCorpi.h"
#include "server/Trasporto.h"

namespace pandexd {

class SessioneBase {
public:
    virtual ~SessioneBase() = default;
    // From any thread. Without `forza`, a reply under way is still sent.
    virtual void Ferma(bool forza) = 0;
};

struct Trasporto::Stato {
    OpzioniTrasporto opzioni;
    GestoriTrasporto gestori;

    std::mutex mutex;
    std::condition_variable cambiato;
    bool avviato = false;
    bool fermato = false;
    // Set by Ferma once it has handed the stop to the acceptor and the sessions: until then
    // Attendi must not tear down what Ferma is still using.
    bool fermataConsegnata = false;
    bool atteso = false;
    bool finito = false;
    std::uint64_t prossimoId = 0;
    std::unordered_map<std::uint64_t, std::weak_ptr<SessioneBase>> sessioni;
    std::map<std::string, int> perIndirizzo;
    BilancioCorpi corpi;

    std::optional<boost::asio::ssl::context> tls;
    std::unique_ptr<boost::asio::thread_pool> lavoro;
    std::unique_ptr<boost::asio::io_context> rete;
    std::unique_ptr<boost::asio::ip::tcp::acceptor> accettatore;
    std::unique_ptr<boost::asio::steady_timer> pausaAccetta;
    std::vector<std::thread> thread;

    void Accetta();
    void Nuova(boost::asio::ip::tcp::socket socket);
    void Rilascia(const std::string& indirizzo, std::uint64_t id);
    void FermaSessioni(bool forza);
};

}  // namespace pandexd
