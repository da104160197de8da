// See Trasporto.h.
#include "server/Trasporto.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Configurazione.h"

namespace pandexd {

namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using Orologio = std::chrono::steady_clock;

constexpr std::size_t BloccoLettura = 16 * 1024;
constexpr std::size_t PezzoFile = 64 * 1024;
constexpr std::size_t ScolaturaMassima = 1024 * 1024;
constexpr int RigheVuoteMassime = 16;
constexpr std::size_t CrescitaMinimaCorpo = 64 * 1024;     // a body without Content-Length grows by at least this
constexpr std::string_view AttesaDopoMemoriaFinita = "2";  // Retry-After of the 503, seconds
constexpr std::chrono::milliseconds AttesaScolatura{2000};
constexpr std::string_view Continua = "HTTP/1.1 100 Continue\r\n\r\n";

std::string_view Vista(beast::string_view s) { return {s.data(), s.size()}; }

const boost::system::error_category& CategoriaHttp() {
    static const boost::system::error_category& c = http::make_error_code(http::error::bad_method).category();
    return c;
}

// The bytes of request bodies held in memory at once, across all connections, and their
// bound: a body gets its bytes here before it is stored.
class BilancioCorpi {
public:
    void Imposta(std::size_t massimo) { massimo_ = massimo; }
    bool Prendi(std::size_t n) {
        std::size_t usati = usati_.load(std::memory_order_relaxed);
        do {
            if (n > massimo_ - usati) return false;
        } while (!usati_.compare_exchange_weak(usati, usati + n, std::memory_order_relaxed));
        return true;
    }
    void Rendi(std::size_t n) { usati_.fetch_sub(n, std::memory_order_relaxed); }

private:
    std::size_t massimo_ = 0;
    std::atomic<std::size_t> usati_{0};
};

// The bytes of the budget one connection holds for the body of its current request; given
// back by Rilascia() or when the connection goes.
class Prenotazione {
public:
    explicit Prenotazione(BilancioCorpi& bilancio) : bilancio_(bilancio) {}
    ~Prenotazione() { Rilascia(); }
    Prenotazione(const Prenotazione&) = delete;
    Prenotazione& operator=(const Prenotazione&) = delete;
    std::size_t Byte() const { return byte_; }
    // False, with nothing taken, when the budget has not `n` bytes left.
    bool Aumenta(std::size_t n) {
        if (!bilancio_.Prendi(n)) return false;
        byte_ += n;
        return true;
    }
    void Rilascia() {
        if (byte_ != 0) bilancio_.Rendi(std::exchange(byte_, 0));
    }

private:
    BilancioCorpi& bilancio_;
    std::size_t byte_ = 0;
};

// The request as the head and body arrive: fields kept as received, the body stored only
// when it is wanted.
class LettoreRichiesta : public http::basic_parser<true> {
public:
    RichiestaHttp richiesta;
    bool scarta = false;
    std::size_t massimo = 0;
    // Where a body without Content-Length takes its bytes as it grows (one declared in
    // advance has all of them before it is read); memoriaFinita when the budget ran out.
    Prenotazione* prenotazione = nullptr;
    bool memoriaFinita = false;

private:
    void on_request_impl(http::verb, beast::string_view metodo, beast::string_view destinazione, int versione,
                         beast::error_code&) override {
        richiesta.metodo = std::string(Vista(metodo));
        richiesta.destinazione = std::string(Vista(destinazione));
        richiesta.versione = versione;
    }
    void on_response_impl(int, beast::string_view, int, beast::error_code& ec) override {
        ec = http::error::bad_version;
    }
    void on_field_impl(http::field, beast::string_view nome, beast::string_view valore, beast::error_code&) override {
        richiesta.campi.emplace_back(std::string(Vista(nome)), std::string(Vista(valore)));
    }
    void on_header_impl(beast::error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>&, beast::error_code&) override {}
    std::size_t on_body_impl(beast::string_view corpo, beast::error_code& ec) override { return Aggiungi(corpo, ec); }
    void on_chunk_header_impl(std::uint64_t, beast::string_view, beast::error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view corpo, beast::error_code& ec) override {
        return Aggiungi(corpo, ec);
    }
    void on_finish_impl(beast::error_code&) override {}

