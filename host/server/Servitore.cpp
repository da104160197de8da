// See Servitore.h.
#include "host/server/Servitore.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <sqlite3.h>
#include <unistd.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "host/comandi/Comandi.h"
#include "host/file/ServizioFile.h"

namespace pandexd {

namespace {

constexpr std::size_t kMassimoElementi = 64;

// What the log line of the request being served on this thread says. httplib runs the
// pre-routing handler, the handler and the logger of one request on the same thread.
struct Traccia {
    bool attiva = false;
    std::chrono::steady_clock::time_point inizio;
    std::string programma = "-";
    std::string tipo = "-";
    std::string esito = "-";
};
thread_local Traccia traccia;

// A word fit for the log: A-Z, 0-9, '-', '_' and at most 32 of them; "?" otherwise.
std::string Parola(std::string_view s) {
    if (s.empty() || s.size() > 32) return "?";
    for (char c : s) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || (c >= 'a' && c <= 'z'))) {
            return "?";
        }
    }
    return std::string(s);
}

// The body {"parametri": ["...", ...]} and nothing else, read without building a DOM (so a
// deeply nested or huge body costs nothing beyond its strings).
class LettoreParametri : public nlohmann::json_sax<nlohmann::json> {
public:
    Parametri parametri;
    bool Completo() const { return fase_ == Fase::Fine; }

    bool null() override { return false; }
    bool boolean(bool) override { return false; }
    bool number_integer(number_integer_t) override { return false; }
    bool number_unsigned(number_unsigned_t) override { return false; }
    bool number_float(number_float_t, const string_t&) override { return false; }
    bool binary(binary_t&) override { return false; }
    bool string(string_t& s) override {
        if (fase_ != Fase::Elementi || parametri.size() >= kMassimoElementi) return false;
        parametri.push_back(std::move(s));
        return true;
    }
    bool start_object(std::size_t) override { return Passa(Fase::Inizio, Fase::Oggetto); }
    bool key(string_t& k) override { return k == "parametri" && Passa(Fase::Oggetto, Fase::Chiave); }
    bool start_array(std::size_t) override { return Passa(Fase::Chiave, Fase::Elementi); }
    bool end_array() override { return Passa(Fase::Elementi, Fase::DopoArray); }
    bool end_object() override { return Passa(Fase::DopoArray, Fase::Fine); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    enum class Fase { Inizio, Oggetto, Chiave, Elementi, DopoArray, Fine };
    bool Passa(Fase da, Fase a) {
        if (fase_ != da) return false;
        fase_ = a;
        return true;
    }
    Fase fase_ = Fase::Inizio;
};

void Testo(httplib::Response& res, int stato, const std::string& motivo) {
    res.status = stato;
    res.set_content(motivo, "text/plain; charset=utf-8");
}

std::array<unsigned char, SHA256_DIGEST_LENGTH> Impronta(std::string_view s) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> h{};
    SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), h.data());
    return h;
}

// Owns an open file while its content is being sent.
struct Descrittore {
    explicit Descrittore(int f) : fd(f) {}
    ~Descrittore() { ::close(fd); }
    Descrittore(const Descrittore&) = delete;
    Descrittore& operator=(const Descrittore&) = delete;
    int fd;
};

}  // namespace

Servitore::Servitore(Configurazione configurazione) : configurazione_(std::move(configurazione)) {
    configurazione_.Verifica();
    configurazione_.CaricaToken();
    OpzioniMagazzino opzioni;
    opzioni.sincronizzazioneCompleta = configurazione_.sincronizzazioneCompleta;
    opzioni.connessioniLettura = std::max(2, configurazione_.thread);
    magazzino_ = std::make_unique<Magazzino>(configurazione_.cartellaDati, opzioni);
    // The export area is named in replies as an absolute path; make it one now.
    std::error_code ec;
    std::filesystem::path area = std::filesystem::absolute(configurazione_.Esportazioni(), ec);
    if (ec) throw ErroreConfigurazione("Area delle esportazioni non valida: " + configurazione_.Esportazioni().string());
    std::filesystem::create_directories(area, ec);
    if (ec) throw ErroreConfigurazione("Impossibile creare l'area delle esportazioni " + area.string() + ": " + ec.message());
    configurazione_.cartellaEsportazioni = area.lexically_normal();
    RegistraProgrammiPredefiniti(programmi_);
}

Servitore::~Servitore() {
    Ferma();
    if (ascolto_.joinable()) ascolto_.join();
}

void Servitore::ImpostaRegistro(Registro registro) { registro_ = std::move(registro); }

void Servitore::Scrivi(std::string_view riga) {
    if (registro_) {
        registro_(riga);
        return;
    }
    static std::mutex m;
    std::lock_guard g(m);
    std::string s = "pandexd: " + std::string(riga) + "\n";
    std::fwrite(s.data(), 1, s.size(), stderr);
}

