#include "loader/LettoreFile.h"

#include <expat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>

#include "loader/Errore.h"

namespace caricatoredb2 {

namespace {

constexpr std::size_t DimensioneBlocco = 1 << 16;
// No field of the host is near this; a larger one is a damaged file, not data.
constexpr std::size_t LunghezzaMassimaValore = 1 << 20;

class Lettore {
public:
    Lettore(const std::filesystem::path& percorso, const DefinizioneFile& definizione,
            const std::function<void(const Riga&)>& perRiga)
        : percorso_(percorso), def_(definizione), perRiga_(perRiga), parser_(XML_ParserCreate("UTF-8")) {
        if (!parser_) throw std::bad_alloc();
        riga_.valori.resize(def_.campi.size());
        riga_.interi.resize(def_.campi.size());
        presenti_.resize(def_.campi.size());
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &Lettore::Inizio, &Lettore::Fine);
        XML_SetCharacterDataHandler(parser_, &Lettore::Testo);
        // The format has no DTD: refusing one also refuses every entity it could declare.
        XML_SetStartDoctypeDeclHandler(parser_, &Lettore::Doctype);
    }
    ~Lettore() { XML_ParserFree(parser_); }
    Lettore(const Lettore&) = delete;
    Lettore& operator=(const Lettore&) = delete;

    EsitoLettura Leggi() {
        const int fd = ::open(percorso_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            const int numero = errno;
            throw ErroreCaricamento("Impossibile aprire il file " + Nome() + ": " + std::strerror(numero));
        }
        struct Chiudi {
            int fd;
            ~Chiudi() { ::close(fd); }
        } chiudi{fd};
        for (;;) {
            void* blocco = XML_GetBuffer(parser_, DimensioneBlocco);
            if (!blocco) throw std::bad_alloc();
            ssize_t letti;
            do {
                letti = ::read(fd, blocco, DimensioneBlocco);
            } while (letti < 0 && errno == EINTR);
            if (letti < 0) {
                const int numero = errno;
                throw ErroreCaricamento("Errore di lettura del file " + Nome() + ": " + std::strerror(numero));
            }
            const bool ultimo = letti == 0;
            if (XML_ParseBuffer(parser_, static_cast<int>(letti), ultimo) != XML_STATUS_OK) Fallito();
            if (ultimo) break;
        }
        if (!radiceVista_) throw ErroreCaricamento("Il file " + Nome() + " non contiene dati");
        return {intestazione_, righe_};
    }

private:
    std::string Nome() const { return percorso_.filename().string(); }
    std::string Dove() const {
        return "il file " + Nome() + ", riga " + std::to_string(XML_GetCurrentLineNumber(parser_));
    }

    [[noreturn]] void Fallito() {
        if (!errore_.empty()) throw ErroreCaricamento(errore_);
        const XML_Error codice = XML_GetErrorCode(parser_);
        const std::string dove = " (riga " + std::to_string(XML_GetCurrentLineNumber(parser_)) + ", colonna " +
                                 std::to_string(XML_GetCurrentColumnNumber(parser_)) + ")";
        if (codice == XML_ERROR_NO_ELEMENTS || codice == XML_ERROR_UNCLOSED_TOKEN ||
            codice == XML_ERROR_UNCLOSED_CDATA_SECTION || codice == XML_ERROR_PARTIAL_CHAR)
            throw ErroreCaricamento("Il file " + Nome() + " è troncato o incompleto" + dove);
        if (codice == XML_ERROR_BAD_CHAR_REF || codice == XML_ERROR_INVALID_TOKEN)
            throw ErroreCaricamento("Il file " + Nome() + " contiene caratteri non validi" + dove);
        throw ErroreCaricamento("Il file " + Nome() + " non è un XML ben formato" + dove + ": " +
                                XML_ErrorString(codice));
    }

    void Ferma(std::string testo) {
        if (errore_.empty()) errore_ = std::move(testo);
        XML_StopParser(parser_, XML_FALSE);
    }

    static void XMLCALL Doctype(void* dati, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        auto* l = static_cast<Lettore*>(dati);
        l->Ferma("Il file " + l->Nome() + " contiene una dichiarazione DOCTYPE, che il formato non ammette");
    }

    static void XMLCALL Inizio(void* dati, const XML_Char* nome, const XML_Char** attributi) {
        static_cast<Lettore*>(dati)->Apri(nome, attributi);
    }
    static void XMLCALL Fine(void* dati, const XML_Char*) { static_cast<Lettore*>(dati)->Chiudi(); }
    static void XMLCALL Testo(void* dati, const XML_Char* s, int n) {
        auto* l = static_cast<Lettore*>(dati);
        if (l->campo_ < 0 || l->profondita_ != 3) return;
        auto& v = l->riga_.valori[static_cast<std::size_t>(l->campo_)];
        if (v.size() + static_cast<std::size_t>(n) > LunghezzaMassimaValore) {
            l->Ferma("Valore troppo lungo nel" + l->Dove().substr(2));
            return;
        }
        v.append(s, static_cast<std::size_t>(n));
    }

