#include "ClientHttp.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <fstream>
#include <system_error>

#include "pandex/Errore.h"

namespace pandex {

namespace {

constexpr std::size_t LimiteToken = 4096;
// Enough of an error reply's text to explain it in a message box.
constexpr std::size_t LimiteTestoErrore = 512;

bool CarattereNome(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

bool CarattereIpv6(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

[[noreturn]] void IndirizzoNonValido(const std::string& hostIP) {
    throw ErrorePandex(errori::ArgomentoNonValido, "Indirizzo dell'host non valido: \"" + hostIP + "\"");
}

int LeggiPorta(const std::string& testo, const std::string& hostIP) {
    int porta = 0;
    if (testo.empty() || testo.size() > 5 ||
        !std::all_of(testo.begin(), testo.end(), [](char c) { return c >= '0' && c <= '9'; }))
        IndirizzoNonValido(hostIP);
    std::from_chars(testo.data(), testo.data() + testo.size(), porta);
    if (porta < 1 || porta > 65535) IndirizzoNonValido(hostIP);
    return porta;
}

std::string MessaggioErrno(int numero) { return std::error_code(numero, std::system_category()).message(); }

// The token is a secret: no message below ever includes it, only the file's path.
std::string LeggiToken(const std::string& percorso) {
    const std::string prefisso = "File del token " + percorso + ": ";
    int fd = ::open(percorso.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw ErrorePandex(errori::Configurazione, prefisso + "impossibile aprirlo (" + MessaggioErrno(errno) + ")");
    struct Chiudi {
        int fd;
        ~Chiudi() { ::close(fd); }
    } chiudi{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw ErrorePandex(errori::Configurazione, prefisso + "impossibile leggerlo (" + MessaggioErrno(errno) + ")");
    if (!S_ISREG(st.st_mode)) throw ErrorePandex(errori::Configurazione, prefisso + "non è un file regolare");
    if (st.st_uid != ::geteuid())
        throw ErrorePandex(errori::Configurazione, prefisso + "non appartiene all'utente che esegue il programma");
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw ErrorePandex(errori::Configurazione,
                           prefisso + "è accessibile ad altri utenti; deve essere leggibile solo dal proprietario "
                                      "(chmod 600)");
    std::string contenuto;
    char buffer[1024];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw ErrorePandex(errori::Configurazione, prefisso + "impossibile leggerlo (" + MessaggioErrno(errno) + ")");
        }
        if (n == 0) break;
        contenuto.append(buffer, static_cast<std::size_t>(n));
        if (contenuto.size() > LimiteToken) throw ErrorePandex(errori::Configurazione, prefisso + "è troppo grande");
    }
    auto spazio = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!contenuto.empty() && spazio(contenuto.back())) contenuto.pop_back();
    std::size_t inizio = 0;
    while (inizio < contenuto.size() && spazio(contenuto[inizio])) ++inizio;
    contenuto.erase(0, inizio);
    if (contenuto.empty()) throw ErrorePandex(errori::Configurazione, prefisso + "è vuoto");
    // Only visible ASCII: anything else could break or forge the request's headers.
    if (!std::all_of(contenuto.begin(), contenuto.end(), [](char c) { return c > 0x20 && c < 0x7f; }))
        throw ErrorePandex(errori::Configurazione, prefisso + "contiene caratteri non ammessi");
    return contenuto;
}

// Writing to a connection the host has just reset raises SIGPIPE, whose default action ends
// the whole process: the host application must not die of a network fault. The signal is
// blocked in this thread for the duration of one exchange and a SIGPIPE raised meanwhile is
// consumed; the process-wide disposition, which belongs to the application, is left alone.
class SenzaSigpipe {
public:
    SenzaSigpipe() {
        sigemptyset(&sigpipe_);
        sigaddset(&sigpipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &sigpipe_, &precedente_);
        sigset_t pendenti;
        sigemptyset(&pendenti);
        sigpending(&pendenti);
        giaPendente_ = sigismember(&pendenti, SIGPIPE) == 1;
    }
    ~SenzaSigpipe() {
        if (!giaPendente_) {
            timespec subito{};
            while (sigtimedwait(&sigpipe_, nullptr, &subito) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &precedente_, nullptr);
    }
    SenzaSigpipe(const SenzaSigpipe&) = delete;
    SenzaSigpipe& operator=(const SenzaSigpipe&) = delete;

private:
    sigset_t sigpipe_;
    sigset_t precedente_;
    bool giaPendente_ = false;
};

}  // namespace

std::string IndirizzoHost::Testo() const {
    if (host.find(':') != std::string::npos) return "[" + host + "]:" + std::to_string(porta);
    return host + ":" + std::to_string(porta);
}

IndirizzoHost AnalizzaIndirizzo(const std::string& hostIP, int portaPredefinita) {
    IndirizzoHost risultato;
    risultato.porta = portaPredefinita;
    if (hostIP.empty()) throw ErrorePandex(errori::ArgomentoNonValido, "Indirizzo dell'host mancante");
    if (hostIP.front() == '[') {
        auto chiusa = hostIP.find(']');
        if (chiusa == std::string::npos) IndirizzoNonValido(hostIP);
        risultato.host = hostIP.substr(1, chiusa - 1);
        if (risultato.host.find(':') == std::string::npos ||
            !std::all_of(risultato.host.begin(), risultato.host.end(), CarattereIpv6))
            IndirizzoNonValido(hostIP);
        std::string resto = hostIP.substr(chiusa + 1);
        if (!resto.empty()) {
            if (resto.front() != ':') IndirizzoNonValido(hostIP);
            risultato.porta = LeggiPorta(resto.substr(1), hostIP);
        }
        return risultato;
    }
    auto duePunti = std::count(hostIP.begin(), hostIP.end(), ':');
    if (duePunti > 1) {  // a bare IPv6 address: no port can follow it
        if (!std::all_of(hostIP.begin(), hostIP.end(), CarattereIpv6)) IndirizzoNonValido(hostIP);
        risultato.host = hostIP;
        return risultato;
    }
    auto pos = hostIP.find(':');
    risultato.host = hostIP.substr(0, pos);
    if (pos != std::string::npos) risultato.porta = LeggiPorta(hostIP.substr(pos + 1), hostIP);
    if (risultato.host.empty() || risultato.host.size() > 253 ||
        !std::all_of(risultato.host.begin(), risultato.host.end(), CarattereNome))
        IndirizzoNonValido(hostIP);
    return risultato;
}

std::string CodificaPercorso(const std::string& testo) {
    static const char cifre[] = "0123456789ABCDEF";
    std::string risultato;
    risultato.reserve(testo.size() * 3);
    for (unsigned char c : testo) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/') {
            risultato += static_cast<char>(c);
        } else {
            risultato += '%';
            risultato += cifre[c >> 4];
            risultato += cifre[c & 0x0f];
        }
    }
    return risultato;
}

ClientHttp::ClientHttp(const std::string& hostIP, const Configurazione& configurazione)
    : hostIP_(hostIP), indirizzo_(AnalizzaIndirizzo(hostIP, configurazione.porta)), configurazione_(configurazione) {
    if (!configurazione_.fileToken.empty()) token_ = LeggiToken(configurazione_.fileToken);
    if (configurazione_.tls) {
        if (!configurazione_.fileCa.empty()) {
            std::ifstream prova(configurazione_.fileCa);
            if (!prova)
                throw ErrorePandex(errori::Configurazione,
                                   "File dei certificati (file_ca) non leggibile: " + configurazione_.fileCa);
        }
        auto ssl = std::make_unique<httplib::SSLClient>(indirizzo_.host, indirizzo_.porta);
        // Verification is always on; the only choice is where the trusted certificates come from.
        ssl->enable_server_certificate_verification(true);
        if (!configurazione_.fileCa.empty()) ssl->set_ca_cert_path(configurazione_.fileCa);
        client_ = std::move(ssl);
    } else {
        client_ = std::make_unique<httplib::ClientImpl>(indirizzo_.host, indirizzo_.porta);
    }
    client_->set_keep_alive(true);
    client_->set_tcp_nodelay(true);
    client_->set_url_encode(false);  // paths are encoded here, once
    client_->set_follow_location(false);
    client_->set_connection_timeout(configurazione_.timeoutConnessione, 0);
    // Backstops only: the watchdog ends the whole reply at timeoutRisposta.
    client_->set_read_timeout(configurazione_.timeoutRisposta + 1, 0);
    client_->set_write_timeout(configurazione_.timeoutRisposta + 1, 0);
}

ClientHttp::~ClientHttp() {
    SenzaSigpipe senzaSigpipe;  // closing a TLS connection writes to it
    {
        std::lock_guard blocco(mutex_);
        fine_ = true;
    }
    cambio_.notify_all();
    if (sorvegliante_.joinable()) sorvegliante_.join();
    client_.reset();  // here, while SIGPIPE is held back
}

void ClientHttp::Sorveglia() {
    // Stopping a connection may write to it (TLS close); this thread never wants SIGPIPE.
    sigset_t sigpipe;
    sigemptyset(&sigpipe);
    sigaddset(&sigpipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &sigpipe, nullptr);
    std::unique_lock blocco(mutex_);
    while (!fine_) {
        if (attivo_) {
            if (std::chrono::steady_clock::now() >= scadenza_) {
                scaduto_ = true;
                attivo_ = false;
                // Under the lock, so that it can only hit the request that overran.
                client_->stop();
                continue;
            }
            cambio_.wait_until(blocco, scadenza_);
        } else {
            // No request running: any request that starts from now has a deadline at least
            // this far away, so waking up then is early enough.
            cambio_.wait_for(blocco, std::chrono::seconds(configurazione_.timeoutRisposta));
        }
    }
}

ClientHttp::Risposta ClientHttp::Invia(const std::string& metodo, const std::string& percorso,
                                       const std::string& corpo, const std::string& tipoCorpo,
                                       int timeoutSecondi) {
    return Esegui(metodo, percorso, corpo, tipoCorpo, nullptr, nullptr, timeoutSecondi);
}

ClientHttp::Risposta ClientHttp::Scarica(const std::string& percorso, const Destinazione& destinazione,
                                         std::exception_ptr& errore) {
    return Esegui("GET", percorso, "", "", &destinazione, &errore, 0);
}

ClientHttp::Risposta ClientHttp::Esegui(const std::string& metodo, const std::string& percorso,
                                        const std::string& corpo, const std::string& tipoCorpo,
                                        const Destinazione* destinazione, std::exception_ptr* erroreDestinazione,
                                        int timeoutSecondi) {
    // A reply is held in memory and has its cap; a file goes to disk and is capped only when
    // the configuration says so (export files of a large company pass hundreds of MB).
    const std::uint64_t massimo = destinazione == nullptr                     ? configurazione_.dimensioneMassima
                                  : configurazione_.dimensioneMassimaFile == 0 ? UINT64_MAX
                                                                               : configurazione_.dimensioneMassimaFile;
    Risposta risposta;
    bool troppoGrande = false;
    bool scadutoInRicezione = false;
    bool destinazioneFallita = false;

    httplib::Request req;
    req.method = metodo;
    req.path = percorso;
    req.headers.emplace("User-Agent", "pandex/1");
    if (!token_.empty()) req.headers.emplace("Authorization", "Bearer " + token_);
    if (metodo == "POST") {
        req.body = corpo;
        req.headers.emplace("Content-Type", tipoCorpo);
    }

    const auto inizio = std::chrono::steady_clock::now();
    const auto scadenza =
        inizio + std::chrono::seconds(timeoutSecondi > 0 ? timeoutSecondi : configurazione_.timeoutRisposta);

    req.response_handler = [&](const httplib::Response& res) {
        risposta.stato = res.status;
        if (res.has_header("Content-Length")) {
            const std::string valore = res.get_header_value("Content-Length");
            unsigned long long n = 0;
            auto [fine, ec] = std::from_chars(valore.data(), valore.data() + valore.size(), n);
            if (ec == std::errc() && fine == valore.data() + valore.size()) {
                risposta.lunghezzaDichiarata = static_cast<long long>(std::min<unsigned long long>(n, LLONG_MAX));
                if (n > massimo) {
                    troppoGrande = true;
                    return false;
                }
                // The body grows once, not by doubling and copying (a false length costs at
                // most this much room).
                if (destinazione == nullptr && res.status == 200) {
                    risposta.corpo.reserve(static_cast<std::size_t>(std::min<unsigned long long>(n, 64ull << 20)));
                }
            }
        }
        return true;
    };
    req.content_receiver = [&](const char* dati, std::size_t n, std::uint64_t, std::uint64_t) {
        // The watchdog ends a silent host; this ends one that keeps trickling bytes.
        if (std::chrono::steady_clock::now() >= scadenza) {
            scadutoInRicezione = true;
            return false;
        }
        risposta.ricevuti += n;
        if (risposta.ricevuti > massimo) {
            troppoGrande = true;
            return false;
        }
        if (destinazione != nullptr && risposta.stato == 200) {
            if (!(*destinazione)(dati, n)) {
                destinazioneFallita = true;
                return false;
            }
        } else if (destinazione == nullptr) {
            risposta.corpo.append(dati, n);
        } else if (risposta.corpo.size() < LimiteTestoErrore) {
            risposta.corpo.append(dati, std::min(n, LimiteTestoErrore - risposta.corpo.size()));
        }
        return true;
    };

    SenzaSigpipe senzaSigpipe;  // until the end: closing a TLS connection writes too
    // A kept-alive connection the host has closed meanwhile (or one with stray bytes on it)
    // would fail the request: start a new one instead.
    if (client_->is_socket_open()) {
        pollfd p{};
        p.fd = client_->socket();
        p.events = POLLIN;
        if (::poll(&p, 1, 0) != 0) client_->stop();
    }

    {
        std::lock_guard blocco(mutex_);
        if (!sorvegliante_.joinable()) sorvegliante_ = std::thread([this] { Sorveglia(); });
        attivo_ = true;
        scaduto_ = false;
        scadenza_ = scadenza;
    }
    httplib::Response res;
    httplib::Error errore = httplib::Error::Success;
    const bool riuscita = client_->send(req, res, errore);
    bool scaduto;
    {
        std::lock_guard blocco(mutex_);
        attivo_ = false;
        scaduto = scaduto_;
    }

    const std::string dove = indirizzo_.Testo();
    if (!riuscita) {
        client_->stop();  // never reuse a connection left in an unknown state
        const bool oltreTempo = std::chrono::steady_clock::now() >= scadenza;
        if (troppoGrande)
            throw ErrorePandex(errori::RispostaNonValida, "Risposta dell'host non valida: più grande del massimo di " +
                                                              std::to_string(massimo) + " byte (" + dove + ")");
        if (destinazioneFallita && erroreDestinazione != nullptr && *erroreDestinazione)
            std::rethrow_exception(*erroreDestinazione);
        switch (errore) {
            case httplib::Error::Connection:
                throw ErrorePandex(errori::ConnessioneFallita, "Host non raggiungibile: " + dove);
            case httplib::Error::ConnectionTimeout:
                throw ErrorePandex(errori::TempoScaduto, "Tempo scaduto nella connessione all'host: " + dove);
            case httplib::Error::SSLConnection:
                if (scaduto || oltreTempo) break;
                throw ErrorePandex(errori::ConnessioneFallita, "Connessione sicura con l'host non riuscita: " + dove);
            case httplib::Error::SSLServerVerification:
                throw ErrorePandex(errori::ConnessioneFallita,
                                   "Certificato dell'host non riconosciuto: connessione rifiutata (" + dove + ")");
            case httplib::Error::SSLLoadingCerts:
                throw ErrorePandex(errori::Configurazione, "Impossibile caricare i certificati di fiducia per " + dove);
            default:
                break;
        }
        if (scaduto || scadutoInRicezione || oltreTempo)
            throw ErrorePandex(errori::TempoScaduto, "Tempo scaduto in attesa della risposta dell'host: " + dove);
        throw ErrorePandex(errori::ConnessioneFallita,
                           "Comunicazione con l'host interrotta: " + dove + " (" + httplib::to_string(errore) + ")");
    }
    risposta.stato = res.status;
    risposta.tipo = res.get_header_value("Content-Type");
    return risposta;
}

}  // namespace pandex
