// See Trasporto.h. The listener, its threads and the stop; each connection is a Sessione
// (Sessione.h), which reads the head (Testa.h) and the body (LettoreCorpo.h) within the body
// budget (BilancioCorpi.h) and writes the reply.
#include "server/Trasporto.h"

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <mutex>
#include <utility>
#include <vector>

#include "Configurazione.h"
#include "server/Sessione.h"
#include "server/StatoTrasporto.h"

namespace pandexd {

namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
using tcp = boost::asio::ip::tcp;
using sessione::Sessione;

// An IPv4 client reaching a dual-stack socket shows up as ::ffff:a.b.c.d; it is unwrapped to
// a.b.c.d so that both forms share one entry in perIndirizzo.
std::string TestoIndirizzo(const tcp::endpoint& e) {
    net::ip::address a = e.address();
    if (a.is_v6() && a.to_v6().is_v4_mapped()) a = net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6());
    return a.to_string();
}

}  // namespace

// Keeps a single accept pending and rearms itself from its own handler. Handlers run on the
// acceptor's strand, while each accepted socket gets a new strand for its session.
void Trasporto::Stato::Accetta() {
    accettatore->async_accept(net::make_strand(*rete), [this](beast::error_code ec, tcp::socket socket) {
        // Closing the acceptor completes the pending accept with an error; returning here without
        // rearming ends the chain.
        if (!accettatore->is_open()) return;
        if (ec == net::error::no_descriptors || ec == net::error::no_buffer_space || ec == net::error::no_memory) {
            // Out of descriptors: try again shortly instead of spinning.
            pausaAccetta->expires_after(std::chrono::milliseconds(50));
            pausaAccetta->async_wait([this](beast::error_code e) {
                // A cancelled wait arrives with an error, so a stop during the pause does not
                // start another accept.
                if (!e) Accetta();
            });
            return;
        }
        // Any other error costs just that connection: the loop goes on.
        if (!ec) Nuova(std::move(socket));
        Accetta();
    });
}

// Admits a connection or turns it away. The limits are checked, the counters raised and the
// session registered under one lock; Rilascia undoes the last two.
void Trasporto::Stato::Nuova(tcp::socket socket) {
    beast::error_code ec;
    // Fails when the peer has already gone; nothing is registered yet, so there is nothing to
    // undo.
    const tcp::endpoint remoto = socket.remote_endpoint(ec);
    if (ec) return;
    const std::string indirizzo = TestoIndirizzo(remoto);
    socket.set_option(tcp::no_delay(true), ec);
    // Outlives the lock: a session that ends at once on another thread is destroyed here,
    // and its destructor takes the lock.
    std::shared_ptr<SessioneBase> nuova;
    // Under the lock from the check to the registration, so that a stop cannot miss it.
    std::lock_guard g(mutex);
    if (fermato) return;
    auto qui = perIndirizzo.find(indirizzo);
    const int giaAperte = qui == perIndirizzo.end() ? 0 : qui->second;
    // Both limits count what is already open: with connessioniPerIndirizzo at 2, the third
    // connection from an address finds giaAperte == 2 and is refused.
    if (giaAperte >= opzioni.connessioniPerIndirizzo ||
        static_cast<int>(sessioni.size()) >= opzioni.connessioniMassime) {
        // Under TLS no handshake has taken place, so a plain-text 503 would be unreadable to the
        // client; the socket is just closed.
        if (!tls) {
            static const std::string RispostaTroppe = [] {
                const std::string motivo = "Troppe connessioni aperte, riprovare";
                return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; "
                       "charset=utf-8\r\nContent-Length: " +
                       std::to_string(motivo.size()) + "\r\nConnection: close\r\n\r\n" + motivo;
            }();
            // This runs on the accept strand with the mutex held, so the send must not block; a
            // reply that does not go out is dropped.
            socket.non_blocking(true, ec);
            socket.send(net::buffer(RispostaTroppe), 0, ec);
        }
        socket.shutdown(tcp::socket::shutdown_both, ec);
        socket.close(ec);
        return;
    }
    ++perIndirizzo[indirizzo];
    const std::uint64_t id = ++prossimoId;
    if (tls) {
        auto t = std::make_shared<Sessione<beast::ssl_stream<beast::tcp_stream>>>(*this, indirizzo, id,
                                                                                  std::move(socket), *tls);
        nuova = t;
        // Converts to a weak_ptr: the map finds sessions but does not keep them alive.
        sessioni[id] = t;
        // Called with the mutex held, and it is not recursive: Avvia must not reach Rilascia on
        // this thread.
        t->Avvia();
    } else {
        auto t = std::make_shared<Sessione<beast::tcp_stream>>(*this, indirizzo, id, std::move(socket));
        nuova = t;
        sessioni[id] = t;
        t->Avvia();
    }
}

