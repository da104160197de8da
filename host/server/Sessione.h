// Sessione: one connection of the transport, as a chain of named steps (see below); private
// to the transport's sources.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "server/BilancioCorpi.h"
#include "server/LettoreCorpo.h"
#include "server/StatoTrasporto.h"
#include "server/Testa.h"

namespace pandexd::sessione {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using Orologio = std::chrono::steady_clock;

inline constexpr std::size_t BloccoLettura = 16 * 1024;
inline constexpr std::size_t PezzoFile = 64 * 1024;
inline constexpr std::size_t ScolaturaMassima = 1024 * 1024;
inline constexpr int RigheVuoteMassime = 16;
inline constexpr std::string_view AttesaDopoMemoriaFinita = "2";  // Retry-After of the 503, seconds
inline constexpr std::chrono::milliseconds AttesaScolatura{2000};
inline constexpr std::string_view Continua = "HTTP/1.1 100 Continue\r\n\r\n";

// One connection, as a chain of named steps on its network strand, each ending in the
// asynchronous operation whose completion starts the next:
//   Avvia (TLS handshake) -> AttendiRichiesta (idle, timeoutInattivita) -> LeggiTesta (431)
//   -> AnalizzaTesta (400, 505, 413) -> AccettaTesta (controlla, 503 on the body budget)
//   -> [InviaContinua] -> LeggiCorpo (413, 400, 503) -> Elabora (here or a worker) -> Scrivi
//   (ScriviPezzo, then ScriviFile for a body from a file) -> Finito -> AttendiRichiesta again, or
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
        corrente_.reset();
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

    // Controllo: the head read once (LeggiTesta) into the request under way, and taken from
    // the buffer. False once the request has been refused.
    bool AnalizzaTesta(std::string_view testa) {
        TestaLetta letta = pandexd::LeggiTesta(testa);
        if (letta.stato == 0 && letta.corpo == CorpoRichiesta::Lunghezza && letta.lunghezza > o_.corpoMassimo) {
            letta.stato = 413;
            letta.motivo = "Richiesta troppo grande";
        }
        corrente_.emplace(std::move(letta.richiesta),
                          LettoreCorpo(letta.corpo, letta.lunghezza, o_.corpoMassimo, buffer_.max_size()),
                          letta.corpo == CorpoRichiesta::Lunghezza ? letta.lunghezza : 0, letta.tieniAperta);
        if (letta.stato != 0) {
            Rifiuta(letta.stato, std::move(letta.motivo));
            return false;
        }
        buffer_.consume(testa.size());
        if (!corrente_->richiesta.LeggiDestinazione()) {
            Rifiuta(400, "Destinazione della richiesta non valida");
            return false;
        }
        return true;
    }