    std::size_t Aggiungi(beast::string_view corpo, beast::error_code& ec) {
        if (scarta) return corpo.size();
        if (richiesta.corpo.size() + corpo.size() > massimo) {
            ec = http::error::body_limit;
            return 0;
        }
        if (!Cresci(richiesta.corpo.size() + corpo.size())) {
            memoriaFinita = true;
            ec = net::error::no_memory;
            return 0;
        }
        richiesta.corpo.append(corpo.data(), corpo.size());
        return corpo.size();
    }

    // Room for `serve` bytes, counted in the budget before it is allocated: doubling (by at
    // least CrescitaMinimaCorpo, never past `massimo`) so that a body in many small chunks
    // takes few steps.
    bool Cresci(std::size_t serve) {
        if (prenotazione == nullptr || serve <= prenotazione->Byte()) return true;
        const std::size_t ora = prenotazione->Byte();
        const std::size_t nuova = std::max(serve, std::min(massimo, std::max(2 * ora, CrescitaMinimaCorpo)));
        if (!prenotazione->Aumenta(nuova - ora)) return false;
        richiesta.corpo.reserve(nuova);
        return true;
    }
};

class SessioneBase {
public:
    virtual ~SessioneBase() = default;
    // From any thread. Without `forza`, a reply under way is still sent.
    virtual void Ferma(bool forza) = 0;
};

}  // namespace

struct Trasporto::Stato {
    OpzioniTrasporto opzioni;
    GestoriTrasporto gestori;

    std::mutex mutex;
    std::condition_variable cambiato;
    bool avviato = false;
    bool fermato = false;
    // Set by Ferma once it has handed the stop to the acceptor and the sessions: until then
    // Attendi must not tear down what Ferma is still using.
    bool fermataConsegnata = false;
    bool atteso = false;
    bool finito = false;
    std::uint64_t prossimoId = 0;
    std::unordered_map<std::uint64_t, std::weak_ptr<SessioneBase>> sessioni;
    std::map<std::string, int> perIndirizzo;
    BilancioCorpi corpi;

    std::optional<ssl::context> tls;
    std::unique_ptr<net::thread_pool> lavoro;
    std::unique_ptr<net::io_context> rete;
    std::unique_ptr<tcp::acceptor> accettatore;
    std::unique_ptr<net::steady_timer> pausaAccetta;
    std::vector<std::thread> thread;

    void Accetta();
    void Nuova(tcp::socket socket);
    void Rilascia(const std::string& indirizzo, std::uint64_t id);
    void FermaSessioni(bool forza);
};

namespace {

// One connection, as a chain of named steps on its network strand, each ending in the
// asynchronous operation whose completion starts the next:
//   Avvia (TLS handshake) -> AttendiRichiesta (idle, timeoutInattivita) -> LeggiTesta (431)
//   -> AnalizzaTesta (400, 505, 413) -> AccettaTesta (controlla, 503 on the body budget)
//   -> [InviaContinua] -> LeggiCorpo (413, 400) -> Elabora (worker thread) -> Scrivi
//   (ScriviPezzo, or ScriviTesta + ScriviFile) -> Finito -> AttendiRichiesta again, or
//   ChiusuraDolce -> Scola -> Chiudi.
// Head and body share the deadline timeoutRichiesta from the head's first byte; each piece
// of the reply has timeoutScrittura. Any refusal of the transport goes through Rifiuta and
// closes the connection after its reply.
template <class Flusso>
class Sessione : public SessioneBase, public std::enable_shared_from_this<Sessione<Flusso>> {
public:
    static constexpr bool ConTls = !std::is_same_v<Flusso, beast::tcp_stream>;

    template <class... Argomenti>
    Sessione(Trasporto::Stato& t, std::string indirizzo, std::uint64_t id, Argomenti&&... argomenti)
        : t_(t),
          o_(t.opzioni),
          flusso_(std::forward<Argomenti>(argomenti)...),
          buffer_(std::max<std::size_t>(64 * 1024, o_.testa.byte + BloccoLettura)),
          indirizzo_(std::move(indirizzo)),
          id_(id),
          corpo_(t.corpi) {}

    ~Sessione() override { t_.Rilascia(indirizzo_, id_); }

    void Avvia() {
        if constexpr (ConTls) {
            Rete().expires_after(o_.timeoutRichiesta);
            flusso_.async_handshake(ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
                if (ec || !self->aperta_) return self->Chiudi();
                self->AttendiRichiesta();
            });
        } else {
            AttendiRichiesta();
        }
    }