void Trasporto::Stato::Rilascia(const std::string& indirizzo, std::uint64_t id) {
    std::lock_guard g(mutex);
    sessioni.erase(id);
    auto it = perIndirizzo.find(indirizzo);
    // The entry goes when its count falls from 1 to 0, so the map holds just the addresses with
    // open connections.
    if (it != perIndirizzo.end() && --it->second <= 0) perIndirizzo.erase(it);
    cambiato.notify_all();
}

// Takes strong references under the lock and calls the sessions after releasing it. Callers must
// not hold the mutex: dropping the last reference here runs a destructor that locks it.
void Trasporto::Stato::FermaSessioni(bool forza) {
    std::vector<std::shared_ptr<SessioneBase>> vive;
    {
        std::lock_guard g(mutex);
        for (auto& [id, debole] : sessioni) {
            // Null for a session already being destroyed but not yet erased from the map.
            if (auto s = debole.lock()) vive.push_back(std::move(s));
        }
    }
    for (auto& s : vive) s->Ferma(forza);
}

Trasporto::Trasporto(OpzioniTrasporto opzioni, GestoriTrasporto gestori) : stato_(std::make_unique<Stato>()) {
    stato_->opzioni = std::move(opzioni);
    stato_->gestori = std::move(gestori);
    const OpzioniTrasporto& o = stato_->opzioni;
    // Never less than one body of the largest size.
    stato_->corpi.Imposta(std::max(o.memoriaCorpi, o.corpoMassimo));
    // Without a certificate tls stays empty, which is what makes Nuova create plain sessions.
    if (!o.certificato.empty()) {
        try {
            ssl::context c(ssl::context::tls_server);
            c.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                          ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
            c.use_certificate_chain_file(o.certificato.string());
            c.use_private_key_file(o.chiave.string(), ssl::context::pem);
            stato_->tls.emplace(std::move(c));
        } catch (const boost::system::system_error&) {
            throw ErroreConfigurazione("Impossibile usare il certificato " + o.certificato.string() +
                                       " con la chiave " + o.chiave.string());
        }
    }
}

Trasporto::~Trasporto() {
    Ferma();
    Attendi();
}