    void Apri(const char* nome, const char** attributi) {
        ++profondita_;
        if (profondita_ == 1) {
            if (def_.radice != nome) {
                Ferma("Il file " + Nome() + " non è un file " + std::string(def_.radice) + " (elemento radice " + nome +
                      ")");
                return;
            }
            radiceVista_ = true;
            for (int i = 0; attributi[i]; i += 2) {
                const std::string_view a = attributi[i];
                if (a == "versione")
                    intestazione_.versione = attributi[i + 1];
                else if (a == "azienda")
                    intestazione_.azienda = attributi[i + 1];
                else if (a == "istante")
                    intestazione_.istante = attributi[i + 1];
            }
            if (intestazione_.versione != "1") {
                Ferma("Il file " + Nome() + " è nella versione di formato \"" + intestazione_.versione +
                      "\", che questo caricatore non conosce (attesa la versione 1)");
            } else if (intestazione_.azienda.empty() || intestazione_.istante.empty()) {
                Ferma("Il file " + Nome() + " non indica l'azienda o l'istante dell'esportazione");
            }
        } else if (profondita_ == 2) {
            inRiga_ = def_.riga == nome;
            if (inRiga_) {
                atteso_ = 0;
                for (auto& v : riga_.valori) v.clear();
                std::fill(presenti_.begin(), presenti_.end(), false);
            }
        } else if (profondita_ == 3 && inRiga_) {
            campo_ = -1;
            // Fields come in the definition's order: the expected one is tried first.
            const std::size_t n = def_.campi.size();
            for (std::size_t k = 0; k < n; ++k) {
                const std::size_t i = (atteso_ + k) % n;
                if (def_.campi[i].nome == nome) {
                    campo_ = static_cast<int>(i);
                    atteso_ = i + 1;
                    // A repeated field: the last one counts, as for any reader by name.
                    riga_.valori[i].clear();
                    presenti_[i] = true;
                    break;
                }
            }
        } else if (profondita_ == 4) {
            // Elements inside a field are not part of its value.
        }
    }

    void Chiudi() {
        if (profondita_ == 3) campo_ = -1;
        if (profondita_ == 2 && inRiga_) {
            ChiudiRiga();
            inRiga_ = false;
        }
        --profondita_;
    }

    void ChiudiRiga() {
        for (std::size_t i = 0; i < def_.campi.size(); ++i) {
            const auto& campo = def_.campi[i];
            if (!presenti_[i]) {
                Ferma("Manca il campo " + std::string(campo.nome) + " nel" + Dove().substr(2));
                return;
            }
            if (campo.tipo == TipoCampo::Intero) {
                const auto& v = riga_.valori[i];
                std::int64_t n = 0;
                const auto [fine, esito] = std::from_chars(v.data(), v.data() + v.size(), n);
                if (v.empty() || esito != std::errc() || fine != v.data() + v.size()) {
                    Ferma("Il campo " + std::string(campo.nome) + " non è un numero intero (\"" + v.substr(0, 40) +
                          "\") nel" + Dove().substr(2));
                    return;
                }
                riga_.interi[i] = n;
            }
        }
        if (indiceAzienda_ >= 0 && riga_.valori[static_cast<std::size_t>(indiceAzienda_)] != intestazione_.azienda) {
            Ferma("Una riga di un'altra azienda nel" + Dove().substr(2));
            return;
        }
        ++righe_;
        try {
            perRiga_(riga_);
        } catch (const std::exception& e) {
            // Carried out of expat by hand: an exception must not cross its C frames.
            Ferma(e.what());
            eccezione_ = std::current_exception();
        }
    }

public:
    std::exception_ptr eccezione_;

private:
    std::filesystem::path percorso_;
    const DefinizioneFile& def_;
    const std::function<void(const Riga&)>& perRiga_;
    XML_Parser parser_;
    int indiceAzienda_ = def_.IndiceAzienda();
    Intestazione intestazione_;
    Riga riga_;
    std::vector<bool> presenti_;
    int profondita_ = 0;
    bool inRiga_ = false;
    bool radiceVista_ = false;
    int campo_ = -1;
    std::size_t atteso_ = 0;
    long long righe_ = 0;
    std::string errore_;
};

}  // namespace

EsitoLettura LeggiFile(const std::filesystem::path& percorso, const DefinizioneFile& definizione,
                       const std::function<void(const Riga&)>& perRiga) {
    Lettore lettore(percorso, definizione, perRiga);
    try {
        return lettore.Leggi();
    } catch (const ErroreCaricamento&) {
        // The caller's own error (a database failure) keeps its type and text.
        if (lettore.eccezione_) std::rethrow_exception(lettore.eccezione_);
        throw;
    }
}

}  // namespace caricatoredb2
