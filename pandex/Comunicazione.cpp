#include "pandex/Comunicazione.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <random>
#include <system_error>

#include <util/Utf8.h>

#include "ClientHttp.h"
#include "LettoreEventi.h"
#include "LimitiRisposta.h"
#include "Percorsi.h"
#include "Risposta.h"

namespace pandex {

namespace {

std::string MessaggioErrno(int numero) { return std::error_code(numero, std::system_category()).message(); }

bool NomeProgValido(const std::string& nome) {
    if (nome.empty() || nome.size() > 16) return false;
    return std::all_of(nome.begin(), nome.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// Offset of the first byte that is not well-formed UTF-8 (no overlong forms, no surrogates),
// or npos. With `soloXml`, also the characters an XML 1.0 document may not hold (controls
// other than tab, CR, LF; U+FFFE, U+FFFF).
std::size_t PrimoByteNonValido(const std::string& testo, bool soloXml = true) {
    return zefa::utf8::PrimoNonValido(testo, soloXml);
}

std::string DescriviErroreXml(pugi::xml_parse_status stato) {
    switch (stato) {
        case pugi::status_out_of_memory: return "memoria insufficiente per leggerla";
        case pugi::status_unrecognized_tag: return "marcatore non riconosciuto";
        case pugi::status_bad_pi: return "istruzione di elaborazione malformata";
        case pugi::status_bad_comment: return "commento malformato";
        case pugi::status_bad_cdata: return "sezione CDATA malformata";
        case pugi::status_bad_doctype: return "dichiarazione DOCTYPE malformata";
        case pugi::status_bad_pcdata: return "testo malformato";
        case pugi::status_bad_start_element: return "marcatore di apertura malformato";
        case pugi::status_bad_attribute: return "attributo malformato";
        case pugi::status_bad_end_element: return "marcatore di chiusura malformato";
        case pugi::status_end_element_mismatch: return "marcatore di chiusura mancante o non corrispondente";
        case pugi::status_append_invalid_root: return "radice non valida";
        case pugi::status_no_document_element: return "nessun elemento radice";
        default: return "XML non ben formato";
    }
}

// The host's own text of a refusal, made safe for a one-line message.
std::string TestoHost(const std::string& corpo) {
    std::string testo;
    for (char c : corpo.substr(0, 200)) testo += (static_cast<unsigned char>(c) < 0x20) ? ' ' : c;
    while (!testo.empty() && testo.back() == ' ') testo.pop_back();
    if (PrimoByteNonValido(testo) != std::string::npos) return {};  // not text, or cut mid-character
    return testo.empty() ? std::string() : ": " + testo;
}

[[noreturn]] void ErroreHttp(int stato, const std::string& corpo, const std::string& dove, const std::string& cosa) {
    std::string testo;
    std::string motivo;  // without the host's text: one short line
    switch (stato) {
        case 400:
            testo = "Richiesta rifiutata dall'host come non valida";
            motivo = "richiesta rifiutata come non valida";
            break;
        case 401:
            testo = "Accesso all'host non autorizzato (token mancante o errato)";
            motivo = "accesso non autorizzato (token mancante o errato)";
            break;
        case 403:
            testo = "Operazione non consentita dall'host";
            motivo = "operazione non consentita";
            break;
        case 404:
            testo = cosa + " non trovato sull'host";
            motivo = cosa + " non trovato";
            break;
        default:
            testo = "L'host ha risposto con un errore";
            motivo = "errore HTTP " + std::to_string(stato);
            break;
    }
    throw ErrorePandex(errori::RispostaHttp,
                       testo + " (HTTP " + std::to_string(stato) + ", " + dove + ")" + TestoHost(corpo),
                       "Host " + dove + ": " + motivo, stato);
}

[[noreturn]] void RispostaNonValida(const std::string& motivo, const std::string& dove) {
    throw ErrorePandex(errori::RispostaNonValida, "Risposta dell'host non valida: " + motivo + " (" + dove + ")");
}

std::string Minuscolo(std::string testo) {
    std::transform(testo.begin(), testo.end(), testo.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return testo;
}

// Only an XML media type in UTF-8 is a reply; an absent type is taken as XML and checked as such.
void VerificaTipo(const std::string& tipo, const std::string& dove) {
    if (tipo.empty()) return;
    std::string media = Minuscolo(tipo.substr(0, tipo.find(';')));
    media.erase(std::remove_if(media.begin(), media.end(), [](char c) { return c == ' ' || c == '\t'; }), media.end());
    if (media != "application/xml" && media != "text/xml")
        RispostaNonValida("tipo di contenuto inatteso \"" + tipo + "\"", dove);
    const std::string parametri = Minuscolo(tipo);
    auto pos = parametri.find("charset=");
    if (pos != std::string::npos) {
        std::string charset = parametri.substr(pos + 8);
        charset = charset.substr(0, charset.find(';'));
        charset.erase(std::remove_if(charset.begin(), charset.end(), [](char c) { return c == ' ' || c == '"'; }),
                      charset.end());
        if (charset != "utf-8" && charset != "utf8")
            RispostaNonValida("codifica \"" + charset + "\" invece di UTF-8", dove);
    }
}

void VerificaTesto(const std::string& testo, const std::string& cosa) {
    if (PrimoByteNonValido(testo) != std::string::npos)
        throw ErrorePandex(errori::ArgomentoNonValido, cosa + " contiene caratteri non validi o testo non UTF-8");
}

// Removes a file on every path out of a scope unless told to keep it.
class FileTemporaneo {
public:
    FileTemporaneo(std::string percorso, int fd) : percorso_(std::move(percorso)), fd_(fd) {}
    ~FileTemporaneo() {
        if (fd_ >= 0) ::close(fd_);
        if (!percorso_.empty()) ::unlink(percorso_.c_str());
    }
    FileTemporaneo(const FileTemporaneo&) = delete;
    FileTemporaneo& operator=(const FileTemporaneo&) = delete;
    int Fd() const { return fd_; }
    const std::string& Percorso() const { return percorso_; }
    int Chiudi() {
        int esito = ::close(fd_);
        fd_ = -1;
        return esito;
    }
    void Conserva() { percorso_.clear(); }

private:
    std::string percorso_;
    int fd_;
};

// The bytes of a file on their way to it: gathered into writes of a megabyte (the transfer
// hands over a few kilobytes at a time), and started on their way to the disk every few
// megabytes while the rest is still arriving, so that the flush before the rename finds
// little left to do (only a hint: a failure shows at that flush).
class ScritturaFile {
public:
    explicit ScritturaFile(int fd) : fd_(fd) {}

    // False on a failed write, with its errno kept.
    bool Aggiungi(const char* dati, std::size_t n) {
        if (attesa_.size() + n > Blocco && !Svuota()) return false;
        if (n >= Blocco) return Scrivi(dati, n);
        if (attesa_.capacity() == 0) attesa_.reserve(Blocco);
        attesa_.append(dati, n);
        return true;
    }
    // Writes what is still gathered; false as Aggiungi.
    bool Svuota() {
        const bool riuscita = Scrivi(attesa_.data(), attesa_.size());
        attesa_.clear();
        return riuscita;
    }
    int Errno() const { return errno_; }

private:
    static constexpr std::size_t Blocco = 1 << 20;
    static constexpr off_t Passo = 8 << 20;

    bool Scrivi(const char* dati, std::size_t n) {
        while (n > 0) {
            const ssize_t scritti = ::write(fd_, dati, n);
            if (scritti < 0) {
                if (errno == EINTR) continue;
                errno_ = errno;
                return false;
            }
            dati += scritti;
            n -= static_cast<std::size_t>(scritti);
            scritti_ += static_cast<off_t>(scritti);
        }
        if (scritti_ - inviati_ >= Passo) {
            ::sync_file_range(fd_, inviati_, scritti_ - inviati_, SYNC_FILE_RANGE_WRITE);
            inviati_ = scritti_;
        }
        return true;
    }

    int fd_;
    std::string attesa_;
    int errno_ = 0;
    off_t scritti_ = 0;
    off_t inviati_ = 0;
};

FileTemporaneo CreaTemporaneo(const std::filesystem::path& destinazione) {
    std::filesystem::path cartella = destinazione.parent_path();
    if (cartella.empty()) cartella = ".";
    std::random_device casuale;
    std::uniform_int_distribution<unsigned> cifra(0, 35);
    const char* alfabeto = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int tentativo = 0; tentativo < 100; ++tentativo) {
        std::string suffisso;
        for (int k = 0; k < 8; ++k) suffisso += alfabeto[cifra(casuale)];
        std::string nome(1, '.');
        nome += destinazione.filename().string();
        nome += ".pandex-";
        nome += suffisso;
        std::string percorso = (cartella / nome).string();
        // The user's alone, whatever the umask: a host's files (a company's books) are nobody
        // else's to read. The rename keeps the mode.
        int fd = ::open(percorso.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) return FileTemporaneo(percorso, fd);
        if (errno != EEXIST)
            throw ErrorePandex(errori::FileLocale, "Impossibile scrivere nella cartella " + cartella.string() + " (" +
                                                       MessaggioErrno(errno) + ")");
    }
    throw ErrorePandex(errori::FileLocale, "Impossibile creare un file temporaneo in " + cartella.string());
}

}  // namespace

void LeggiRisposta(std::string& corpo, const std::string& tipo, std::uint64_t nodiMassimi, const std::string& dove,
                   XMLParser& parser) {
    VerificaTipo(tipo, dove);
    if (auto pos = PrimoByteNonValido(corpo); pos != std::string::npos)
        RispostaNonValida("testo non UTF-8 o carattere non ammesso alla posizione " + std::to_string(pos), dove);

    // A node costs the parser many times the bytes that make it (<a/>: 4 bytes, 64 parsed):
    // counted first, so that the parsed reply stays within a known budget.
    if (ContaNodiXml(corpo, nodiMassimi) > nodiMassimi)
        RispostaNonValida("più di " + std::to_string(nodiMassimi) + " nodi XML (nodi_massimi)", dove);

    // A reply class that reads events gets a plain document without the parsed tree, whose
    // nodes cost many times the bytes: it keeps what it reads aside until the whole document
    // has been read. The body goes before that is made the reply, so that both are never held
    // at their largest together.
    if (auto* eventi = dynamic_cast<XMLEventi*>(&parser)) {
        bool letto = false;
        try {
            eventi->IniziaEventi(corpo.size());
            letto = LeggiAEventi(corpo, *eventi);
        } catch (...) {
            eventi->AnnullaEventi();
            throw;
        }
        if (letto) {
            std::string().swap(corpo);
            eventi->ConfermaEventi();
            return;
        }
        eventi->AnnullaEventi();
    }

    // The whole document is parsed before the reply object sees any of it, so that a broken
    // reply never leaves it half filled. It is parsed where it arrived, never copied.
    pugi::xml_document documento;
    const pugi::xml_parse_result esito =
        documento.load_buffer_inplace(corpo.data(), corpo.size(), OpzioniXml, pugi::encoding_utf8);
    if (!esito)
        RispostaNonValida(DescriviErroreXml(esito.status) + " alla posizione " + std::to_string(esito.offset), dove);
    int elementi = 0;
    for (pugi::xml_node figlio = documento.first_child(); figlio; figlio = figlio.next_sibling()) {
        if (figlio.type() == pugi::node_element) ++elementi;
        if (figlio.type() == pugi::node_pcdata || figlio.type() == pugi::node_cdata)
            RispostaNonValida("testo fuori dall'elemento radice", dove);
    }
    if (elementi != 1) RispostaNonValida(elementi == 0 ? "nessun elemento radice" : "più di un elemento radice", dove);
    parser.Parse(Nodo(documento.document_element()));
}

Comunicazione::Comunicazione(Configurazione configurazione) : configurazione_(std::move(configurazione)) {}

Comunicazione::~Comunicazione() = default;

void Comunicazione::VerificaConfigurazione() const {
    if (erroreConfigurazione_) std::rethrow_exception(erroreConfigurazione_);
}

ClientHttp& Comunicazione::Client(const std::string& hostIP) {
    VerificaConfigurazione();
    for (auto& client : client_)
        if (client->HostIP() == hostIP) return *client;
    client_.push_back(std::make_unique<ClientHttp>(hostIP, configurazione_));
    client_.back()->ImpostaInterruzione(interrompi_);
    return *client_.back();
}

void Comunicazione::InviaRichiesta(const std::string& hostIP, const std::string& nomeProg,
                                   const std::vector<std::string>& parametri, XMLParser& parser) {
    InviaRichiesta(hostIP, nomeProg, parametri, OpzioniRichiesta{}, parser);
}

void Comunicazione::InviaRichiesta(const std::string& hostIP, const std::string& nomeProg,
                                   const std::vector<std::string>& parametri, const OpzioniRichiesta& opzioni,
                                   XMLParser& parser) {
    VerificaConfigurazione();
    if (!NomeProgValido(nomeProg))
        throw ErrorePandex(errori::ArgomentoNonValido,
                           "Nome del programma host non valido: \"" + nomeProg + "\" (da 1 a 16 caratteri A-Z, 0-9)");
    // Any character can travel in a JSON string; only malformed UTF-8 cannot.
    for (std::size_t i = 0; i < parametri.size(); ++i)
        if (PrimoByteNonValido(parametri[i], false) != std::string::npos)
            throw ErrorePandex(errori::ArgomentoNonValido,
                               "Il parametro " + std::to_string(i) + " della richiesta non è testo UTF-8 valido");
    nlohmann::json json{{"parametri", parametri}};
    for (const auto& [nome, valore] : opzioni.membri) {
        if (nome == "parametri" || PrimoByteNonValido(nome, false) != std::string::npos ||
            PrimoByteNonValido(valore, false) != std::string::npos)
            throw ErrorePandex(errori::ArgomentoNonValido,
                               "Un membro aggiuntivo della richiesta non è valido (nome riservato o testo non UTF-8)");
        json[nome] = valore;
    }
    const std::string corpo = json.dump();

    ClientHttp& client = Client(hostIP);
    const std::string dove = client.Indirizzo().Testo();
    auto risposta = client.Invia("POST", "/pandex/v1/programmi/" + nomeProg, corpo, "application/json", 0,
                                 opzioni.dimensioneMassima);
    if (risposta.stato != 200) ErroreHttp(risposta.stato, risposta.corpo, dove, "Programma " + nomeProg);
    LeggiRisposta(risposta.corpo, risposta.tipo, configurazione_.nodiMassimi, dove, parser);
}

void Comunicazione::EseguiComando(const std::string& hostIP, const std::string& comando) {
    VerificaConfigurazione();
    VerificaTesto(comando, "Il comando");
    ClientHttp& client = Client(hostIP);
    // Callers run a command before the user can work and ignore its failure: it has a deadline
    // of its own, usually much shorter than a reply's.
    auto risposta = client.Invia("POST", "/pandex/v1/comandi", comando, "text/plain; charset=utf-8",
                                 configurazione_.timeoutComando);
    if (risposta.stato != 204) {
        if (risposta.stato >= 200 && risposta.stato < 300)
            throw ErrorePandex(errori::RispostaHttp, "Risposta inattesa dell'host al comando (HTTP " +
                                                         std::to_string(risposta.stato) + ", " +
                                                         client.Indirizzo().Testo() + ")");
        ErroreHttp(risposta.stato, risposta.corpo, client.Indirizzo().Testo(), "Comando");
    }
}

void Comunicazione::ImpostaInterruzione(std::function<bool()> interrompi) {
    interrompi_ = std::move(interrompi);
    for (auto& client : client_) client->ImpostaInterruzione(interrompi_);
}

std::string Comunicazione::RiceviFile(const std::string& hostIP, const std::string& percorsoHost,
                                      const std::string& percorsoLocale) {
    return RiceviFile(hostIP, percorsoHost, percorsoLocale, OpzioniFile{});
}

std::string Comunicazione::RiceviFile(const std::string& hostIP, const std::string& percorsoHost,
                                      const std::string& percorsoLocale, const OpzioniFile& opzioni) {
    VerificaConfigurazione();
    if (percorsoLocale.empty()) throw ErrorePandex(errori::ArgomentoNonValido, "Percorso locale del file mancante");
    const std::filesystem::path destinazione(percorsoLocale);
    std::error_code ec;
    if (std::filesystem::is_directory(destinazione, ec))
        throw ErrorePandex(errori::FileLocale, "Il percorso locale è una cartella: " + percorsoLocale);
    // The caller relies on the file existing afterwards: an old copy left in place after a
    // failure would be taken for the new one.
    auto rimuoviVecchio = [&] {
        std::error_code ignora;
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(destinazione, ignora)))
            std::filesystem::remove(destinazione, ignora);
    };
    try {
        if (percorsoHost.empty())
            throw ErrorePandex(errori::ArgomentoNonValido, "Percorso del file sull'host mancante");
        VerificaTesto(percorsoHost, "Il percorso del file sull'host");
        ClientHttp& client = Client(hostIP);
        const std::string dove = client.Indirizzo().Testo();

        FileTemporaneo temporaneo = CreaTemporaneo(destinazione);
        std::exception_ptr erroreScrittura;
        ScritturaFile scrittura(temporaneo.Fd());
        const auto erroreFile = [&] {
            return ErrorePandex(errori::FileLocale, "Impossibile scrivere il file " + percorsoLocale + " (" +
                                                        MessaggioErrno(scrittura.Errno()) + ")");
        };
        ClientHttp::Destinazione scrivi = [&](const char* dati, std::size_t n) {
            if (opzioni.dati) {
                try {
                    opzioni.dati(dati, n);
                } catch (...) {
                    erroreScrittura = std::current_exception();
                    return false;
                }
            }
            if (scrittura.Aggiungi(dati, n)) return true;
            erroreScrittura = std::make_exception_ptr(erroreFile());
            return false;
        };
        auto risposta = client.Scarica("/pandex/v1/file?percorso=" + CodificaPercorso(percorsoHost), scrivi,
                                       erroreScrittura, opzioni.dimensioneMassima);
        if (risposta.stato != 200) ErroreHttp(risposta.stato, risposta.corpo, dove, "File " + percorsoHost);
        if (risposta.lunghezzaDichiarata < 0)
            RispostaNonValida("file inviato senza lunghezza dichiarata, impossibile verificarne la completezza", dove);
        if (risposta.ricevuti != static_cast<std::uint64_t>(risposta.lunghezzaDichiarata))
            RispostaNonValida("file incompleto (" + std::to_string(risposta.ricevuti) + " byte su " +
                                  std::to_string(risposta.lunghezzaDichiarata) + ")",
                              dove);
        if (!scrittura.Svuota()) throw erroreFile();
        if (::fsync(temporaneo.Fd()) != 0 || temporaneo.Chiudi() != 0)
            throw ErrorePandex(errori::FileLocale,
                               "Impossibile scrivere il file " + percorsoLocale + " (" + MessaggioErrno(errno) + ")");
        if (::rename(temporaneo.Percorso().c_str(), percorsoLocale.c_str()) != 0)
            throw ErrorePandex(errori::FileLocale,
                               "Impossibile creare il file " + percorsoLocale + " (" + MessaggioErrno(errno) + ")");
        temporaneo.Conserva();
        // Makes the rename itself durable; a failure here loses nothing already written.
        std::filesystem::path cartella = destinazione.parent_path();
        int fdCartella = ::open(cartella.empty() ? "." : cartella.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fdCartella >= 0) {
            ::fsync(fdCartella);
            ::close(fdCartella);
        }
    } catch (...) {
        rimuoviVecchio();
        throw;
    }
    return "";
}

Ambiente::Ambiente(Configurazione configurazione) : configurazione_(std::move(configurazione)) {}

std::string Ambiente::CartellaLavoro() {
    if (erroreConfigurazione_) std::rethrow_exception(erroreConfigurazione_);
    std::string cartella = configurazione_.cartellaLavoro;
    if (cartella.empty()) {
        const char* dati = std::getenv("XDG_DATA_HOME");
        // XDG: a relative XDG_DATA_HOME is invalid and must be ignored.
        if (dati != nullptr && dati[0] == '/')
            cartella = std::string(dati) + "/pandex";
        else
            cartella = CartellaCasa() + "/.local/share/pandex";
    }
    while (cartella.size() > 1 && cartella.back() == '/') cartella.pop_back();
    std::error_code ec;
    std::filesystem::create_directories(cartella, ec);
    if (ec || !std::filesystem::is_directory(cartella, ec))
        throw ErrorePandex(errori::FileLocale,
                           "Impossibile creare la cartella di lavoro " + cartella +
                               (ec ? " (" + ec.message() + ")" : std::string(": esiste ma non è una cartella")));
    return cartella;
}

namespace {

struct Globali {
    std::unique_ptr<Comunicazione> comunicazione;
    std::unique_ptr<Ambiente> ambiente;
};

Globali& GlobaliDelThread() {
    thread_local Globali globali;
    return globali;
}

// Loading never throws here: the error is kept and raised by every operation instead, so that
// the instance exists as the callers expect.
Configurazione CaricaOErrore(std::exception_ptr& errore) {
    try {
        return Configurazione::Carica();
    } catch (...) {
        errore = std::current_exception();
        return Configurazione{};
    }
}

}  // namespace

Comunicazione& ComunicazioneGlobale() {
    auto& g = GlobaliDelThread();
    if (!g.comunicazione) {
        std::exception_ptr errore;
        Configurazione c = CaricaOErrore(errore);
        g.comunicazione = std::make_unique<Comunicazione>(std::move(c));
        g.comunicazione->erroreConfigurazione_ = errore;
    }
    return *g.comunicazione;
}

Ambiente& AmbienteGlobale() {
    auto& g = GlobaliDelThread();
    if (!g.ambiente) {
        std::exception_ptr errore;
        Configurazione c = CaricaOErrore(errore);
        g.ambiente = std::make_unique<Ambiente>(std::move(c));
        g.ambiente->erroreConfigurazione_ = errore;
    }
    return *g.ambiente;
}

void AzzeraGlobali() {
    auto& g = GlobaliDelThread();
    g.comunicazione.reset();
    g.ambiente.reset();
}

}  // namespace pandex