void Servitore::Prepara() {
    if (configurazione_.Tls()) {
        auto ssl = std::make_unique<httplib::SSLServer>(configurazione_.fileCertificato.c_str(),
                                                        configurazione_.fileChiave.c_str());
        if (!ssl->is_valid()) {
            throw ErroreConfigurazione("Impossibile usare il certificato " + configurazione_.fileCertificato.string() +
                                       " con la chiave " + configurazione_.fileChiave.string());
        }
        http_ = std::move(ssl);
    } else {
        http_ = std::make_unique<httplib::Server>();
    }
    httplib::Server& s = *http_;
    const int thread = configurazione_.thread;
    s.new_task_queue = [thread] { return new httplib::ThreadPool(static_cast<std::size_t>(thread)); };
    s.set_payload_max_length(configurazione_.dimensioneMassimaRichiesta);
    s.set_keep_alive_max_count(1000);
    // An idle kept-alive connection holds a worker and delays a stop by as much.
    s.set_keep_alive_timeout(2);
    // Headers and body go out in separate writes; without this the peer's delayed ACK
    // adds tens of milliseconds to every reply.
    s.set_tcp_nodelay(true);

    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        traccia = Traccia{};
        traccia.attiva = true;
        traccia.inizio = std::chrono::steady_clock::now();
        if (configurazione_.token.empty()) return httplib::Server::HandlerResponse::Unhandled;
        // Hash both sides so that the comparison takes the same time whatever the lengths.
        auto atteso = Impronta("Bearer " + configurazione_.token);
        auto ricevuto = Impronta(req.get_header_value("Authorization"));
        if (CRYPTO_memcmp(atteso.data(), ricevuto.data(), atteso.size()) == 0) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        traccia.esito = "NON_AUTORIZZATA";
        res.set_header("WWW-Authenticate", "Bearer");
        Testo(res, 401, "Autorizzazione mancante o non valida");
        return httplib::Server::HandlerResponse::Handled;
    });

    s.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        const char* motivo = res.status == 404   ? "Risorsa inesistente"
                             : res.status == 413 ? "Richiesta troppo grande"
                             : res.status == 400 ? "Richiesta non valida"
                                                 : "Errore";
        res.set_content(motivo, "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
    }));

    s.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        std::string durata = "-";
        if (traccia.attiva) {
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - traccia.inizio).count();
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.3f ms", ms);
            durata = buf;
        }
        // The route only, never the query string (it holds a path) nor the program's values.
        std::string rotta = req.path.rfind("/pandex/v1/programmi/", 0) == 0 ? "/pandex/v1/programmi"
                            : req.path == "/pandex/v1/comandi" || req.path == "/pandex/v1/file" ||
                                    req.path == "/pandex/v1/stato"
                                ? req.path
                                : "(altro)";
        std::string esito = traccia.esito == "-" && res.status >= 400 ? "RIFIUTATA" : traccia.esito;
        Scrivi(Parola(req.method) + " " + rotta + " " + traccia.programma + " " + traccia.tipo + " " +
               std::to_string(res.status) + " " + esito + " " + durata);
        traccia = Traccia{};
    });

    s.Post(R"(/pandex/v1/programmi/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string nome = req.matches[1];
        if (!NomeProgrammaValido(nome)) return Testo(res, 400, "Nome di programma non valido");
        traccia.programma = nome;
        const Programma* programma = programmi_.Trova(nome);
        if (programma == nullptr) return Testo(res, 404, "Programma sconosciuto su questo host: " + nome);

        LettoreParametri lettore;
        bool letto = nlohmann::json::sax_parse(req.body, &lettore);
        if (!letto || !lettore.Completo()) {
            return Testo(res, 400, "Corpo non valido: atteso {\"parametri\": [testi]} in JSON UTF-8 (al massimo " +
                                       std::to_string(kMassimoElementi) + " elementi)");
        }
        if (lettore.parametri.size() >= 2) traccia.tipo = Parola(lettore.parametri[1]);
        try {
            ContestoProgramma contesto{*magazzino_, configurazione_};
            RispostaProgramma r = (*programma)(lettore.parametri, contesto);
            traccia.esito = Parola(r.esito);
            res.status = r.stato;
            res.set_content(std::move(r.corpo), r.tipoContenuto.c_str());
        } catch (const ErroreMagazzino& e) {
            bool occupato = (e.Codice() & 0xff) == SQLITE_BUSY || (e.Codice() & 0xff) == SQLITE_LOCKED;
            traccia.esito = occupato ? "OCCUPATO" : "ERRORE_ARCHIVIO";
            Scrivi(std::string("errore dell'archivio: ") + e.what());
            Testo(res, occupato ? 503 : 500,
                  occupato ? "Archivio occupato, riprovare" : "Errore interno dell'host (archivio)");
        } catch (const std::exception& e) {
            traccia.esito = "ERRORE_INTERNO";
            Scrivi(std::string("errore interno: ") + e.what());
            Testo(res, 500, "Errore interno dell'host");
        }
    });

    s.Post("/pandex/v1/comandi", [this](const httplib::Request& req, httplib::Response& res) {
        try {
            if (EseguiComando(req.body, configurazione_, *magazzino_) == EsitoComando::Eseguito) {
                traccia.esito = Parola(configurazione_.comandi.at(req.body));
                res.status = 204;
                return;
            }
            traccia.esito = "NON_CONSENTITO";
            Testo(res, 403, "Comando non consentito su questo host");
        } catch (const std::exception& e) {
            traccia.esito = "ERRORE_INTERNO";
            Scrivi(std::string("errore interno: ") + e.what());
            Testo(res, 500, "Errore interno dell'host");
        }
    });

    s.Get("/pandex/v1/file", [this](const httplib::Request& req, httplib::Response& res) {
        if (!req.has_param("percorso")) return Testo(res, 400, "Manca il parametro percorso");
        FileServito f = ApriFileServito(req.get_param_value("percorso"), configurazione_.cartellaEsportazioni);
        if (f.stato != 200) {
            traccia.esito = std::to_string(f.stato);
            return Testo(res, f.stato, f.motivo);
        }
        auto fd = std::make_shared<Descrittore>(f.fd);
        traccia.esito = "OK";
        res.status = 200;
        if (f.dimensione == 0) {
            res.set_content("", "application/octet-stream");
            return;
        }
        res.set_content_provider(
            static_cast<std::size_t>(f.dimensione), "application/octet-stream",
            [fd](std::size_t offset, std::size_t lunghezza, httplib::DataSink& sink) {
                char buf[64 * 1024];
                ssize_t n = ::pread(fd->fd, buf, std::min(lunghezza, sizeof buf), static_cast<off_t>(offset));
                // A file that shrank meanwhile ends the connection: the client sees a short
                // body rather than a silently different file.
                if (n <= 0) return false;
                return sink.write(buf, static_cast<std::size_t>(n));
            });
    });

    s.Get("/pandex/v1/stato", [](const httplib::Request&, httplib::Response& res) {
        traccia.esito = "OK";
        res.set_content(R"({"protocollo": 1})", "application/json");
    });
}

