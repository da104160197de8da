// See ServitoreMinimo.h.
#include "ServitoreMinimo.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <memory>

namespace zefa::bench {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

// One kept-alive connection, kept alive by its own pending operation: both handlers capture
// shared_from_this(), so the object goes away once a handler returns without starting another.
// Reads and writes alternate, so the members need no lock.
class Connessione : public std::enable_shared_from_this<Connessione> {
public:
    Connessione(tcp::socket socket, const std::string& tipo, const std::string& corpo)
        : flusso_(std::move(socket)), tipo_(tipo), corpo_(corpo) {}

    void Leggi() {
        richiesta_ = {};
        http::async_read(flusso_, buffer_, richiesta_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->Chiudi();
            self->Rispondi();
        });
    }

private:
    void Rispondi() {
        risposta_ = {};
        // The version is set first because keep_alive() writes the Connection field according to
        // it: HTTP/1.1 persists by default, 1.0 has to say so. prepare_payload() follows the body,
        // whose size becomes Content-Length.
        risposta_.version(richiesta_.version());
        risposta_.result(http::status::ok);
        risposta_.set(http::field::content_type, tipo_);
        risposta_.body() = corpo_;
        risposta_.keep_alive(richiesta_.keep_alive());
        risposta_.prepare_payload();
        http::async_write(flusso_, risposta_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec || !self->risposta_.keep_alive()) return self->Chiudi();
            self->Leggi();
        });
    }

    void Chiudi() {
        beast::error_code ec;
        flusso_.socket().shutdown(tcp::socket::shutdown_both, ec);
    }

    beast::tcp_stream flusso_;
    const std::string& tipo_;
    const std::string& corpo_;
    beast::flat_buffer buffer_;
    http::request<http::string_body> richiesta_;
    http::response<http::string_body> risposta_;
};

}  // namespace

ServitoreMinimo::ServitoreMinimo(int thread, std::string tipo, std::string corpo)
    : tipo_(std::move(tipo)),
      corpo_(std::move(corpo)),
      rete_(thread),
      accettatore_(net::make_strand(rete_), tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)) {
    porta_ = accettatore_.local_endpoint().port();
    // The first accept is queued before the threads start, since run() returns at once when the
    // context has no work.
    Accetta();
    for (int i = 0; i < thread; ++i) thread_.emplace_back([this] { rete_.run(); });
}

ServitoreMinimo::~ServitoreMinimo() {
    // stop() makes run() return without waiting for open connections; the joins then finish before
    // the members used by the handlers are destroyed.
    rete_.stop();
    for (auto& t : thread_) t.join();
}

void ServitoreMinimo::Accetta() {
    // The new strand becomes the accepted socket's executor, so the handlers of one connection run
    // one at a time even with several threads in run().
    accettatore_.async_accept(net::make_strand(rete_), [this](beast::error_code ec, tcp::socket socket) {
        if (!ec) {
            socket.set_option(tcp::no_delay(true), ec);
            std::make_shared<Connessione>(std::move(socket), tipo_, corpo_)->Leggi();
        }
        Accetta();
    });
}

}  // namespace zefa::bench
