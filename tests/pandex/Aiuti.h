// Helpers of the host access library's tests: temporary folders and files, a parser that
// records what it was given, and a bare TCP server for replies no HTTP server would send.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <pandex/XMLParser.h>

namespace zefa::test {

class CartellaTemporanea {
public:
    CartellaTemporanea() {
        std::string modello = (std::filesystem::temp_directory_path() / "pandex-test-XXXXXX").string();
        if (::mkdtemp(modello.data()) == nullptr) throw std::runtime_error("mkdtemp");
        percorso_ = modello;
    }
    ~CartellaTemporanea() {
        std::error_code ec;
        std::filesystem::remove_all(percorso_, ec);
    }
    CartellaTemporanea(const CartellaTemporanea&) = delete;
    CartellaTemporanea& operator=(const CartellaTemporanea&) = delete;

    std::string operator/(const std::string& nome) const { return (percorso_ / nome).string(); }
    const std::filesystem::path& Percorso() const { return percorso_; }

    // Names of everything in the folder, temporary files included.
    std::vector<std::string> Contenuto() const {
        std::vector<std::string> nomi;
        for (const auto& voce : std::filesystem::directory_iterator(percorso_)) nomi.push_back(voce.path().filename());
        return nomi;
    }

private:
    std::filesystem::path percorso_;
};

inline void ScriviFile(const std::string& percorso, const std::string& contenuto, mode_t modo = 0600) {
    {
        std::ofstream file(percorso, std::ios::binary | std::ios::trunc);
        file << contenuto;
    }
    ::chmod(percorso.c_str(), modo);
}

inline std::string LeggiFile(const std::string& percorso) {
    std::ifstream file(percorso, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Records every Parse call: how many, and the top element's name and text.
class ParserRegistra : public pandex::XMLParser {
public:
    void Parse(const pandex::Nodo& nodo) override {
        ++chiamate;
        nome = nodo.NomeNodo();
        valore = nodo.Valore();
    }
    int chiamate = 0;
    std::string nome;
    std::string valore;
};

// Accepts connections on 127.0.0.1 and runs `script` on each accepted socket, one after the
// other, until destroyed. Each script must end by itself (bounded waits only).
class ServerGrezzo {
public:
    explicit ServerGrezzo(std::function<void(int)> script) : script_(std::move(script)) {
        ascolto_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in indirizzo{};
        indirizzo.sin_family = AF_INET;
        indirizzo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(ascolto_, reinterpret_cast<sockaddr*>(&indirizzo), sizeof indirizzo) != 0 ||
            ::listen(ascolto_, 8) != 0)
            throw std::runtime_error("ServerGrezzo: bind");
        socklen_t lunghezza = sizeof indirizzo;
        ::getsockname(ascolto_, reinterpret_cast<sockaddr*>(&indirizzo), &lunghezza);
        porta_ = ntohs(indirizzo.sin_port);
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

// A port on 127.0.0.1 that nothing listens on (bound, then released).
inline int PortaChiusa() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in indirizzo{};
    indirizzo.sin_family = AF_INET;
    indirizzo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&indirizzo), sizeof indirizzo);
    socklen_t lunghezza = sizeof indirizzo;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&indirizzo), &lunghezza);
    ::close(fd);
    return ntohs(indirizzo.sin_port);
}

}  // namespace zefa::test
