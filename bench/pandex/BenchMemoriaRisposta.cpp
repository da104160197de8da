// Peak memory of one InviaRichiesta whose reply is large: 240 MB of empty elements under the
// default size cap (the worst ratio of parsed nodes to reply bytes), a 100,000-row account
// search, the largest reply the default limits accept, and a chunked reply past the cap. The
// figure is the growth of the process's peak resident size during the call; the baseline is
// the reply's size or the size cap, in the same run.
// The account search is measured twice: as the component holds it (the search's reply class
// in the session and the search window's list model over it, alive at the end), and through
// the host access library alone with a reply object that only counts the rows.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <malloc.h>

#include <QCoreApplication>
#include <common/Sessione.h>
#include <hostmsg/RicercaConti.h>
#include <hostmsg/TabelleConti.h>
#include <pandex/Comunicazione.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "comune/Misura.h"
#include "search/ModelloCodici.h"

namespace {

using namespace zefa::bench;

// Answers one request per connection with `intestazione`, `blocco` repeated `volte` times and
// `coda`, produced on the fly so that the host side holds no copy of the reply.
class Fonte {
public:
    // aPezzi: chunked, without a length.
    Fonte(std::string intestazione, std::string blocco, long long volte, std::string coda, bool aPezzi = false)
        : intestazione_(std::move(intestazione)),
          blocco_(std::move(blocco)),
          volte_(volte),
          coda_(std::move(coda)),
          aPezzi_(aPezzi) {
        ascolto_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in indirizzo{};
        indirizzo.sin_family = AF_INET;
        indirizzo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(ascolto_, reinterpret_cast<sockaddr*>(&indirizzo), sizeof indirizzo) != 0 ||
            ::listen(ascolto_, 8) != 0)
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
            auto pezzo = [this](const std::string& testo) {
                if (!aPezzi_) return testo;
                char misura[32];
                std::snprintf(misura, sizeof misura, "%zx\r\n", testo.size());
                return misura + testo + "\r\n";
            };
            std::string testa = "HTTP/1.1 200 OK\r\nContent-Type: application/xml; charset=utf-8\r\n" +
                                (aPezzi_ ? std::string("Transfer-Encoding: chunked")
                                         : "Content-Length: " + std::to_string(Dimensione())) +
                                "\r\nConnection: close\r\n\r\n" + pezzo(intestazione_);
            const std::string blocco = pezzo(blocco_);
            bool aperta = ::send(fd, testa.data(), testa.size(), MSG_NOSIGNAL) >= 0;
            for (long long i = 0; aperta && i < volte_; ++i)
                aperta = ::send(fd, blocco.data(), blocco.size(), MSG_NOSIGNAL) >= 0;
            if (aperta)
                (void)::send(fd, (pezzo(coda_) + (aPezzi_ ? "0\r\n\r\n" : "")).c_str(),
                             pezzo(coda_).size() + (aPezzi_ ? 5 : 0), MSG_NOSIGNAL);
            ::shutdown(fd, SHUT_WR);
            while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
            }
            ::close(fd);
        }
    }

    std::string intestazione_, blocco_;
    long long volte_;
    std::string coda_;
    bool aPezzi_;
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

void StampaMisura(const char* nome, long long picco, double base, bool rispettoAlMassimo, double obiettivo,
                  const std::string& esito) {
    const double mb = 1e6;
    char obiettivoTesto[32];
    std::snprintf(obiettivoTesto, sizeof obiettivoTesto, "<= %.1f", obiettivo);
    // The call's outcome follows the line: the reply past the cap must be refused.
    std::printf("%s [%s]\n",
                RigaCifra(nome, static_cast<double>(picco) / mb, "MB", rispettoAlMassimo ? "size cap" : "reply size",
                          base / mb, obiettivoTesto, 1)
                    .c_str(),
                esito.c_str());
    std::fflush(stdout);
}

// The growth of the peak while chiamata runs, from a heap handed back to the system first, so
// that the pages an earlier measure freed are not reused unseen.
long long CrescitaPiccoPulita(const std::function<void()>& chiamata) {
    ::malloc_trim(0);
    return CrescitaPicco(chiamata);
}

