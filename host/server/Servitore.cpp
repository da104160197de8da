// See Servitore.h.
#include "server/Servitore.h"

#include "ArchivioConfigurato.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "comandi/Comandi.h"
#include "file/ServizioFile.h"
#include "server/Trasporto.h"

namespace pandexd {

namespace {

constexpr std::size_t MassimoElementi = 64;
// The transport's network threads. Each may run a short program, holding one read connection
// of the store while it does.
constexpr int ThreadRete = 2;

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

// The answer to a store failure: a temporary one (busy, conflict, server away) is 503 with
// its reason, so the client may try again later; any other is the host's own fault, 500.
struct RifiutoArchivio {
    int stato;
    const char* motivo;
    const char* esito;
};
RifiutoArchivio Rifiuto(const ErroreMagazzino& e) {
    switch (e.Tipo()) {
        case TipoErrore::Occupato: return {503, "Archivio occupato, riprovare", "OCCUPATO"};
        case TipoErrore::Conflitto: return {503, "Archivio conteso da altre scritture: riprovare", "CONFLITTO"};
        case TipoErrore::Irraggiungibile:
            return {503, "Archivio non raggiungibile: riprovare più tardi", "IRRAGGIUNGIBILE"};
        case TipoErrore::Generico: break;
    }
    return {500, "Errore interno dell'host (archivio)", "ERRORE_ARCHIVIO"};
}

// The body {"parametri": ["...", ...]} with, optionally and in any order, "posizione": "..."
// and nothing else, read without building a DOM (so a deeply nested or huge body costs
// nothing beyond its strings). A "posizione" that is not a text, or is longer than any
// position, is taken as absent: the program then does what it does without it.
class LettoreParametri : public nlohmann::json_sax<nlohmann::json> {
public:
    Parametri parametri;
    std::string posizione;
    bool Completo() const { return fase_ == Fase::Fine; }

    bool null() override { return Scalare(); }
    bool boolean(bool) override { return Scalare(); }
    bool number_integer(number_integer_t) override { return Scalare(); }
    bool number_unsigned(number_unsigned_t) override { return Scalare(); }
    bool number_float(number_float_t, const string_t&) override { return Scalare(); }
    bool binary(binary_t&) override { return false; }
    bool string(string_t& s) override {
        if (fase_ == Fase::Posizione) {
            if (s.size() <= MassimoPosizione) posizione = std::move(s);
            fase_ = Fase::Oggetto;
            return true;
        }
        if (fase_ != Fase::Elementi || parametri.size() >= MassimoElementi) return false;
        parametri.push_back(std::move(s));
        return true;
    }
    bool start_object(std::size_t) override { return Passa(Fase::Inizio, Fase::Oggetto); }
    bool key(string_t& k) override {
        if (fase_ != Fase::Oggetto) return false;
        if (k == "parametri" && !visti_parametri_) {
            visti_parametri_ = true;
            fase_ = Fase::Chiave;
            return true;
        }
        if (k == "posizione" && !vista_posizione_) {
            vista_posizione_ = true;
            fase_ = Fase::Posizione;
            return true;
        }
        return false;
    }
    bool start_array(std::size_t) override { return Passa(Fase::Chiave, Fase::Elementi); }
    bool end_array() override { return Passa(Fase::Elementi, Fase::Oggetto); }
    bool end_object() override { return visti_parametri_ && Passa(Fase::Oggetto, Fase::Fine); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // "completa:<32 hexadecimal digits>:<at most 19 digits>:<32 hexadecimal digits>";
    // anything longer is no position.
    static constexpr std::size_t MassimoPosizione = 128;
    enum class Fase { Inizio, Oggetto, Chiave, Elementi, Posizione, Fine };
    bool Passa(Fase da, Fase a) {
        if (fase_ != da) return false;
        fase_ = a;
        return true;
    }
    bool Scalare() { return Passa(Fase::Posizione, Fase::Oggetto); }
    Fase fase_ = Fase::Inizio;
    bool visti_parametri_ = false;
    bool vista_posizione_ = false;
};

RispostaHttp Testo(int stato, std::string motivo, std::string esito = "-") {
    RispostaHttp r = RispostaHttp::Testo(stato, std::move(motivo));
    r.esito = std::move(esito);
    return r;
}

std::array<unsigned char, SHA256_DIGEST_LENGTH> Impronta(std::string_view s) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> h{};
    SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), h.data());
    return h;
}

