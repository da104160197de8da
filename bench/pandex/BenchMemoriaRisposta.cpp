// Peak memory of one InviaRichiesta whose reply is large: 240 MB of empty elements under the
// default size cap (the worst ratio of parsed nodes to reply bytes), and a 100,000-row account
// search. The figure is the growth of the process's peak resident size during the call; the
// baseline is the reply's size, measured in the same run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <pandex/Comunicazione.h>
#include <string>
#include <thread>

namespace {

// VmHWM of this process, in bytes.
long long PiccoResidente() {
    std::ifstream stato("/proc/self/status");
    std::string riga;
    while (std::getline(stato, riga))
        if (riga.rfind("VmHWM:", 0) == 0) return std::atoll(riga.c_str() + 6) * 1024;
    return -1;
}

// Resets VmHWM to the current resident size.
void AzzeraPicco() {
    std::ofstream pulisci("/proc/self/clear_refs");
    pulisci << "5";
}

// Answers one request per connection with `intestazione`, `blocco` repeated `volte` times and
// `coda`, produced on the fly so that the host side holds no copy of the reply.
class Fonte {
public:
    Fonte(std::string intestazione, std::string blocco, long long volte, std::string coda)
        : intestazione_(std::move(intestazione)), blocco_(std::move(blocco)), volte_(volte), coda_(std::move(coda)) {
        ascolto_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in indirizzo{};
        indirizzo.sin_family = AF_INET;
        indirizzo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(ascolto_, reinterpret_cast<sockaddr*>(&indirizzo), sizeof indirizzo) != 0 || ::listen(ascolto_, 8) != 0)
            std::abort();
        socklen_t lunghezza = sizeof indirizzo;
        ::getsockname(ascolto_, reinterpret_cast<sockaddr*>(&indirizzo), &lunghezza);
        porta_ = ntohs(indirizzo.sin_port);
        filo_ = std::thread([this] { Servi(); });
    }
    ~Fonte() {
        fine_ = true;
        filo_.join();
        ::close(ascolto_);
    }
    long long Dimensione() const {
        return static_cast<long long>(intestazione_.size() + coda_.size()) +
               static_cast<long long>(blocco_.size()) * volte_;
    }
    std::string Indirizzo() const { return "127.0.0.1:" + std::to_string(porta_); }

private:
    void Servi() {
        while (!fine_) {
            pollfd p{ascolto_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            int fd = ::accept4(ascolto_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::string letto;
            char buffer[4096];
            while (letto.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                letto.append(buffer, static_cast<std::size_t>(n));
            }
            std::string testa = "HTTP/1.1 200 OK\r\nContent-Type: application/xml; charset=utf-8\r\nContent-Length: " +
                                std::to_string(Dimensione()) + "\r\nConnection: close\r\n\r\n" + intestazione_;
            bool aperta = ::send(fd, testa.data(), testa.size(), MSG_NOSIGNAL) >= 0;
            for (long long i = 0; aperta && i < volte_; ++i)
                aperta = ::send(fd, blocco_.data(), blocco_.size(), MSG_NOSIGNAL) >= 0;
            if (aperta) (void)::send(fd, coda_.data(), coda_.size(), MSG_NOSIGNAL);
            ::shutdown(fd, SHUT_WR);
            while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
            }
            ::close(fd);
        }
    }

    std::string intestazione_, blocco_;
    long long volte_;
    std::string coda_;
    int ascolto_ = -1;
    int porta_ = 0;
    std::atomic<bool> fine_{false};
    std::thread filo_;
};

class Conta : public pandex::XMLParser {
public:
    void Parse(const pandex::Nodo& nodo) override { figli = nodo.Figli().size(); }
    std::size_t figli = 0;
};

void Misura(const char* nome, Fonte& fonte) {
    pandex::Configurazione configurazione;  // the default caps
    configurazione.timeoutRisposta = 600;
    pandex::Comunicazione comunicazione(configurazione);
    Conta parser;
    AzzeraPicco();
    const long long prima = PiccoResidente();
    std::string esito = "riuscita";
    try {
        comunicazione.InviaRichiesta(fonte.Indirizzo(), "VB0002", {"504", "EXTRARICERCACONTO", ""}, parser);
    } catch (const pandex::ErrorePandex& e) {
        esito = std::string("rifiutata: ") + e.what();
    }
    const long long picco = PiccoResidente() - prima;
    const double mb = 1e6;
    std::printf("%s: %.0f MB (baseline reply size: %.0f MB, ratio %.2f, target <= 3) [%s]\n", nome, picco / mb,
                fonte.Dimensione() / mb, static_cast<double>(picco) / static_cast<double>(fonte.Dimensione()),
                esito.c_str());
}

}  // namespace

int main() {
    {
        // 240 MB of the smallest elements: the reply is under the default 256 MiB cap.
        std::string blocco;
        for (int i = 0; i < 16384; ++i) blocco += "<a/>";
        Fonte fonte("<R>", blocco, 240LL * 1000 * 1000 / static_cast<long long>(blocco.size()), "</R>");
        Misura("pandex.memoria_elementi_minimi_240mb", fonte);
    }
    {
        // What a search of 100,000 accounts answers.
        std::string riga =
            "<CONTO><CODICEMASTRO>0101</CODICEMASTRO><CODICECONTO>0101001</CODICECONTO>"
            "<DESCRIZIONECONTO>Cassa contanti sede centrale</DESCRIZIONECONTO></CONTO>";
        Fonte fonte("<RISPOSTA><TIPOMESSAGGIO>OK</TIPOMESSAGGIO><MESSAGGIO>Trovati 100000 conti</MESSAGGIO><TABELLACODICI>",
                    riga, 100000, "</TABELLACODICI></RISPOSTA>");
        Misura("pandex.memoria_ricerca_100000_conti", fonte);
    }
    return 0;
}