    // The handlers' own look at the head, the body's bytes of the budget, then the body (or
    // the reply at once).
    void AccettaTesta() {
        RichiestaHttp& r = corrente_->richiesta;
        if (t_.gestori.controlla) rifiuto_ = t_.gestori.controlla(r);
        if (rifiuto_) corrente_->scarta = true;
        if (corrente_->corpo.Finito()) return Elabora();
        // A declared length gets all its bytes of the budget now, before any of the body is
        // read (and before 100 Continue), or the request is refused at once.
        if (const std::uint64_t lunghezza = corrente_->lunghezza; lunghezza > 0 && !rifiuto_) {
            if (!corpo_.Aumenta(static_cast<std::size_t>(lunghezza))) return RifiutaPerMemoria();
            r.corpo.reserve(static_cast<std::size_t>(lunghezza));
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

    // Corpo: read (or thrown away, for a refused request) within the request's deadline, as
    // LettoreCorpo takes it from the buffer.
    void LeggiCorpo() {
        for (;;) {
            const LettoreCorpo::Passo passo = corrente_->corpo.Avanza(Dati());
            switch (passo.esito) {
                case LettoreCorpo::Esito::Dati:
                    if (!Aggiungi(passo.dati)) return RifiutaPerMemoria();
                    buffer_.consume(passo.usati);
                    continue;
                case LettoreCorpo::Esito::Serve: break;
                case LettoreCorpo::Esito::Finito: buffer_.consume(passo.usati); return Elabora();
                case LettoreCorpo::Esito::Errato: return Rifiuta(400, "Corpo della richiesta non valido");
                case LettoreCorpo::Esito::TroppoGrande: return Rifiuta(413, "Richiesta troppo grande");
            }
            buffer_.consume(passo.usati);
            // A size or trailer line longer than the buffer.
            if (buffer_.size() == buffer_.max_size()) return Rifiuta(400, "Corpo della richiesta non valido");
            return LeggiAncora(&Sessione::LeggiCorpo);
        }
    }

    // False when the budget has no room left for the piece.
    bool Aggiungi(std::string_view pezzo) {
        if (corrente_->scarta) return true;
        std::string& corpo = corrente_->richiesta.corpo;
        if (!corpo_.Cresci(corpo, corpo.size() + pezzo.size(), o_.corpoMassimo)) return false;
        corpo.append(pezzo);
        return true;
    }

    // Elaborazione: the refusal decided on the head, the short handler right here, or the
    // handler on a worker thread.
    void Elabora() {
        fase_ = Fase::Elaborazione;
        Rete().expires_never();
        auto richiesta = std::make_shared<RichiestaHttp>(std::move(corrente_->richiesta));
        const bool tieni = corrente_->tieni;
        corrente_.reset();
        if (rifiuto_) {
            RispostaHttp r = std::move(*rifiuto_);
            rifiuto_.reset();
            return Scrivi(std::move(richiesta), std::make_shared<RispostaHttp>(std::move(r)), tieni);
        }
        if (t_.gestori.subito) {
            std::optional<RispostaHttp> subito;
            try {
                subito = t_.gestori.subito(*richiesta);
            } catch (const std::exception&) {
                subito = ErroreInterno();
            }
            if (subito) return Scrivi(std::move(richiesta), std::make_shared<RispostaHttp>(std::move(*subito)), tieni);
        }
        net::post(*t_.lavoro,
                  [self = this->shared_from_this(), richiesta, tieni, lavoro = net::make_work_guard(*t_.rete)] {
                      auto risposta = std::make_shared<RispostaHttp>();
                      try {
                          *risposta = self->t_.gestori.gestisci(*richiesta);
                      } catch (const std::exception&) {
                          *risposta = ErroreInterno();
                      }
                      net::post(self->flusso_.get_executor(),
                                [self, richiesta, risposta, tieni] { self->Scrivi(richiesta, risposta, tieni); });
                  });
    }

    static RispostaHttp ErroreInterno() {
        RispostaHttp r = RispostaHttp::Testo(500, "Errore interno dell'host");
        r.esito = "ERRORE_INTERNO";
        return r;
    }

    // No room left for the body in the budget of all connections: the client may try again.
    void RifiutaPerMemoria() {
        Rifiuta(503, "Memoria per i corpi delle richieste esaurita sull'host, riprovare tra poco",
                {{"Retry-After", std::string(AttesaDopoMemoriaFinita)}});
    }

    // A refusal of the transport itself: the connection is closed after it.
    void Rifiuta(int stato, std::string motivo, std::vector<std::pair<std::string, std::string>> campi = {}) {
        auto richiesta = std::make_shared<RichiestaHttp>();
        if (corrente_) *richiesta = std::move(corrente_->richiesta);
        if (richiesta->metodo.empty()) {
            // Refused before the request line was read: the method, for the log line, when it
            // looks like one.
            const std::string_view d = Dati();
            const std::size_t spazio = d.find(' ');
            if (spazio != std::string_view::npos && spazio <= 16) richiesta->metodo = std::string(d.substr(0, spazio));
        }
        corrente_.reset();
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
            ScriviPezzo(m, sr, richiesta, r, chiudi);
            return;
        }
        auto m = std::make_shared<http::response<http::string_body>>();
        Prepara(*m, *richiesta, *r, chiudi);
        m->body() = std::move(r->corpo);
        m->prepare_payload();
        auto sr = std::make_shared<http::response_serializer<http::string_body>>(*m);
        ScriviPezzo(m, sr, richiesta, r, chiudi);
    }

    // The serializer's bytes, a piece at a time: the whole reply from memory, or the head of
    // one whose body comes from its file (split serializer) and then ScriviFile.
    template <class Messaggio, class Serializzatore>
    void ScriviPezzo(std::shared_ptr<Messaggio> m, std::shared_ptr<Serializzatore> sr,
                     std::shared_ptr<RichiestaHttp> richiesta, std::shared_ptr<RispostaHttp> r, bool chiudi) {
        Rete().expires_after(o_.timeoutScrittura);
        http::async_write_some(
            flusso_, *sr,
            [self = this->shared_from_this(), m, sr, richiesta, r, chiudi](beast::error_code ec, std::size_t) {
                if (self->ScritturaFallita(ec, *richiesta, *r)) return;
                const bool daFile = r->file.Aperto();
                if (daFile ? !sr->is_header_done() : !sr->is_done()) {
                    return self->ScriviPezzo(m, sr, richiesta, r, chiudi);
                }
                if (!daFile) return self->Finito(*richiesta, *r, chiudi);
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
    // The request under way, from its head until it is handled.
    struct InCorso {
        InCorso(RichiestaHttp r, LettoreCorpo c, std::uint64_t l, bool t)
            : richiesta(std::move(r)), corpo(c), lunghezza(l), tieni(t) {}
        RichiestaHttp richiesta;
        LettoreCorpo corpo;
        std::uint64_t lunghezza;  // declared
        bool tieni;               // kept alive after the reply, as the head said
        bool scarta = false;      // the body is read and thrown away
    };
    std::optional<InCorso> corrente_;
    std::optional<RispostaHttp> rifiuto_;
    Orologio::time_point inizio_ = Orologio::now();
    Orologio::time_point scadenza_;
    std::unique_ptr<std::array<char, PezzoFile>> pezzo_;
    std::uint64_t inviati_ = 0;
    std::size_t scolati_ = 0;
};

}  // namespace pandexd::sessione