// The export area must be the folder itself, writable by its owner only: through a link or
// a folder others can write to, the files served could be anything on the host.
void ControllaAreaEsportazioni(const std::filesystem::path& area) {
    struct stat st {};
    if (::lstat(area.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            throw ErroreConfigurazione("Impossibile leggere l'area delle esportazioni " + area.string());
        }
        std::error_code ec;
        std::filesystem::create_directories(area, ec);
        if (ec) {
            throw ErroreConfigurazione("Impossibile creare l'area delle esportazioni " + area.string() + ": " +
                                       ec.message());
        }
        ::chmod(area.c_str(), 0700);
        if (::lstat(area.c_str(), &st) != 0) {
            throw ErroreConfigurazione("Impossibile leggere l'area delle esportazioni " + area.string());
        }
    }
    if (S_ISLNK(st.st_mode)) {
        throw ErroreConfigurazione("L'area delle esportazioni " + area.string() +
                                   " è un collegamento simbolico: indicare la cartella vera");
    }
    if (!S_ISDIR(st.st_mode)) {
        throw ErroreConfigurazione("L'area delle esportazioni " + area.string() + " non è una cartella");
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        throw ErroreConfigurazione(
            "L'area delle esportazioni " + area.string() +
            " è scrivibile da altri utenti: renderla accessibile solo al proprietario (chmod 700)");
    }
}

}  // namespace

Servitore::Servitore(Configurazione configurazione) : configurazione_(std::move(configurazione)) {
    configurazione_.Verifica();
    configurazione_.CaricaToken();
    OpzioniMagazzino opzioni = OpzioniArchivio(configurazione_);
    // One read connection for every thread that can read at once, each worker and each
    // network thread holding one at most: a short program on a network thread then never
    // waits for one (which would hold up every connection of that thread).
    opzioni.connessioniLettura = std::max(2, configurazione_.thread) + ThreadRete;
    magazzino_ = std::make_unique<Magazzino>(configurazione_.cartellaDati, opzioni);
    // The export area is named in replies as an absolute path; make it one now.
    std::error_code ec;
    std::filesystem::path area = std::filesystem::absolute(configurazione_.Esportazioni(), ec);
    if (ec)
        throw ErroreConfigurazione("Area delle esportazioni non valida: " + configurazione_.Esportazioni().string());
    area = area.lexically_normal();
    if (area.has_parent_path() && area.filename().empty()) area = area.parent_path();  // a trailing '/'
    ControllaAreaEsportazioni(area);
    configurazione_.cartellaEsportazioni = area;
    RegistraProgrammiPredefiniti(programmi_);
}

Servitore::~Servitore() {
    Ferma();
    trasporto_.reset();
}

void Servitore::ImpostaRegistro(Registro registro) { registro_ = std::move(registro); }