    void Ferma(bool forza) override {
        net::post(flusso_.get_executor(), [self = this->shared_from_this(), forza] {
            self->fermata_ = true;
            if (forza || self->fase_ == Fase::Attesa || self->fase_ == Fase::Lettura) self->Chiudi();
        });
    }

private:
    enum class Fase { Attesa, Lettura, Elaborazione, Scrittura, Chiusura };

    beast::tcp_stream& Rete() { return beast::get_lowest_layer(flusso_); }

    std::string_view Dati() const {
        auto d = buffer_.data();
        return {static_cast<const char*>(d.data()), d.size()};
    }

    // Attesa: waits for the first byte of the next request (idle), or takes it from the
    // buffer when the client sent it already.
    void AttendiRichiesta() {
        if (!aperta_) return;
        if (fermata_) return Chiudi();
        fase_ = Fase::Attesa;
        lettore_.reset();
        rifiuto_.reset();
        testaIniziata_ = false;
        scansione_ = ScansioneTesta(o_.testa);
        TogliRigheVuote();
        if (!aperta_) return;
        if (buffer_.size() > 0) {
            IniziaRichiesta();
            return LeggiTesta();
        }
        buffer_.shrink_to_fit();  // an idle connection keeps no buffer
        Rete().expires_after(o_.timeoutInattivita);
        flusso_.async_read_some(buffer_.prepare(4096),
                                [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                                    self->buffer_.commit(n);
                                    if (ec || !self->aperta_) return self->Chiudi();
                                    self->AttendiRichiesta();
                                });
    }

    // Empty lines before a request line are allowed and skipped, a few of them: an endless
    // stream of them would keep the connection forever without ever starting a request.
    void TogliRigheVuote() {
        while (buffer_.size() >= 2 && Dati().substr(0, 2) == "\r\n") {
            buffer_.consume(2);
            if (++righeVuote_ > RigheVuoteMassime) return Chiudi();
        }
    }

    void IniziaRichiesta() {
        fase_ = Fase::Lettura;
        inizio_ = Orologio::now();
        scadenza_ = inizio_ + o_.timeoutRichiesta;
    }

    void LeggiAncora(void (Sessione::*poi)()) {
        const std::size_t spazio = buffer_.max_size() - buffer_.size();
        if (spazio == 0) return Rifiuta(431, "Intestazioni della richiesta troppo grandi");
        Rete().expires_at(scadenza_);
        flusso_.async_read_some(buffer_.prepare(std::min(BloccoLettura, spazio)),
                                [self = this->shared_from_this(), poi](beast::error_code ec, std::size_t n) {
                                    self->buffer_.commit(n);
                                    if (ec || !self->aperta_) return self->Chiudi();
                                    ((*self).*poi)();
                                });
    }

    // Testa: the head's bytes up to its empty line, within LimitiTesta.
    void LeggiTesta() {
        if (!testaIniziata_) {
            TogliRigheVuote();
            if (!aperta_) return;
            if (buffer_.size() == 0 || Dati() == "\r") return LeggiAncora(&Sessione::LeggiTesta);
            testaIniziata_ = true;
        }
        switch (scansione_.Avanza(Dati())) {
            case ScansioneTesta::Esito::TroppoGrande: return Rifiuta(431, "Intestazioni della richiesta troppo grandi");
            case ScansioneTesta::Esito::Incompleta: return LeggiAncora(&Sessione::LeggiTesta);
            case ScansioneTesta::Esito::Completa: break;
        }
        if (AnalizzaTesta(Dati().substr(0, scansione_.Lunghezza()))) AccettaTesta();
    }

