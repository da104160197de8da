/*
 * Runs an HTTP server on a loopback port that records requests and answers them from a script the
 * test can change meanwhile. The constructor registers the routes, binds, starts the listening
 * thread and returns once the loop runs. The program, command and file handlers record the
 * request, check the token, read the script under the state's mutex and hand any scripted reply to
 * one function that applies delays, holds and partial bodies. That mutex guards the script, the
 * record and the stop flag, while the counters are atomic. The destructor raises the stop flag
 * before anything else, because waiting handlers must wake before the thread can be joined.
 */
#include "support/HostScriptato.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <stdexcept>
#include <thread>

namespace zefa::test {

namespace {

using Gestore = std::function<RispostaScriptata(const RichiestaRegistrata&)>;

// A held request is released after this long even if the host lives on, so that a test that
// forgets to destroy its host still ends.
constexpr auto LimiteAttesa = std::chrono::seconds(30);

}  // namespace

// Handlers, worker threads and the public methods all work on this one object. The maps, handler
// functions, flags, token and record are touched only with the mutex held. The port is written
// once in the constructor, before the listening thread starts, so it is read without the lock.
struct HostScriptato::Stato {
    mutable std::mutex mutex;
    std::condition_variable fermo;
    bool fermando = false;

    std::map<std::string, std::string> risposte;
    Gestore gestore;
    std::map<std::string, std::string> file;
    Gestore gestoreFile;
    bool rifiutaComandi = false;
    bool comandiSenzaRisposta = false;
    // Atomic because it is raised and lowered outside the mutex, around a wait that itself takes
    // the mutex.
    std::atomic<int> trattenute{0};
    std::string token;

    std::vector<RichiestaRegistrata> registrate;
    std::atomic<int> connessioni{0};

    httplib::Server server;
    std::thread filo;
    int porta = 0;