void Servitore::Scrivi(std::string_view riga) {
    if (registro_) {
        registro_(riga);
        return;
    }
    std::string s;
    s.reserve(riga.size() + 10);
    s.append("pandexd: ").append(riga).append("\n");
    // One write() per line: the kernel keeps a write of up to PIPE_BUF bytes whole in a pipe
    // and does not interleave writes to a file, so the network threads, which log every
    // request, need not take turns. A longer line, a rare one, takes the lock as well.
    const auto Tutta = [](std::string_view resto) {
        while (!resto.empty()) {
            const ssize_t n = ::write(STDERR_FILENO, resto.data(), resto.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            resto.remove_prefix(static_cast<std::size_t>(n));
        }
    };
    if (s.size() <= PIPE_BUF) return Tutta(s);
    static std::mutex m;
    std::lock_guard g(m);
    Tutta(s);
}

std::optional<RispostaHttp> Servitore::Autorizza(const RichiestaHttp& richiesta) const {
    if (configurazione_.token.empty()) return std::nullopt;
    // Hash both sides so that the comparison takes the same time whatever the lengths. A
    // request with two Authorization fields carries no token.
    auto atteso = Impronta("Bearer " + configurazione_.token);
    auto ricevuto = Impronta(richiesta.QuantiCampi("Authorization") == 1 ? richiesta.Campo("Authorization") : "");
    if (CRYPTO_memcmp(atteso.data(), ricevuto.data(), atteso.size()) == 0) return std::nullopt;
    RispostaHttp r = Testo(401, "Autorizzazione mancante o non valida", "NON_AUTORIZZATA");
    r.campi.emplace_back("WWW-Authenticate", "Bearer");
    return r;
}

RispostaHttp Servitore::Gestisci(RichiestaHttp& richiesta) { return *Instrada(richiesta, false); }

std::optional<RispostaHttp> Servitore::GestisciSubito(RichiestaHttp& richiesta) { return Instrada(richiesta, true); }

std::optional<RispostaHttp> Servitore::Instrada(RichiestaHttp& richiesta, bool soloBrevi) {
    static constexpr std::string_view PrefissoProgrammi = "/pandex/v1/programmi/";
    const std::string& percorso = richiesta.percorso;
    if (richiesta.metodo == "POST" && percorso.rfind(PrefissoProgrammi, 0) == 0) {
        return ServiProgramma(richiesta, percorso.substr(PrefissoProgrammi.size()), soloBrevi);
    }
    // A command runs a configured action and a file is opened on disk: both on a worker.
    if (richiesta.metodo == "POST" && percorso == "/pandex/v1/comandi") {
        if (soloBrevi) return std::nullopt;
        return ServiComando(richiesta);
    }
    if (richiesta.metodo == "GET" && percorso == "/pandex/v1/file") {
        if (soloBrevi) return std::nullopt;
        return ServiFile(richiesta);
    }
    if (richiesta.metodo == "GET" && percorso == "/pandex/v1/stato") {
        RispostaHttp r;
        r.tipo = "application/json";
        r.corpo = R"({"protocollo": 1})";
        r.esito = "OK";
        return r;
    }
    return Testo(404, "Risorsa inesistente");
}

std::optional<RispostaHttp> Servitore::ServiProgramma(RichiestaHttp& richiesta, const std::string& nome,
                                                      bool soloBrevi) {
    if (!NomeProgrammaValido(nome)) return Testo(400, "Nome di programma non valido");
    RispostaHttp r;
    r.programma = nome;
    const Programma* programma = programmi_.Trova(nome);
    if (programma == nullptr) {
        r = Testo(404, "Programma sconosciuto su questo host: " + nome);
        r.programma = nome;
        return r;
    }
    LettoreParametri lettore;
    // Strict: the document and nothing after it. The parser takes a NUL byte for the end of
    // its input, so one would hide whatever follows it; JSON text never holds a raw NUL.
    bool letto = richiesta.corpo.find('\0') == std::string::npos &&
                 nlohmann::json::sax_parse(richiesta.corpo, &lettore, nlohmann::json::input_format_t::json, true);
    if (!letto || !lettore.Completo()) {
        r = Testo(400, "Corpo non valido: atteso {\"parametri\": [testi]} in JSON UTF-8 (al massimo " +
                           std::to_string(MassimoElementi) + " elementi)");
        r.programma = nome;
        return r;
    }
    if (soloBrevi && !programmi_.ChiamataBreve(nome, lettore.parametri)) return std::nullopt;
    if (lettore.parametri.size() >= 2) r.tipoMessaggio = Parola(lettore.parametri[1]);
    const auto errore = [&](int stato, const char* motivo, const char* esito) {
        RispostaHttp f = Testo(stato, motivo, esito);
        f.programma = r.programma;
        f.tipoMessaggio = r.tipoMessaggio;
        return f;
    };
    try {
        ContestoProgramma contesto{*magazzino_, configurazione_, lettore.posizione};
        RispostaProgramma p = (*programma)(lettore.parametri, contesto);
        r.esito = Parola(p.esito);
        r.stato = p.stato;
        r.tipo = p.tipoContenuto;
        r.corpo = std::move(p.corpo);
    } catch (const ErroreMagazzino& e) {
        Scrivi(std::string("errore dell'archivio: ") + e.what());
        const RifiutoArchivio f = Rifiuto(e);
        return errore(f.stato, f.motivo, f.esito);
    } catch (const std::exception& e) {
        Scrivi(std::string("errore interno: ") + e.what());
        return errore(500, "Errore interno dell'host", "ERRORE_INTERNO");
    }
    return r;
}

RispostaHttp Servitore::ServiComando(RichiestaHttp& richiesta) {
    try {
        if (EseguiComando(richiesta.corpo, configurazione_, *magazzino_) == EsitoComando::Eseguito) {
            RispostaHttp r;
            r.stato = 204;
            r.esito = Parola(configurazione_.comandi.at(richiesta.corpo));
            return r;
        }
        return Testo(403, "Comando non consentito su questo host", "NON_CONSENTITO");
    } catch (const ErroreMagazzino& e) {
        Scrivi(std::string("errore dell'archivio: ") + e.what());
        const RifiutoArchivio f = Rifiuto(e);
        return Testo(f.stato, f.motivo, f.esito);
    } catch (const std::exception& e) {
        Scrivi(std::string("errore interno: ") + e.what());
        return Testo(500, "Errore interno dell'host", "ERRORE_INTERNO");
    }
}

RispostaHttp Servitore::ServiFile(RichiestaHttp& richiesta) {
    if (!richiesta.HaParametro("percorso")) return Testo(400, "Manca il parametro percorso");
    FileServito f = ApriFileServito(richiesta.Parametro("percorso"), configurazione_.cartellaEsportazioni);
    if (f.stato != 200) return Testo(f.stato, f.motivo, std::to_string(f.stato));
    RispostaHttp r;
    r.tipo = "application/octet-stream";
    r.file = FileRisposta(f.fd, f.dimensione);
    r.esito = "OK";
    return r;
}

void Servitore::RigaRegistro(const RichiestaHttp& richiesta, const RispostaHttp& risposta, double millisecondi) {
    char durata[32];
    std::snprintf(durata, sizeof durata, "%.3f ms", millisecondi);
    // The route only, never the query string (it holds a path) nor the program's values.
    const std::string& p = richiesta.percorso;
    std::string rotta = p.rfind("/pandex/v1/programmi/", 0) == 0 ? "/pandex/v1/programmi"
                        : p == "/pandex/v1/comandi" || p == "/pandex/v1/file" || p == "/pandex/v1/stato" ? p
                                                                                                         : "(altro)";
    std::string programma = risposta.programma == "-" ? "-" : Parola(risposta.programma);
    std::string esito = risposta.esito == "-" && risposta.stato >= 400 ? "RIFIUTATA" : risposta.esito;
    Scrivi((richiesta.metodo.empty() ? std::string("-") : Parola(richiesta.metodo)) + " " + rotta + " " + programma +
           " " + risposta.tipoMessaggio + " " + std::to_string(risposta.stato) + " " + esito + " " + durata);
}

int Servitore::Avvia() {
    std::signal(SIGPIPE, SIG_IGN);  // a client that goes away must not end the host
    std::string indirizzo = configurazione_.indirizzo;
    if (indirizzo.size() > 2 && indirizzo.front() == '[' && indirizzo.back() == ']') {
        indirizzo = indirizzo.substr(1, indirizzo.size() - 2);
    }
    if (!IndirizzoLocale(configurazione_.indirizzo) && !configurazione_.Tls()) {
        Scrivi("ATTENZIONE: in ascolto su " + indirizzo +
               " senza TLS: il token e i dati delle richieste passano in chiaro sulla rete; su una rete usare"
               " --certificato e --chiave");
    }
    OpzioniTrasporto o;
    o.indirizzo = indirizzo;
    o.porta = configurazione_.porta;
    o.certificato = configurazione_.fileCertificato;
    o.chiave = configurazione_.fileChiave;
    o.threadLavoro = configurazione_.thread;
    o.threadRete = ThreadRete;
    o.testa.byte = configurazione_.dimensioneMassimaIntestazioni;
    o.testa.righe = configurazione_.righeMassimeIntestazioni;
    o.corpoMassimo = configurazione_.dimensioneMassimaRichiesta;
    o.memoriaCorpi = configurazione_.memoriaCorpiRichieste;
    o.timeoutRichiesta = configurazione_.timeoutRichiesta;
    o.timeoutInattivita = configurazione_.timeoutInattivita;
    o.connessioniPerIndirizzo = configurazione_.connessioniPerIndirizzo;
    o.connessioniMassime = configurazione_.connessioniMassime;
    GestoriTrasporto g;
    g.controlla = [this](const RichiestaHttp& r) { return Autorizza(r); };
    g.subito = [this](RichiestaHttp& r) { return GestisciSubito(r); };
    g.gestisci = [this](RichiestaHttp& r) { return Gestisci(r); };
    g.registra = [this](const RichiestaHttp& r, const RispostaHttp& risposta, GestoriTrasporto::Durata d) {
        RigaRegistro(r, risposta, std::chrono::duration<double, std::milli>(d).count());
    };
    trasporto_ = std::make_unique<Trasporto>(std::move(o), std::move(g));
    porta_ = trasporto_->Avvia();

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
        if (ec)
            throw ErroreConfigurazione("Impossibile scrivere il file della porta " +
                                       configurazione_.filePorta.string());
    }
    Scrivi("in ascolto su " + indirizzo + " porta " + std::to_string(porta_) + (configurazione_.Tls() ? " (TLS)" : "") +
           (configurazione_.token.empty() ? "" : " con token") + ", archivio " + magazzino_->Descrizione());
    return porta_;
}

void Servitore::Attendi() {
    if (trasporto_) trasporto_->Attendi();
}

void Servitore::Ferma() {
    if (trasporto_) trasporto_->Ferma();
}

}  // namespace pandexd