    // Controllo: the whole head checked, then parsed into lettore_ and taken from the buffer.
    // False once the request has been refused.
    bool AnalizzaTesta(std::string_view testa) {
        const auto rifiuta = [this](int stato, std::string motivo) {
            Rifiuta(stato, std::move(motivo));
            return false;
        };
        if (std::string motivo = ControllaTesta(testa); !motivo.empty()) return rifiuta(400, std::move(motivo));
        // Before the parser, which takes any version but 1.0 and 1.1 for a malformed one.
        if (const int versione = VersioneRichiesta(testa); versione >= 0 && versione != 10 && versione != 11) {
            return rifiuta(505, "Versione HTTP non supportata: questo host parla HTTP/1.1 e HTTP/1.0");
        }
        lettore_.emplace();
        lettore_->massimo = o_.corpoMassimo;
        lettore_->prenotazione = &corpo_;
        lettore_->header_limit(static_cast<std::uint32_t>(testa.size() + 1));
        lettore_->body_limit(o_.corpoMassimo);
        lettore_->eager(true);
        beast::error_code ec;
        const std::size_t usati = lettore_->put(net::buffer(testa.data(), testa.size()), ec);
        if (ec == http::error::body_limit) return rifiuta(413, "Richiesta troppo grande");
        if (ec || !lettore_->is_header_done()) return rifiuta(400, "Richiesta non valida");
        buffer_.consume(usati);
        if (!lettore_->richiesta.LeggiDestinazione()) return rifiuta(400, "Destinazione della richiesta non valida");
        return true;
    }

    // The handlers' own look at the head, the body's bytes of the budget, then the body (or
    // the reply at once).
    void AccettaTesta() {
        RichiestaHttp& r = lettore_->richiesta;
        if (t_.gestori.controlla) rifiuto_ = t_.gestori.controlla(r);
        if (rifiuto_) lettore_->scarta = true;
        if (lettore_->is_done()) return Elabora();
        // A declared length gets all its bytes of the budget now, before any of the body is
        // read (and before 100 Continue), or the request is refused at once.
        if (const auto lunghezza = lettore_->content_length(); lunghezza && !rifiuto_) {
            if (!corpo_.Aumenta(static_cast<std::size_t>(*lunghezza))) return RifiutaPerMemoria();
            r.corpo.reserve(static_cast<std::size_t>(*lunghezza));
        }

        const bool continua = r.versione == 11 && beast::iequals(r.Campo("Expect"), "100-continue");
        if (continua && rifiuto_) {
            // The client waits before sending the body: answer now and close instead.
            rifiuto_->chiudi = true;
            return Elabora();
        }
        if (continua) return InviaContinua();
        LeggiCorpo();
    }

    void InviaContinua() {
        Rete().expires_at(scadenza_);
        net::async_write(flusso_, net::buffer(Continua.data(), Continua.size()),
                         [self = this->shared_from_this()](beast::error_code e, std::size_t) {
                             if (e || !self->aperta_) return self->Chiudi();
                             self->LeggiCorpo();
                         });
    }

    // Corpo: read (or thrown away, for a refused request) within the request's deadline.
    void LeggiCorpo() {
        Rete().expires_at(scadenza_);
        http::async_read(flusso_, buffer_, *lettore_,
                         [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                             if (!self->aperta_) return self->Chiudi();
                             if (self->lettore_->memoriaFinita) return self->RifiutaPerMemoria();
                             if (ec == http::error::body_limit) return self->Rifiuta(413, "Richiesta troppo grande");
                             if (ec == http::error::end_of_stream || ec == http::error::partial_message)
                                 return self->Chiudi();
                             if (ec && ec.category() == CategoriaHttp())
                                 return self->Rifiuta(400, "Corpo della richiesta non valido");
                             if (ec) return self->Chiudi();
                             self->Elabora();
                         });
    }

    // Elaborazione: the handler on a worker thread, or the refusal decided on the head.
    void Elabora() {
        fase_ = Fase::Elaborazione;
        Rete().expires_never();
        auto richiesta = std::make_shared<RichiestaHttp>(std::move(lettore_->richiesta));
        const bool tieni = lettore_->keep_alive();
        lettore_.reset();
        if (rifiuto_) {
            RispostaHttp r = std::move(*rifiuto_);
            rifiuto_.reset();
            return Scrivi(std::move(richiesta), std::make_shared<RispostaHttp>(std::move(r)), tieni);
        }
        net::post(*t_.lavoro,
                  [self = this->shared_from_this(), richiesta, tieni, lavoro = net::make_work_guard(*t_.rete)] {
                      auto risposta = std::make_shared<RispostaHttp>();
                      try {
                          *risposta = self->t_.gestori.gestisci(*richiesta);
                      } catch (const std::exception&) {
                          *risposta = RispostaHttp::Testo(500, "Errore interno dell'host");
                          risposta->esito = "ERRORE_INTERNO";
                      }
                      net::post(self->flusso_.get_executor(),
                                [self, richiesta, risposta, tieni] { self->Scrivi(richiesta, risposta, tieni); });
                  });
    }