    // Waits up to `durata`, returning early when the host is being destroyed.
    void Attendi(std::chrono::milliseconds durata) {
        // The wait releases the mutex, so other handlers go on while this one sleeps. The caller
        // must not already hold the mutex, which is not recursive. Once the stop flag is set, the
        // predicate makes later calls return at once, whatever the duration.
        std::unique_lock blocco(mutex);
        fermo.wait_for(blocco, durata, [this] { return fermando; });
    }
};

namespace {

// Counts accepted connections: the server hands each accepted socket to its task queue once.
class CodaContata : public httplib::TaskQueue {
public:
    CodaContata(std::atomic<int>& contatore, std::size_t fili) : contatore_(contatore), pool_(fili) {}
    void enqueue(std::function<void()> fn) override {
        // Counted before queueing, so a connection still waiting for a free worker is included.
        contatore_.fetch_add(1);
        pool_.enqueue(std::move(fn));
    }
    void shutdown() override { pool_.shutdown(); }

private:
    // Refers to the counter in the state, which is declared before the server there and so
    // outlives it and its queue.
    std::atomic<int>& contatore_;
    httplib::ThreadPool pool_;
};

// Fills in what every recorded request has in common; the handlers add the body, and for programs
// the name and parameters, before they store it.
RichiestaRegistrata Registra(const httplib::Request& req, std::string tipo) {
    RichiestaRegistrata r;
    r.tipo = std::move(tipo);
    r.metodo = req.method;
    r.percorso = req.path;
    r.portaRemota = req.remote_port;
    for (const auto& [nome, valore] : req.headers) {
        // The server adds these itself; they were not sent by the client.
        if (nome == "REMOTE_ADDR" || nome == "REMOTE_PORT" || nome == "LOCAL_ADDR" || nome == "LOCAL_PORT") continue;
        // A header sent twice under the same spelling keeps only the last value the loop meets.
        r.intestazioni[nome] = valore;
    }
    return r;
}

// Turns a scripted reply into an HTTP response, in a fixed order: first the delay, then the
// endless hold, then the status, then the body, whole or in pieces. Call it without the state's
// mutex, since the waits take it.
void Applica(HostScriptato::Stato& stato, const RispostaScriptata& risposta, httplib::Response& res) {
    if (risposta.ritardoMs > 0) stato.Attendi(std::chrono::milliseconds(risposta.ritardoMs));
    if (risposta.maiRispondere) {
        // The count is up exactly while the request is held, so a test can poll it to learn that a
        // request has arrived and is stuck.
        ++stato.trattenute;
        stato.Attendi(std::chrono::duration_cast<std::chrono::milliseconds>(LimiteAttesa));
        --stato.trattenute;
        res.status = 503;
        res.set_content("nessuna risposta", "text/plain; charset=utf-8");
        return;
    }
    res.status = risposta.stato;
    // A 204 response carries no body, so whatever the script put in the body or length is ignored.
    if (risposta.stato == 204) return;
    // With a 10-byte body, a declared length of -1 or 10 leaves this false and the body is sent
    // whole; 100 makes it true and takes the piecewise path below.
    const bool tronca = risposta.lunghezzaDichiarata >= 0 &&
                        static_cast<std::size_t>(risposta.lunghezzaDichiarata) != risposta.corpo.size();
    if (!tronca && risposta.pausaTraByteMs <= 0) {
        res.set_content(risposta.corpo, risposta.tipo);
        return;
    }
    const std::size_t lunghezza = risposta.lunghezzaDichiarata >= 0
                                      ? static_cast<std::size_t>(risposta.lunghezzaDichiarata)
                                      : risposta.corpo.size();
    // The provider runs after this function has returned, when the handler's reply object is gone,
    // so it needs its own copy of the body. The shared pointer keeps copies of the callback cheap.
    auto corpo = std::make_shared<std::string>(risposta.corpo);
    const int pausa = risposta.pausaTraByteMs;
    HostScriptato::Stato* s = &stato;
    // The server calls the provider again with a growing offset until the announced length is
    // reached. With 10 bytes of body and 100 announced, the first call writes 10 and the second
    // arrives with offset 10, returns false and so ends the connection early.
    res.set_content_provider(lunghezza, risposta.tipo,
                             [corpo, pausa, s](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset >= corpo->size()) return false;  // cut the transfer short
                                 std::size_t n = corpo->size() - offset;
                                 if (pausa > 0) {
                                     // One byte per call: a 5-byte body with a 20 ms pause takes
                                     // at least 100 ms.
                                     n = 1;
                                     s->Attendi(std::chrono::milliseconds(pausa));
                                     // The wait gives no hint whether it ended by time or by
                                     // shutdown, and it has released the mutex, so the flag is
                                     // read again under the lock.
                                     std::lock_guard blocco(s->mutex);
                                     if (s->fermando) return false;
                                 }
                                 sink.write(corpo->data() + offset, n);
                                 return true;
                             });
}

// Shuts down every connection this process accepted on `porta` (their local port is the
// listener's), so that server threads idling on kept-alive connections end at once instead of
// waiting for the keep-alive timeout. Clients connected to `porta` have it as their peer port,
// not their local one, and are left alone.
void ChiudiConnessioniAccettate(int porta) {
    DIR* cartella = ::opendir("/proc/self/fd");
    if (cartella == nullptr) return;
    // Descriptors are gathered first and shut down only after the folder is closed, so the scan is
    // finished before any connection changes.
    std::vector<int> daChiudere;
    while (dirent* voce = ::readdir(cartella)) {
        int fd = std::atoi(voce->d_name);
        // Skips the standard streams and the descriptor of this very scan. The entries "." and
        // ".." convert to 0 and are dropped here too.
        if (fd <= 2 || fd == ::dirfd(cartella)) continue;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        sockaddr_in locale{}, remoto{};
        socklen_t lunghezza = sizeof locale;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&locale), &lunghezza) != 0 || locale.sin_family != AF_INET ||
            ntohs(locale.sin_port) != porta)
            continue;
        lunghezza = sizeof remoto;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&remoto), &lunghezza) != 0) continue;  // the listener
        daChiudere.push_back(fd);
    }
    ::closedir(cartella);
    // Shut down but not closed: the server's threads still own these descriptors and close them
    // themselves. Closing here could let a number be reused and then closed a second time.
    for (int fd : daChiudere) ::shutdown(fd, SHUT_RDWR);
}