// baseline: the reply's size, or when given the size cap.
void Misura(const char* nome, Fonte& fonte, double obiettivo, bool rispettoAlMassimo = false) {
    pandex::Configurazione configurazione;  // the default caps
    configurazione.timeoutRisposta = 600;
    pandex::Comunicazione comunicazione(configurazione);
    Conta parser;
    std::string esito = "riuscita";
    const long long picco = CrescitaPiccoPulita([&] {
        try {
            comunicazione.InviaRichiesta(fonte.Indirizzo(), "VB0002", {"504", "EXTRARICERCACONTO", ""}, parser);
        } catch (const pandex::ErrorePandex& e) {
            esito = std::string("rifiutata: ") + e.what();
        }
    });
    const double base = rispettoAlMassimo ? static_cast<double>(configurazione.dimensioneMassima)
                                          : static_cast<double>(fonte.Dimensione());
    StampaMisura(nome, picco, base, rispettoAlMassimo, obiettivo, esito);
}

// What the user's process holds after a search: the search as the window sends it, its reply
// kept in the session, and the window's list model filled with it.
void MisuraRicerca(const char* nome, Fonte& fonte, double obiettivo) {
    auto& sessione = zefa::SessioneCorrente();
    sessione.CodiceAzienda = "504";
    sessione.HostIP = fonte.Indirizzo();
    zefa::ricerca::ModelloCodici modello;
    std::string esito = "riuscita";
    const long long picco = CrescitaPiccoPulita([&] {
        if (zefa::ExtraRicercaConto("01", "", "INIZIALE", "").empty()) esito = "senza messaggio";
        modello.Riempi(sessione.RispostaCodici);
        if (modello.Righe() != 100000) esito = "righe: " + std::to_string(modello.Righe());
    });
    StampaMisura(nome, picco, static_cast<double>(fonte.Dimensione()), false, obiettivo, esito);
    modello.Svuota();
    sessione.RispostaCodici.reset();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    {
        // 240 MB of the smallest elements: the reply is under the default 256 MiB cap.
        std::string blocco;
        for (int i = 0; i < 16384; ++i) blocco += "<a/>";
        Fonte fonte("<R>", blocco, 240LL * 1000 * 1000 / static_cast<long long>(blocco.size()), "</R>");
        Misura("pandex.memoria_elementi_minimi_240mb", fonte, 2);
    }
    {
        // What a search of 100,000 accounts answers.
        std::string riga =
            "<CONTO><CODICEMASTRO>0101</CODICEMASTRO><CODICECONTO>0101001</CODICECONTO>"
            "<DESCRIZIONECONTO>Cassa contanti sede centrale</DESCRIZIONECONTO></CONTO>";
        Fonte fonte(
            "<RISPOSTA><TIPOMESSAGGIO>OK</TIPOMESSAGGIO><MESSAGGIO>Trovati 100000 conti</MESSAGGIO><TABELLACODICI>",
            riga, 100000, "</TABELLACODICI></RISPOSTA>");
        MisuraRicerca("pandex.memoria_ricerca_100000_conti", fonte, 2);
        // A reply class that reads the parsed document, as most do: the parse costs its nodes.
        Misura("pandex.memoria_ricerca_100000_conti_solo_scambio", fonte, 5);
    }
    {
        // The most a reply can cost and still be accepted: just under the default node limit,
        // padded with text up to about the cap.
        const std::string blocco = "<a>" + std::string(240, 'x') + "</a>";
        Fonte fonte("<R>", blocco, 999999, "</R>");
        Misura("pandex.memoria_caso_peggiore_accettato", fonte, 2, true);
    }
    {
        // Chunked, twice the default cap: the client must stop at the cap.
        const std::string blocco(65536, 'x');
        Fonte fonte("<R>", blocco, 2 * 256 * 16, "</R>", true);
        Misura("pandex.memoria_a_pezzi_oltre_il_massimo", fonte, 1.2, true);
    }
    return 0;
}