    // No room left for the body in the budget of all connections: the client may try again.
    void RifiutaPerMemoria() {
        Rifiuta(503, "Memoria per i corpi delle richieste esaurita sull'host, riprovare tra poco",
                {{"Retry-After", std::string(AttesaDopoMemoriaFinita)}});
    }

    // A refusal of the transport itself: the connection is closed after it.
    void Rifiuta(int stato, std::string motivo, std::vector<std::pair<std::string, std::string>> campi = {}) {
        auto richiesta = std::make_shared<RichiestaHttp>();
        if (lettore_) {
            *richiesta = std::move(lettore_->richiesta);
        } else {
            // Refused before parsing: the method, for the log line, when it looks like one.
            const std::string_view d = Dati();
            const std::size_t spazio = d.find(' ');
            if (spazio != std::string_view::npos && spazio <= 16) richiesta->metodo = std::string(d.substr(0, spazio));
        }
        lettore_.reset();
        if (fase_ != Fase::Lettura) IniziaRichiesta();
        auto r = std::make_shared<RispostaHttp>(RispostaHttp::Testo(stato, std::move(motivo)));
        r->campi = std::move(campi);
        r->chiudi = true;
        r->esito = "RIFIUTATA";
        Scrivi(std::move(richiesta), std::move(r), false);
    }

    template <class Messaggio>
    void Prepara(Messaggio& m, const RichiestaHttp& richiesta, const RispostaHttp& r, bool chiudi) {
        m.version(richiesta.versione == 10 ? 10 : 11);
        m.result(static_cast<unsigned>(r.stato));
        if (!r.tipo.empty()) m.set(http::field::content_type, r.tipo);
        for (const auto& [nome, valore] : r.campi) m.set(nome, valore);
        m.keep_alive(!chiudi);
    }

    // Scrittura: the head and body of the reply, from memory in pieces or from a file.
    void Scrivi(std::shared_ptr<RichiestaHttp> richiesta, std::shared_ptr<RispostaHttp> r, bool tieni) {
        // The request has been handled: its body goes, and its bytes go back to the budget.
        std::string().swap(richiesta->corpo);
        corpo_.Rilascia();
        if (!aperta_) return Registra(*richiesta, *r);
        fase_ = Fase::Scrittura;
        const bool chiudi = r->chiudi || !tieni || fermata_;
        if (r->file.Aperto()) {
            auto m = std::make_shared<http::response<http::empty_body>>();
            Prepara(*m, *richiesta, *r, chiudi);
            m->content_length(r->file.Dimensione());
            auto sr = std::make_shared<http::response_serializer<http::empty_body>>(*m);
            sr->split(true);
            ScriviTesta(m, sr, richiesta, r, chiudi);
            return;
        }
        auto m = std::make_shared<http::response<http::string_body>>();
        Prepara(*m, *richiesta, *r, chiudi);
        m->body() = std::move(r->corpo);
        m->prepare_payload();
        auto sr = std::make_shared<http::response_serializer<http::string_body>>(*m);
        ScriviPezzo(m, sr, richiesta, r, chiudi);
    }

    template <class Messaggio, class Serializzatore>
    void ScriviPezzo(std::shared_ptr<Messaggio> m, std::shared_ptr<Serializzatore> sr,
                     std::shared_ptr<RichiestaHttp> richiesta, std::shared_ptr<RispostaHttp> r, bool chiudi) {
        Rete().expires_after(o_.timeoutScrittura);
        http::async_write_some(
            flusso_, *sr,
            [self = this->shared_from_this(), m, sr, richiesta, r, chiudi](beast::error_code ec, std::size_t) {
                if (self->ScritturaFallita(ec, *richiesta, *r)) return;
                if (!sr->is_done()) return self->ScriviPezzo(m, sr, richiesta, r, chiudi);
                self->Finito(*richiesta, *r, chiudi);
            });
    }