// Accepts 1 to 16 characters, upper-case ASCII letters and digits only: "ABC1" passes, while
// "abc", "A-1" and an empty name do not.
bool NomeProgValido(const std::string& nome) {
    if (nome.empty() || nome.size() > 16) return false;
    return std::all_of(nome.begin(), nome.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

}  // namespace

// The order matters: settings and routes come before the bind, and the port is stored before the
// thread starts. The handlers capture the state by reference, which holds because the destructor
// joins the thread before releasing it.
HostScriptato::HostScriptato() : stato_(std::make_shared<Stato>()) {
    Stato& s = *stato_;
    // The server takes ownership of the queue. A connection occupies one of the eight workers
    // while it stays open, so eight held requests on separate connections keep a ninth waiting.
    s.server.new_task_queue = [&s] { return new CodaContata(s.connessioni, 8); };
    s.server.set_tcp_nodelay(true);  // replies go out at once, not after the delayed-ACK wait
    // Idle connections are closed after 1 s, so that clients meet a host that drops
    // connections, as real ones do.
    s.server.set_keep_alive_timeout(1);
    s.server.set_keep_alive_max_count(1000);

    // Returns false (after answering 401) when a token is required and missing or wrong.
    auto autorizzato = [&s](const httplib::Request& req, httplib::Response& res) {
        std::string token;
        {
            // The token is copied under the lock, so a test may change it while requests are being
            // served.
            std::lock_guard blocco(s.mutex);
            token = s.token;
        }
        if (token.empty() || req.get_header_value("Authorization") == "Bearer " + token) return true;
        res.status = 401;
        res.set_content("token mancante o errato", "text/plain; charset=utf-8");
        return false;
    };
    // Takes the mutex itself, so it must be called without it. Handlers call it before the token
    // check, which is why refused requests appear in the record as well.
    auto registra = [&s](RichiestaRegistrata r) {
        std::lock_guard blocco(s.mutex);
        s.registrate.push_back(r);
        return r;
    };

    // The pattern also matches an empty name, so a request without one is recorded as a program
    // request and answered 400 instead of falling through to the 404 route.
    s.server.Post(R"(/pandex/v1/programmi/([^/]*))",
                  [&s, autorizzato, registra](const httplib::Request& req, httplib::Response& res) {
                      RichiestaRegistrata r = Registra(req, "programma");
                      r.programma = req.matches[1];
                      r.corpo = req.body;
                      bool valida = NomeProgValido(r.programma);
                      try {
                          // Malformed JSON throws and only marks the request invalid; it is still
                          // recorded below, with its raw body.
                          auto json = nlohmann::json::parse(req.body);
                          if (!json.is_object() || !json.contains("parametri") || !json["parametri"].is_array())
                              valida = false;
                          else
                              for (const auto& p : json["parametri"]) {
                                  // Parameters before the first non-string stay in the record:
                                  // ["A", "B", 3, "C"] leaves A and B and makes the request
                                  // invalid.
                                  if (!p.is_string()) {
                                      valida = false;
                                      break;
                                  }
                                  r.parametri.push_back(p.get<std::string>());
                              }
                      } catch (const nlohmann::json::exception&) {
                          valida = false;
                      }
                      registra(r);
                      // The token is checked before validity, so a bad request without the right
                      // token gets 401, not 400.
                      if (!autorizzato(req, res)) return;
                      if (!valida) {
                          res.status = 400;
                          res.set_content("richiesta non valida", "text/plain; charset=utf-8");
                          return;
                      }
                      Gestore gestore;
                      RispostaScriptata risposta;
                      risposta.corpo = "<RISPOSTA/>";
                      {
                          std::lock_guard blocco(s.mutex);
                          // The handler is copied here and called after the lock is released, so a
                          // scripted function may itself call the host's methods without deadlock,
                          // and may run on several threads at once.
                          gestore = s.gestore;
                          // The lookup key is the second parameter, so a shorter list keeps the
                          // default reply.
                          if (!gestore && r.parametri.size() > 1) {
                              auto it = s.risposte.find(r.parametri[1]);
                              if (it != s.risposte.end()) risposta.corpo = it->second;
                          }
                      }
                      if (gestore) risposta = gestore(r);
                      Applica(s, risposta, res);
                  });

    s.server.Post("/pandex/v1/comandi",
                  [&s, autorizzato, registra](const httplib::Request& req, httplib::Response& res) {
                      RichiestaRegistrata r = Registra(req, "comando");
                      r.corpo = req.body;
                      registra(r);
                      if (!autorizzato(req, res)) return;
                      bool rifiuta;
                      bool silenzio;
                      {
                          std::lock_guard blocco(s.mutex);
                          rifiuta = s.rifiutaComandi;
                          silenzio = s.comandiSenzaRisposta;
                      }
                      // Silence wins over refusal when both are set. The hold reuses the common
                      // reply function, so it is counted, capped and released like a scripted one.
                      if (silenzio) {
                          RispostaScriptata trattenuta;
                          trattenuta.maiRispondere = true;
                          Applica(s, trattenuta, res);
                      } else if (rifiuta) {
                          res.status = 403;
                          res.set_content("comando non consentito su questo host", "text/plain; charset=utf-8");
                      } else {
                          res.status = 204;
                      }
                  });

    s.server.Get("/pandex/v1/file", [&s, autorizzato, registra](const httplib::Request& req, httplib::Response& res) {
        RichiestaRegistrata r = Registra(req, "file");
        // The requested path is stored as the body and is also the lookup key below. Without the
        // query parameter it is empty.
        r.corpo = req.get_param_value("percorso");
        registra(r);
        if (!autorizzato(req, res)) return;
        Gestore gestore;
        RispostaScriptata risposta;
        risposta.tipo = "application/octet-stream";
        {
            std::lock_guard blocco(s.mutex);
            gestore = s.gestoreFile;
            auto it = s.file.find(r.corpo);
            if (it != s.file.end()) {
                risposta.corpo = it->second;
            } else {
                risposta.stato = 404;
                risposta.tipo = "text/plain; charset=utf-8";
                risposta.corpo = "file non trovato";
            }
        }
        // The handler's reply replaces the prepared one completely, including the 404 for an
        // unknown path.
        if (gestore) risposta = gestore(r);
        Applica(s, risposta, res);
    });

    // Answers without a token and leaves no trace in the record, unlike the other routes.
    s.server.Get("/pandex/v1/stato", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"protocollo": 1})", "application/json");
    });

    auto altro = [registra](const httplib::Request& req, httplib::Response& res) {
        RichiestaRegistrata r = Registra(req, "altro");
        r.corpo = req.body;
        registra(r);
        res.status = 404;
        res.set_content("percorso sconosciuto", "text/plain; charset=utf-8");
    };
    // Routes are tried in the order they were registered, so these catch-alls must stay last or
    // they would hide the ones above. A known path with the wrong method, such as GET on a
    // program, also ends here.
    s.server.Get(".*", altro);
    s.server.Post(".*", altro);

    s.porta = s.server.bind_to_any_port("127.0.0.1");
    if (s.porta <= 0) throw std::runtime_error("HostScriptato: impossibile aprire una porta su 127.0.0.1");
    s.filo = std::thread([&s] { s.server.listen_after_bind(); });
    // Connections are queued by the kernel from bind on; waiting for the loop only makes
    // Porta() usable for tests that poke the server state right away.
    while (!s.server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HostScriptato::~HostScriptato() {
    {
        // The flag changes under the mutex so that a handler between testing it and going to sleep
        // cannot miss the notification.
        std::lock_guard blocco(stato_->mutex);
        stato_->fermando = true;
    }
    stato_->fermo.notify_all();
    stato_->server.stop();  // no new connections from here on
    ChiudiConnessioniAccettate(stato_->porta);
    // The listening call returns only when its workers have finished, so after the join nothing
    // uses the state any more.
    if (stato_->filo.joinable()) stato_->filo.join();
}

std::string HostScriptato::Indirizzo() const { return "127.0.0.1:" + std::to_string(stato_->porta); }

int HostScriptato::Porta() const { return stato_->porta; }

// A second call for the same message type replaces the earlier reply.
void HostScriptato::Rispondi(const std::string& tipoMessaggio, std::string xml) {
    std::lock_guard blocco(stato_->mutex);
    stato_->risposte[tipoMessaggio] = std::move(xml);
}

void HostScriptato::RispondiCon(std::function<RispostaScriptata(const RichiestaRegistrata&)> gestore) {
    std::lock_guard blocco(stato_->mutex);
    stato_->gestore = std::move(gestore);
}

void HostScriptato::ServiFile(const std::string& percorsoHost, std::string contenuto) {
    std::lock_guard blocco(stato_->mutex);
    stato_->file[percorsoHost] = std::move(contenuto);
}

void HostScriptato::RispondiFileCon(std::function<RispostaScriptata(const RichiestaRegistrata&)> gestore) {
    std::lock_guard blocco(stato_->mutex);
    stato_->gestoreFile = std::move(gestore);
}

void HostScriptato::ComandiSenzaRisposta(bool silenzio) {
    std::lock_guard blocco(stato_->mutex);
    stato_->comandiSenzaRisposta = silenzio;
}

int HostScriptato::Trattenute() const { return stato_->trattenute.load(); }

void HostScriptato::RifiutaComandi(bool rifiuta) {
    std::lock_guard blocco(stato_->mutex);
    stato_->rifiutaComandi = rifiuta;
}

void HostScriptato::RichiediToken(std::string token) {
    std::lock_guard blocco(stato_->mutex);
    stato_->token = std::move(token);
}

// Returns a copy, so the caller can examine it while further requests are being recorded.
std::vector<RichiestaRegistrata> HostScriptato::Registrate() const {
    std::lock_guard blocco(stato_->mutex);
    return stato_->registrate;
}

int HostScriptato::ConnessioniAccettate() const { return stato_->connessioni.load(); }

void HostScriptato::Azzera() {
    std::lock_guard blocco(stato_->mutex);
    stato_->registrate.clear();
    // A connection already open is not counted again: requests that reuse it after this call leave
    // the count at 0.
    stato_->connessioni.store(0);
}

}  // namespace zefa::test
