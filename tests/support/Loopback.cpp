// See Loopback.h.
#include "support/Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace zefa::test {

namespace {

// A socket bound to 127.0.0.1 on a port the system chooses; -1 on failure.
int Lega(int& porta) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in indirizzo{};
    indirizzo.sin_family = AF_INET;
    indirizzo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t lunghezza = sizeof indirizzo;
    // The port in the address is still zero, which asks the system to choose one; the second call
    // reads back which it was.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&indirizzo), sizeof indirizzo) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&indirizzo), &lunghezza) != 0) {
        ::close(fd);
        return -1;
    }
    porta = ntohs(indirizzo.sin_port);
    return fd;
}

}  // namespace

int ApriAscolto(int& porta, int coda) {
    const int fd = Lega(porta);
    // Covers both failures, and closes the descriptor only if there is one, so nothing leaks when
    // this throws.
    if (fd < 0 || ::listen(fd, coda) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("impossibile mettersi in ascolto su 127.0.0.1");
    }
    return fd;
}

int PortaChiusa() {
    // Stays 1 if no socket could be bound, so the caller gets a port number in either case.
    int porta = 1;
    const int fd = Lega(porta);
    if (fd >= 0) ::close(fd);
    return porta;
}

}  // namespace zefa::test