    void ScriviTesta(std::shared_ptr<http::response<http::empty_body>> m,
                     std::shared_ptr<http::response_serializer<http::empty_body>> sr,
                     std::shared_ptr<RichiestaHttp> richiesta, std::shared_ptr<RispostaHttp> r, bool chiudi) {
        Rete().expires_after(o_.timeoutScrittura);
        http::async_write_header(
            flusso_, *sr,
            [self = this->shared_from_this(), m, sr, richiesta, r, chiudi](beast::error_code ec, std::size_t) {
                if (self->ScritturaFallita(ec, *richiesta, *r)) return;
                self->inviati_ = 0;
                self->ScriviFile(richiesta, r, chiudi);
            });
    }

    void ScriviFile(std::shared_ptr<RichiestaHttp> richiesta, std::shared_ptr<RispostaHttp> r, bool chiudi) {
        const std::uint64_t dimensione = r->file.Dimensione();
        if (inviati_ >= dimensione) return Finito(*richiesta, *r, chiudi);
        if (!pezzo_) pezzo_ = std::make_unique<std::array<char, PezzoFile>>();
        const std::size_t quanti = static_cast<std::size_t>(std::min<std::uint64_t>(PezzoFile, dimensione - inviati_));
        const int fd = r->file.Descrittore();
        const ssize_t n = ::pread(fd, pezzo_->data(), quanti, static_cast<off_t>(inviati_));
        // A file that shrank meanwhile ends the connection: the client sees a short body
        // rather than a silently different file.
        if (n <= 0) {
            Registra(*richiesta, *r);
            return Chiudi();
        }
        Rete().expires_after(o_.timeoutScrittura);
        net::async_write(
            flusso_, net::buffer(pezzo_->data(), static_cast<std::size_t>(n)),
            [self = this->shared_from_this(), richiesta, r, chiudi](beast::error_code ec, std::size_t scritti) {
                if (self->ScritturaFallita(ec, *richiesta, *r)) return;
                self->inviati_ += scritti;
                self->ScriviFile(richiesta, r, chiudi);
            });
    }

    // A reply that could not be sent ends the connection; it is logged all the same.
    bool ScritturaFallita(const beast::error_code& ec, const RichiestaHttp& richiesta, const RispostaHttp& r) {
        if (!ec && aperta_) return false;
        Registra(richiesta, r);
        Chiudi();
        return true;
    }

    // Fine: the reply is out; the next request on a kept-alive connection, else the close.
    void Finito(const RichiestaHttp& richiesta, RispostaHttp& r, bool chiudi) {
        r.file = FileRisposta();
        righeVuote_ = 0;
        Registra(richiesta, r);
        pezzo_.reset();
        if (chiudi) return ChiusuraDolce();
        AttendiRichiesta();
    }

    void Registra(const RichiestaHttp& richiesta, const RispostaHttp& r) {
        if (t_.gestori.registra) t_.gestori.registra(richiesta, r, Orologio::now() - inizio_);
    }

    // Stops sending and reads what the client still sends for a while, so that the reply is
    // not lost to a reset when unread bytes are left behind.
    void ChiusuraDolce() {
        fase_ = Fase::Chiusura;
        beast::error_code ec;
        Rete().socket().shutdown(tcp::socket::shutdown_send, ec);
        if (ec) return Chiudi();
        buffer_.clear();
        scolati_ = 0;
        Rete().expires_after(std::min<std::chrono::milliseconds>(AttesaScolatura, o_.timeoutRichiesta));
        Scola();
    }

    void Scola() {
        Rete().async_read_some(buffer_.prepare(4096),
                               [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                                   self->scolati_ += n;
                                   if (ec || !self->aperta_ || self->scolati_ > ScolaturaMassima) return self->Chiudi();
                                   self->Scola();
                               });
    }

    void Chiudi() {
        if (!aperta_) return;
        aperta_ = false;
        fase_ = Fase::Chiusura;
        beast::error_code ec;
        Rete().socket().shutdown(tcp::socket::shutdown_both, ec);
        Rete().close();
    }

    Trasporto::Stato& t_;
    const OpzioniTrasporto& o_;
    Flusso flusso_;
    beast::flat_buffer buffer_;
    std::string indirizzo_;
    std::uint64_t id_;
    // The budget's bytes for the body of the request under way, from its head until it has
    // been handled; given back at the latest when the connection goes.
    Prenotazione corpo_;
    Fase fase_ = Fase::Attesa;
    bool aperta_ = true;
    bool fermata_ = false;
    bool testaIniziata_ = false;
    int righeVuote_ = 0;
    ScansioneTesta scansione_;
    std::optional<LettoreRichiesta> lettore_;
    std::optional<RispostaHttp> rifiuto_;
    Orologio::time_point inizio_ = Orologio::now();
    Orologio::time_point scadenza_;
    std::unique_ptr<std::array<char, PezzoFile>> pezzo_;
    std::uint64_t inviati_ = 0;
    std::size_t scolati_ = 0;
};