// Throws ErroreConfigurazione when it cannot listen. avviato is still false then, so Ferma and
// Attendi return without touching an acceptor that was never stored.
int Trasporto::Avvia() {
    Stato& s = *stato_;
    const OpzioniTrasporto& o = s.opzioni;
    s.rete = std::make_unique<net::io_context>(std::max(1, o.threadRete));
    s.lavoro = std::make_unique<net::thread_pool>(static_cast<std::size_t>(std::max(1, o.threadLavoro)));

    const std::string dove = o.porta == 0 ? o.indirizzo : o.indirizzo + " porta " + std::to_string(o.porta);
    beast::error_code ec;
    tcp::resolver risolutore(*s.rete);
    auto indirizzi = risolutore.resolve(o.indirizzo, std::to_string(o.porta),
                                        tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec || indirizzi.empty()) throw ErroreConfigurazione("Impossibile mettersi in ascolto su " + o.indirizzo);
    const tcp::endpoint punto = indirizzi.begin()->endpoint();
    // On a strand of its own: the stop closes it from another thread.
    auto a = std::make_unique<tcp::acceptor>(net::make_strand(*s.rete));
    a->open(punto.protocol(), ec);
    if (!ec) a->set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) a->bind(punto, ec);
    if (!ec) a->listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        throw ErroreConfigurazione(o.porta == 0 ? "Impossibile mettersi in ascolto su " + o.indirizzo
                                                : "Impossibile mettersi in ascolto su " + dove + " (porta occupata?)");
    }
    // With porta 0 the system picks the port, so the real one is read back from the socket.
    const int porta = a->local_endpoint().port();
    // Sharing the acceptor's strand keeps the retry, the accept handler and the close in Ferma
    // from overlapping.
    s.pausaAccetta = std::make_unique<net::steady_timer>(a->get_executor());
    s.accettatore = std::move(a);
    {
        std::lock_guard g(s.mutex);
        // Set once the acceptor and timer are in place, since Ferma uses both as soon as it sees
        // this flag.
        s.avviato = true;
    }
    // Must precede the threads: run() returns at once on a loop that has no work.
    s.Accetta();
    for (int i = 0; i < std::max(1, o.threadRete); ++i) {
        s.thread.emplace_back([&s] { s.rete->run(); });
    }
    return porta;
}

// Starts the stop without waiting for sessions to end; that is left to Attendi. Calls after the
// first do nothing.
void Trasporto::Ferma() {
    Stato& s = *stato_;
    {
        std::lock_guard g(s.mutex);
        if (s.fermato) return;
        s.fermato = true;
        // Nothing was started, so there is nothing to hand over; the flag is still set, or Attendi
        // would wait forever.
        if (!s.avviato) {
            s.fermataConsegnata = true;
            s.cambiato.notify_all();
            return;
        }
    }
    net::post(s.accettatore->get_executor(), [&s] {
        beast::error_code ec;
        s.accettatore->close(ec);
        s.pausaAccetta->cancel();
    });
    s.FermaSessioni(false);
    std::lock_guard g(s.mutex);
    s.fermataConsegnata = true;
    s.cambiato.notify_all();
}

// Blocks until Ferma has been called and the teardown is over. The first caller does the teardown,
// later ones wait for finito. It joins the network threads, so it must not be called from one of
// them.
void Trasporto::Attendi() {
    Stato& s = *stato_;
    std::unique_lock g(s.mutex);
    s.cambiato.wait(g, [&] { return s.fermataConsegnata; });
    if (!s.avviato) return;
    if (s.atteso) {
        s.cambiato.wait(g, [&] { return s.finito; });
        return;
    }
    s.atteso = true;
    // The replies under way, for a while; then everything left is cut.
    if (!s.cambiato.wait_for(g, s.opzioni.attesaArresto, [&] { return s.sessioni.empty(); })) {
        // FermaSessioni locks the mutex itself, and so does each session on its way out.
        g.unlock();
        s.FermaSessioni(true);
        g.lock();
        // Bounded as well: sessions still left after a second do not hold up the teardown.
        s.cambiato.wait_for(g, std::chrono::seconds(1), [&] { return s.sessioni.empty(); });
    }
    // Released for the teardown, because sessions destroyed along with their handlers take the
    // lock in Rilascia.
    g.unlock();
    s.rete->stop();
    for (auto& t : s.thread) t.join();
    s.thread.clear();
    // Waits for the jobs in the pool while the loop object still exists, in case one posts to it.
    s.lavoro->join();
    // Handlers still queued (and the sessions they hold) go with the loop.
    s.accettatore.reset();
    s.pausaAccetta.reset();
    // Goes after the acceptor and the timer, whose destructors still need their io_context.
    s.rete.reset();
    g.lock();
    s.finito = true;
    s.cambiato.notify_all();
}

}  // namespace pandexd
