// Helpers of the host access library's tests: the error an operation must raise, and a bare
// TCP server for replies no HTTP server would send.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include <pandex/Comunicazione.h>
#include <pandex/Errore.h>

#include "support/CartellaTemporanea.h"
#include "support/Loopback.h"
#include "support/RispostaRegistrata.h"

namespace zefa::test {

using pandex::Comunicazione;
using pandex::Configurazione;
using pandex::ErrorePandex;
namespace errori = pandex::errori;

// Runs `operazione`, which must throw pandex::ErrorePandex; returns it.
template <class F>
pandex::ErrorePandex Errore(F&& operazione) {
    try {
        operazione();
    } catch (const pandex::ErrorePandex& e) {
        return e;
    }
    ADD_FAILURE() << "nessun errore";
    return pandex::ErrorePandex(0, "");
}

inline bool Contiene(const std::string& testo, const std::string& parte) {
    return testo.find(parte) != std::string::npos;
}

// Accepts connections on 127.0.0.1 and runs `script` on each accepted socket, one after the
// other, until destroyed. Each script must end by itself (bounded waits only).
class ServerGrezzo {
public:
    explicit ServerGrezzo(std::function<void(int)> script) : script_(std::move(script)) {
        ascolto_ = ApriAscolto(porta_);
        filo_ = std::thread([this] {
            while (!fine_) {
                pollfd p{ascolto_, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                int fd = ::accept4(ascolto_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) continue;
                script_(fd);
                ::close(fd);
            }
        });
    }
    ~ServerGrezzo() {
        fine_ = true;
        filo_.join();
        ::close(ascolto_);
    }
    ServerGrezzo(const ServerGrezzo&) = delete;
    ServerGrezzo& operator=(const ServerGrezzo&) = delete;

    std::string Indirizzo() const { return "127.0.0.1:" + std::to_string(porta_); }

    // Reads until the end of the request headers (or 2 s), so that the client's request has
    // been sent before the script answers.
    static std::string LeggiIntestazioni(int fd) {
        std::string letto;
        char buffer[4096];
        while (letto.find("\r\n\r\n") == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) break;
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            letto.append(buffer, static_cast<std::size_t>(n));
        }
        return letto;
    }
    static void Scrivi(int fd, const std::string& testo) { (void)::send(fd, testo.data(), testo.size(), MSG_NOSIGNAL); }

private:
    std::function<void(int)> script_;
    int ascolto_ = -1;
    int porta_ = 0;
    std::atomic<bool> fine_{false};
    std::thread filo_;
};

}  // namespace zefa::test