std::string TestoIndirizzo(const tcp::endpoint& e) {
    net::ip::address a = e.address();
    if (a.is_v6() && a.to_v6().is_v4_mapped()) a = net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6());
    return a.to_string();
}

}  // namespace

void Trasporto::Stato::Accetta() {
    accettatore->async_accept(net::make_strand(*rete), [this](beast::error_code ec, tcp::socket socket) {
        if (!accettatore->is_open()) return;
        if (ec == net::error::no_descriptors || ec == net::error::no_buffer_space || ec == net::error::no_memory) {
            // Out of descriptors: try again shortly instead of spinning.
            pausaAccetta->expires_after(std::chrono::milliseconds(50));
            pausaAccetta->async_wait([this](beast::error_code e) {
                if (!e) Accetta();
            });
            return;
        }
        if (!ec) Nuova(std::move(socket));
        Accetta();
    });
}

void Trasporto::Stato::Nuova(tcp::socket socket) {
    beast::error_code ec;
    const tcp::endpoint remoto = socket.remote_endpoint(ec);
    if (ec) return;
    const std::string indirizzo = TestoIndirizzo(remoto);
    socket.set_option(tcp::no_delay(true), ec);
    // Outlives the lock: a session that ends at once on another thread is destroyed here,
    // and its destructor takes the lock.
    std::shared_ptr<SessioneBase> nuova;
    // Under the lock from the check to the registration, so that a stop cannot miss it.
    std::lock_guard g(mutex);
    if (fermato) return;
    auto qui = perIndirizzo.find(indirizzo);
    const int giaAperte = qui == perIndirizzo.end() ? 0 : qui->second;
    if (giaAperte >= opzioni.connessioniPerIndirizzo ||
        static_cast<int>(sessioni.size()) >= opzioni.connessioniMassime) {
        if (!tls) {
            static const std::string RispostaTroppe = [] {
                const std::string motivo = "Troppe connessioni aperte, riprovare";
                return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; "
                       "charset=utf-8\r\nContent-Length: " +
                       std::to_string(motivo.size()) + "\r\nConnection: close\r\n\r\n" + motivo;
            }();
            socket.non_blocking(true, ec);
            socket.send(net::buffer(RispostaTroppe), 0, ec);
        }
        socket.shutdown(tcp::socket::shutdown_both, ec);
        socket.close(ec);
        return;
    }
    ++perIndirizzo[indirizzo];
    const std::uint64_t id = ++prossimoId;
    if (tls) {
        auto t = std::make_shared<Sessione<beast::ssl_stream<beast::tcp_stream>>>(*this, indirizzo, id,
                                                                                  std::move(socket), *tls);
        nuova = t;
        sessioni[id] = t;
        t->Avvia();
    } else {
        auto t = std::make_shared<Sessione<beast::tcp_stream>>(*this, indirizzo, id, std::move(socket));
        nuova = t;
        sessioni[id] = t;
        t->Avvia();
    }
}

void Trasporto::Stato::Rilascia(const std::string& indirizzo, std::uint64_t id) {
    std::lock_guard g(mutex);
    sessioni.erase(id);
    auto it = perIndirizzo.find(indirizzo);
    if (it != perIndirizzo.end() && --it->second <= 0) perIndirizzo.erase(it);
    cambiato.notify_all();
}

void Trasporto::Stato::FermaSessioni(bool forza) {
    std::vector<std::shared_ptr<SessioneBase>> vive;
    {
        std::lock_guard g(mutex);
        for (auto& [id, debole] : sessioni) {
            if (auto s = debole.lock()) vive.push_back(std::move(s));
        }
    }
    for (auto& s : vive) s->Ferma(forza);
}

