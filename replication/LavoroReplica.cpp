#include "LavoroReplica.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>

#include <common/Marcatori.h>
#include <common/Sessione.h>
#include <hostmsg/File.h>
#include <hostmsg/Richiesta.h>
#include <replication/Caricatore.h>
#include <replication/Replica.h>
#include <hostmsg/XMLDB2CON.h>

#include "ImprontaProgressiva.h"
#include "Manifesto.h"

namespace zefa {

namespace {

namespace fs = std::filesystem;
using Orologio = std::chrono::steady_clock;

const std::vector<std::string> FileEsportazione = {
    "ContiContabili.xml",      "EventiContabili.xml",   "MovimentiContabili.xml",
    "TipiEventiContabili.xml", "EserciziContabili.xml",
};

// Far longer than any folder a host names; a longer one is not a path.
constexpr std::size_t LunghezzaMassimaCartellaHost = 1024;
// A folder's name and perhaps a reason: room for both many times over. A larger reply is
// refused as it arrives, before it is held or parsed.
constexpr std::uint64_t DimensioneMassimaRispostaDB2CON = 64 * 1024;

std::string Errno(int numero) { return std::error_code(numero, std::system_category()).message(); }

EsitoReplica Fallita(std::string messaggio) { return {{}, marcatori::Errore, std::move(messaggio)}; }

// The three lines of a failure of this part: why, the loader's command line (password
// masked), the work folder.
EsitoReplica FallitaCarica(const DatiReplica& dati, const std::string& perche, const std::string& ultimaRiga) {
    return Fallita(perche + "\r\n" + dati.rigaComandoMascherata + "\r\n" + ultimaRiga);
}

std::string Dimensione(std::uint64_t byte) {
    if (byte >= 1024 * 1024) return std::to_string(byte / (1024 * 1024)) + " MB";
    if (byte >= 1024) return std::to_string(byte / 1024) + " KB";
    return std::to_string(byte) + " byte";
}

// The work folder, one replication at a time: a second one (another window, another program)
// waits here until the first has loaded. Held on the folder itself, so nothing else is in it.
class BloccoCartella {
public:
    explicit BloccoCartella(const fs::path& cartella)
        : fd_(::open(cartella.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {}
    ~BloccoCartella() {
        if (fd_ >= 0) ::close(fd_);
    }
    BloccoCartella(const BloccoCartella&) = delete;
    BloccoCartella& operator=(const BloccoCartella&) = delete;

    // Nothing once held; otherwise why not ("" when the replication was stopped meanwhile).
    std::optional<std::string> Prendi(const ControlloReplica& controllo) {
        if (fd_ < 0) return "Impossibile aprire la cartella di lavoro (" + Errno(errno) + ")";
        bool detto = false;
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR)
                return "Impossibile riservare la cartella di lavoro (" + Errno(errno) + ")";
            if (controllo.Interrompere()) return std::string();
            if (!detto) controllo.Avanza("In attesa della fine di un'altra replica…");
            detto = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }

private:
    int fd_;
};

// The exports are the company's books: nobody but its user may enter the work folder, also
// when an older one was left open to others (the bits of others are taken away, the user's
// own left as they are). "" when it is so, otherwise why not.
std::string RendiPrivata(const fs::path& cartella) {
    const int fd = ::open(cartella.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Errno(errno);
    struct stat stato {};
    int esito = ::fstat(fd, &stato);
    if (esito == 0 && (stato.st_mode & 07077) != 0) esito = ::fchmod(fd, stato.st_mode & 0700);
    const int numero = errno;
    ::close(fd);
    return esito == 0 ? std::string() : Errno(numero);
}

// Every plain file of the folder goes ("*.*": with or without a dot); folders inside it stay.
// "" when all went, otherwise the first that could not.
std::string SvuotaCartella(const fs::path& cartella) {
    std::error_code ec;
    fs::directory_iterator it(cartella, ec), fine;
    for (; !ec && it != fine; it.increment(ec)) {
        std::error_code errore;
        const auto stato = it->symlink_status(errore);
        if (errore) return it->path().filename().string() + " (" + errore.message() + ")";
        if (!fs::is_regular_file(stato) && !fs::is_symlink(stato)) continue;
        if (!fs::remove(it->path(), errore) || errore)
            return it->path().filename().string() + " (" + (errore ? errore.message() : "non rimosso") + ")";
    }
    if (ec) return "elenco dei file non leggibile (" + ec.message() + ")";
    return {};
}

// What the host's manifest says; not presente when the host has none and that is allowed.
struct ManifestoRicevuto {
    bool presente = false;
    Manifesto voci;
    std::string errore;  // the box's first line when it cannot be used
};

ManifestoRicevuto RiceviManifesto(const DatiReplica& dati, const std::string& cartellaHost, const fs::path& cartella) {
    ManifestoRicevuto ricevuto;
    const fs::path locale = cartella / NomeManifesto;
    pandex::OpzioniFile opzioni;
    opzioni.dimensioneMassima = DimensioneMassimaManifesto;
    const EsitoRicezione esito =
        RiceviFileDa(dati.hostIP, cartellaHost + "/" + NomeManifesto, locale.string(), opzioni);
    if (!esito.riuscita) {
        if (esito.assente && !dati.impostazioni.manifestoObbligatorio) return ricevuto;
        ricevuto.errore = "Manifesto dell'esportazione non ricevuto: " + esito.motivo;
        return ricevuto;
    }
    std::ifstream file(locale, std::ios::binary);
    std::string testo(DimensioneMassimaManifesto + 1, '\0');
    file.read(testo.data(), static_cast<std::streamsize>(testo.size()));
    testo.resize(static_cast<std::size_t>(file.gcount()));
    ricevuto.presente = true;
    LeggiManifesto(testo, FileEsportazione, ricevuto.voci, ricevuto.errore);
    return ricevuto;
}

// "" when the sizes the manifest states fit the replication's cap, otherwise why not.
std::string OltreIlMassimo(const Manifesto& voci, std::uint64_t massimo) {
    if (massimo == 0) return {};
    std::uint64_t totale = 0;
    for (const auto& [nome, voce] : voci) {
        // Saturating: five sizes of twenty digits each must not wrap into a small sum.
        totale = voce.byte > UINT64_MAX - totale ? UINT64_MAX : totale + voce.byte;
    }
    if (totale <= massimo) return {};
    return "Esportazione troppo grande: il manifesto indica " + std::to_string(totale) + " byte, oltre il massimo di " +
           std::to_string(massimo) + " byte (dimensione_massima_replica)";
}

// A file refused after its download goes at once: what a host altered or cut short must not
// fill the work folder until the next replication. Returns perche, with why the file stayed
// when it could not be removed.
std::string Scarta(const fs::path& file, const std::string& perche) {
    std::error_code ec;
    fs::remove(file, ec);
    return ec ? perche + " (il file non si rimuove: " + ec.message() + ")" : perche;
}

// One export file into the work folder, held to the size the manifest states and hashed on
// the way, and with the files before it to the replication's cap (`scaricati`, the bytes of
// this replication so far); "" when it arrived and matches, otherwise why not.
std::string RiceviFileEsportazione(const DatiReplica& dati, const std::string& cartellaHost, const fs::path& cartella,
                                   const ManifestoRicevuto& manifesto, std::size_t indice, std::uint64_t& scaricati,
                                   const ControlloReplica& controllo) {
    const std::string& nome = FileEsportazione[indice];
    const std::string prefisso =
        "File " + std::to_string(indice + 1) + " di " + std::to_string(FileEsportazione.size()) + ": " + nome;
    controllo.Avanza(prefisso);
    const VoceManifesto* voce = manifesto.presente ? &manifesto.voci.at(nome) : nullptr;

    ImprontaProgressiva impronta;
    std::uint64_t ricevuti = 0;
    auto ultimo = Orologio::now();
    pandex::OpzioniFile opzioni;
    // A stated 0 bytes still caps the file: one byte more is enough to tell it differs.
    if (voce != nullptr) opzioni.dimensioneMassima = std::max<std::uint64_t>(voce->byte, 1);
    const std::uint64_t massimo = dati.impostazioni.dimensioneMassimaReplica;
    opzioni.dati = [&](const char* blocco, std::size_t n) {
        // Before the bytes are written: past the cap, not one of them reaches the disk.
        if (massimo != 0 && n > massimo - scaricati)
            throw std::runtime_error("esportazione oltre il massimo di " + std::to_string(massimo) +
                                     " byte (dimensione_massima_replica)");
        scaricati += n;
        if (voce != nullptr) impronta.Aggiungi(blocco, n);
        ricevuti += n;
        const auto adesso = Orologio::now();
        if (adesso - ultimo >= std::chrono::milliseconds(100)) {
            ultimo = adesso;
            controllo.Avanza(prefisso + ", " + Dimensione(ricevuti) +
                             (voce != nullptr ? " di " + Dimensione(voce->byte) : std::string()));
        }
    };
    const EsitoRicezione esito =
        RiceviFileDa(dati.hostIP, cartellaHost + "/" + nome, (cartella / nome).string(), opzioni);
    if (!esito.riuscita) return "File dell'esportazione non ricevuto: " + nome + ": " + esito.motivo;
    if (voce == nullptr) return {};
    if (ricevuti != voce->byte)
        return Scarta(cartella / nome, "File dell'esportazione incompleto: " + nome + " (" + std::to_string(ricevuti) +
                                           " byte su " + std::to_string(voce->byte) + ")");
    if (impronta.Esadecimale() != voce->impronta)
        return Scarta(cartella / nome, "File dell'esportazione alterato: " + nome);
    return {};
}

EsitoReplica Carica(const DatiReplica& dati, const fs::path& cartella, const ControlloReplica& controllo) {
    try {
        auto caricatore = CaricatoreDB2::Crea();
        caricatore->ImpostaAvanzamento([&controllo](const std::string& tabella, long long righe) {
            controllo.Avanza("Caricamento " + tabella + ": " + std::to_string(righe) + " righe");
        });
        caricatore->ImpostaAziendaAttesa(dati.azienda);
        caricatore->ImpostaAnnullamento([&controllo] { return controllo.Interrompere(); });
        return {{}, caricatore->CaricaFileXML(dati.rigaComando, cartella.string()), {}};
    } catch (const ErroreCaricatore& e) {
        if (controllo.Interrompere()) return Fallita(controllo.MotivoInterruzione());
        EsitoReplica esito = FallitaCarica(dati, e.what(), cartella.string());
        esito.nonAllineata = e.Codice() == CodiceCaricatore::NonAllineata;
        return esito;
    } catch (const std::exception& e) {
        if (controllo.Interrompere()) return Fallita(controllo.MotivoInterruzione());
        return FallitaCarica(dati, e.what(), cartella.string());
    }
}

// "yyyy-mm-ddThh:mm:ssZ" older than `giorni` days, or not of that form.
bool PiuVecchioDi(const std::string& istante, int giorni) {
    std::tm tm{};
    const char* fine = strptime(istante.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
    if (fine == nullptr || *fine != '\0') return true;
    const auto quando = std::chrono::system_clock::from_time_t(timegm(&tm));
    return std::chrono::system_clock::now() - quando >= std::chrono::hours(24) * giorni;
}

// What the request says of the replica: where it stands, and "completa:" before it when the
// last complete export is older than the settings allow. Not known (no loader, a database
// that does not answer) is no failure here: nothing is sent and the host exports everything.
std::string PosizionePerLaRichiesta(const DatiReplica& dati) {
    try {
        auto caricatore = CaricatoreDB2::Crea();
        const std::string posizione = caricatore->PosizioneReplica(dati.rigaComando, dati.azienda);
        const int giorni = dati.impostazioni.completaOgniGiorni;
        if (posizione.empty() || giorni == 0) return posizione;
        const bool scaduta = PiuVecchioDi(caricatore->UltimaCompleta(dati.rigaComando, dati.azienda), giorni);
        return (scaduta ? PrefissoCompleta : "") + posizione;
    } catch (const std::exception&) {
        return {};
    }
}

// A changes replication that ran out of time: the next one asks for a complete export, which
// loads faster than a change set too large for the time allowed. Best effort: a replica that
// cannot be reached now keeps its position.
void DimenticaDopoScadenza(const DatiReplica& dati, const std::string& posizione, const ControlloReplica& controllo) {
    if (!controllo.Scaduta() || controllo.Annullata() || posizione.empty() || posizione.starts_with(PrefissoCompleta))
        return;
    try {
        CaricatoreDB2::Crea()->DimenticaPosizione(dati.rigaComando, dati.azienda);
    } catch (const std::exception&) {
    }
}

// The host's own reason for naming no folder, when it gave one that says anything.
std::string PercheNessunaCartella(const XMLDB2CON& risposta) {
    if (risposta.Messaggio.find_first_not_of(" \t\r\n") == std::string::npos)
        return "l'host non ha indicato la cartella dell'esportazione";
    return risposta.Messaggio;
}

// One request and its load; with a position the host may answer with the changes only.
EsitoReplica RichiediECarica(const DatiReplica& dati, const std::string& posizione, const ControlloReplica& controllo) {
    pandex::OpzioniRichiesta opzioni;
    opzioni.dimensioneMassima = DimensioneMassimaRispostaDB2CON;
    if (!posizione.empty()) opzioni.membri["posizione"] = posizione;
    XMLDB2CON risposta;
    if (!dettaglio::ScambiaCon(dati.hostIP, dati.nomeProg, dati.parametri, risposta, opzioni)) {
        if (controllo.Interrompere()) return Fallita(controllo.MotivoInterruzione());
        return Fallita("Replica non aggiornata: " + MotivoUltimoScambio());
    }
    if (risposta.MsgDirectory.empty()) return Fallita("Replica non aggiornata: " + PercheNessunaCartella(risposta));
    EsitoReplica esito = CaricaNellaCartella(dati, risposta.MsgDirectory, controllo);
    esito.msgDirectory = risposta.MsgDirectory;
    DimenticaDopoScadenza(dati, posizione, controllo);
    return esito;
}

}  // namespace

DatiReplica DatiDallaSessione(const std::string& hostIP, const std::string& nomeProg,
                              const std::vector<std::string>& parametri) {
    const auto& s = SessioneCorrente();
    DatiReplica dati;
    dati.hostIP = hostIP;
    dati.azienda = s.CodiceAzienda;
    dati.nomeProg = nomeProg;
    dati.parametri = parametri;
    dati.rigaComando = RigaComandoCaricatore(false);
    dati.rigaComandoMascherata = RigaComandoCaricatore(true);
    try {
        dati.cartellaLavoro = CartellaLavoro();
    } catch (const std::exception& e) {
        dati.erroreCartellaLavoro = e.what();
    }
    try {
        dati.impostazioni = ImpostazioniReplica::Carica();
    } catch (const std::exception& e) {
        dati.erroreImpostazioni = "Replica non aggiornata: " + std::string(e.what());
    }
    return dati;
}

ControlloReplica::ControlloReplica(int secondiMassimi, Avanzamento avanzamento)
    : secondiMassimi_(secondiMassimi),
      scadenza_(std::chrono::steady_clock::now() + std::chrono::seconds(secondiMassimi)),
      avanzamento_(std::move(avanzamento)) {}

std::string ControlloReplica::MotivoInterruzione() const {
    if (Annullata()) return TestoAnnullata;
    return "Replica interrotta: superato il tempo massimo di " + std::to_string(secondiMassimi_) +
           " s (timeout_replica). La replica non è stata aggiornata.";
}

EsitoReplica CaricaNellaCartella(const DatiReplica& dati, const std::string& cartellaHost,
                                 const ControlloReplica& controllo) {
    if (!dati.erroreImpostazioni.empty()) return Fallita(dati.erroreImpostazioni);
    if (dati.cartellaLavoro.empty()) return FallitaCarica(dati, dati.erroreCartellaLavoro, "DB2CON");
    if (cartellaHost.size() > LunghezzaMassimaCartellaHost)
        return FallitaCarica(dati,
                             "Cartella dell'esportazione indicata dall'host troppo lunga (" +
                                 std::to_string(cartellaHost.size()) + " caratteri, al massimo " +
                                 std::to_string(LunghezzaMassimaCartellaHost) + ")",
                             dati.cartellaLavoro + "/DB2CON");
    const fs::path cartella = fs::path(dati.cartellaLavoro) / "DB2CON";
    const auto fallita = [&](const std::string& perche) { return FallitaCarica(dati, perche, cartella.string()); };

    std::error_code ec;
    // Emptied below: never through a link into somewhere else.
    if (fs::is_symlink(fs::symlink_status(cartella, ec)))
        return fallita("La cartella di lavoro è un collegamento simbolico: non viene usata");
    fs::create_directory(cartella, ec);  // already there: fine
    if (!fs::is_directory(fs::symlink_status(cartella, ec)))
        return fallita("Impossibile creare la cartella di lavoro" + (ec ? " (" + ec.message() + ")" : std::string()));
    if (const std::string perche = RendiPrivata(cartella); !perche.empty())
        return fallita("Impossibile rendere privata la cartella di lavoro (" + perche + ")");

    BloccoCartella blocco(cartella);
    if (const auto errore = blocco.Prendi(controllo)) {
        return errore->empty() ? Fallita(controllo.MotivoInterruzione()) : fallita(*errore);
    }
    if (const std::string rimasto = SvuotaCartella(cartella); !rimasto.empty())
        return fallita("Impossibile svuotare la cartella di lavoro: " + rimasto);

    // The manifest first: it says how large each file may be.
    controllo.Avanza("Manifesto dell'esportazione");
    const ManifestoRicevuto manifesto = RiceviManifesto(dati, cartellaHost, cartella);
    if (controllo.Interrompere()) return Fallita(controllo.MotivoInterruzione());
    if (!manifesto.errore.empty()) return fallita(manifesto.errore);
    if (manifesto.presente) {
        if (const std::string oltre = OltreIlMassimo(manifesto.voci, dati.impostazioni.dimensioneMassimaReplica);
            !oltre.empty())
            return fallita(oltre);
    }

    // Every file is fetched, as the export names them; the first that failed says why.
    std::string primoErrore;
    std::uint64_t scaricati = 0;
    for (std::size_t i = 0; i < FileEsportazione.size(); ++i) {
        std::string errore = RiceviFileEsportazione(dati, cartellaHost, cartella, manifesto, i, scaricati, controllo);
        if (controllo.Interrompere()) return Fallita(controllo.MotivoInterruzione());
        if (primoErrore.empty()) primoErrore = std::move(errore);
    }
    if (!primoErrore.empty()) return fallita(primoErrore);
    return Carica(dati, cartella, controllo);
}

EsitoReplica EseguiReplica(const DatiReplica& dati, const ControlloReplica& controllo) {
    if (!dati.erroreImpostazioni.empty()) return Fallita(dati.erroreImpostazioni);
    controllo.Avanza("Richiesta dell'esportazione all'host…");
    const std::string posizione = PosizionePerLaRichiesta(dati);
    if (controllo.Interrompere()) return Fallita(controllo.MotivoInterruzione());
    EsitoReplica esito = RichiediECarica(dati, posizione, controllo);
    if (!esito.nonAllineata || posizione.empty() || posizione.starts_with(PrefissoCompleta)) return esito;
    // The user sees only the outcome of the complete export, made for the same position.
    controllo.Avanza("Replica non allineata: esportazione completa…");
    return RichiediECarica(dati, PrefissoCompleta + posizione, controllo);
}

}  // namespace zefa