int Servitore::Avvia() {
    std::signal(SIGPIPE, SIG_IGN);  // a client that goes away must not end the host
    Prepara();
    std::string indirizzo = configurazione_.indirizzo;
    if (indirizzo.size() > 2 && indirizzo.front() == '[' && indirizzo.back() == ']') {
        indirizzo = indirizzo.substr(1, indirizzo.size() - 2);
    }
    if (configurazione_.porta == 0) {
        porta_ = http_->bind_to_any_port(indirizzo);
        if (porta_ < 0) throw ErroreConfigurazione("Impossibile mettersi in ascolto su " + indirizzo);
    } else {
        if (!http_->bind_to_port(indirizzo, configurazione_.porta)) {
            throw ErroreConfigurazione("Impossibile mettersi in ascolto su " + indirizzo + " porta " +
                                       std::to_string(configurazione_.porta) + " (porta occupata?)");
        }
        porta_ = configurazione_.porta;
    }
    auto finito = std::make_shared<std::atomic<bool>>(false);
    ascolto_ = std::thread([this, finito] {
        http_->listen_after_bind();
        *finito = true;
    });
    // stop() is ignored until the accept loop runs, so wait for it before anyone may call Ferma().
    while (!http_->is_running() && !*finito) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (*finito) throw ErroreConfigurazione("Il server si è fermato subito dopo l'avvio");

    if (!configurazione_.filePorta.empty()) {
        // Written beside and renamed, so a reader never sees half a number.
        std::filesystem::path tmp = configurazione_.filePorta;
        tmp += ".tmp";
        {
            std::ofstream out(tmp, std::ios::trunc);
            out << porta_ << "\n";
            if (!out) throw ErroreConfigurazione("Impossibile scrivere il file della porta " + tmp.string());
        }
        std::error_code ec;
        std::filesystem::rename(tmp, configurazione_.filePorta, ec);
        if (ec) throw ErroreConfigurazione("Impossibile scrivere il file della porta " + configurazione_.filePorta.string());
    }
    Scrivi("in ascolto su " + indirizzo + " porta " + std::to_string(porta_) + (configurazione_.Tls() ? " (TLS)" : "") +
           (configurazione_.token.empty() ? "" : " con token") + ", archivio " + magazzino_->Percorso().string());
    return porta_;
}

void Servitore::Attendi() {
    if (ascolto_.joinable()) ascolto_.join();
}

void Servitore::Ferma() {
    if (http_) http_->stop();
}

}  // namespace pandexd