Trasporto::Trasporto(OpzioniTrasporto opzioni, GestoriTrasporto gestori) : stato_(std::make_unique<Stato>()) {
    stato_->opzioni = std::move(opzioni);
    stato_->gestori = std::move(gestori);
    const OpzioniTrasporto& o = stato_->opzioni;
    // Never less than one body of the largest size.
    stato_->corpi.Imposta(std::max(o.memoriaCorpi, o.corpoMassimo));
    if (!o.certificato.empty()) {
        try {
            ssl::context c(ssl::context::tls_server);
            c.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                          ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
            c.use_certificate_chain_file(o.certificato.string());
            c.use_private_key_file(o.chiave.string(), ssl::context::pem);
            stato_->tls.emplace(std::move(c));
        } catch (const boost::system::system_error&) {
            throw ErroreConfigurazione("Impossibile usare il certificato " + o.certificato.string() +
                                       " con la chiave " + o.chiave.string());
        }
    }
}

Trasporto::~Trasporto() {
    Ferma();
    Attendi();
}

int Trasporto::Avvia() {
    Stato& s = *stato_;
    const OpzioniTrasporto& o = s.opzioni;
    s.rete = std::make_unique<net::io_context>(std::max(1, o.threadRete));
    s.lavoro = std::make_unique<net::thread_pool>(static_cast<std::size_t>(std::max(1, o.threadLavoro)));

    const std::string dove = o.porta == 0 ? o.indirizzo : o.indirizzo + " porta " + std::to_string(o.porta);
    beast::error_code ec;
    tcp::resolver risolutore(*s.rete);
    auto indirizzi = risolutore.resolve(o.indirizzo, std::to_string(o.porta),
                                        tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec || indirizzi.empty()) throw ErroreConfigurazione("Impossibile mettersi in ascolto su " + o.indirizzo);
    const tcp::endpoint punto = indirizzi.begin()->endpoint();
    // On a strand of its own: the stop closes it from another thread.
    auto a = std::make_unique<tcp::acceptor>(net::make_strand(*s.rete));
    a->open(punto.protocol(), ec);
    if (!ec) a->set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) a->bind(punto, ec);
    if (!ec) a->listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        throw ErroreConfigurazione(o.porta == 0 ? "Impossibile mettersi in ascolto su " + o.indirizzo
                                                : "Impossibile mettersi in ascolto su " + dove + " (porta occupata?)");
    }
    const int porta = a->local_endpoint().port();
    s.pausaAccetta = std::make_unique<net::steady_timer>(a->get_executor());
    s.accettatore = std::move(a);
    {
        std::lock_guard g(s.mutex);
        s.avviato = true;
    }
    s.Accetta();
    for (int i = 0; i < std::max(1, o.threadRete); ++i) {
        s.thread.emplace_back([&s] { s.rete->run(); });
    }
    return porta;
}

void Trasporto::Ferma() {
    Stato& s = *stato_;
    {
        std::lock_guard g(s.mutex);
        if (s.fermato) return;
        s.fermato = true;
        if (!s.avviato) {
            s.fermataConsegnata = true;
            s.cambiato.notify_all();
            return;
        }
    }
    net::post(s.accettatore->get_executor(), [&s] {
        beast::error_code ec;
        s.accettatore->close(ec);
        s.pausaAccetta->cancel();
    });
    s.FermaSessioni(false);
    std::lock_guard g(s.mutex);
    s.fermataConsegnata = true;
    s.cambiato.notify_all();
}

void Trasporto::Attendi() {
    Stato& s = *stato_;
    std::unique_lock g(s.mutex);
    s.cambiato.wait(g, [&] { return s.fermataConsegnata; });
    if (!s.avviato) return;
    if (s.atteso) {
        s.cambiato.wait(g, [&] { return s.finito; });
        return;
    }
    s.atteso = true;
    // The replies under way, for a while; then everything left is cut.
    if (!s.cambiato.wait_for(g, s.opzioni.attesaArresto, [&] { return s.sessioni.empty(); })) {
        g.unlock();
        s.FermaSessioni(true);
        g.lock();
        s.cambiato.wait_for(g, std::chrono::seconds(1), [&] { return s.sessioni.empty(); });
    }
    g.unlock();
    s.rete->stop();
    for (auto& t : s.thread) t.join();
    s.thread.clear();
    s.lavoro->join();
    // Handlers still queued (and the sessions they hold) go with the loop.
    s.accettatore.reset();
    s.pausaAccetta.reset();
    s.rete.reset();
    g.lock();
    s.finito = true;
    s.cambiato.notify_all();
}

}  // namespace pandexd
