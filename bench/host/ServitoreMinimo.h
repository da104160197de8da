// The baseline of the host's throughput: the least an HTTP/1.1 server on Beast can do, on the
// same event loop as pandexd's transport (Asio, one strand per connection, N threads running
// it). Each request is read whole, body included, and answered with one fixed reply on the
// kept-alive connection; nothing is looked at, logged or bounded.
#pragma once

#include <utility>  // before Asio, which uses std::exchange without it

#include <boost/asio.hpp>
#include <string>
#include <thread>
#include <vector>

namespace zefa::bench {

class ServitoreMinimo {
public:
    // Listens on 127.0.0.1, on a port the system picks, and serves on `thread` threads.
    ServitoreMinimo(int thread, std::string tipo, std::string corpo);
    ~ServitoreMinimo();
    ServitoreMinimo(const ServitoreMinimo&) = delete;
    ServitoreMinimo& operator=(const ServitoreMinimo&) = delete;

    int Porta() const { return porta_; }

private:
    void Accetta();

    std::string tipo_;
    std::string corpo_;
    boost::asio::io_context rete_;
    boost::asio::ip::tcp::acceptor accettatore_;
    int porta_ = 0;
    std::vector<std::thread> thread_;
};

}  // namespace zefa::bench
