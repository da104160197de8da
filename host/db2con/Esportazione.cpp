// See Esportazione.h and docs/formato-esportazione.md.
#include "host/db2con/Esportazione.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/db2con/ScrittoreFileXml.h"
#include "host/store/Magazzino.h"

namespace pandexd::db2con {

namespace {

constexpr std::string_view PrefissoLavoro = ".in-corso-";
constexpr std::size_t LunghezzaSuffisso = 6;

bool Alfanumerico(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool Cifra(char c) { return c >= '0' && c <= '9'; }

std::string SuffissoCasuale() {
    static constexpr std::string_view cifre = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device casuale;
    std::uniform_int_distribution<std::size_t> scelta(0, cifre.size() - 1);
    std::string s;
    for (std::size_t i = 0; i < LunghezzaSuffisso; ++i) s += cifre[scelta(casuale)];
    return s;
}

std::string ErroreSistema(std::string_view cosa, int numero) {
    return std::string(cosa) + ": " + std::strerror(numero);
}

// The company code as it may appear in a folder name: nothing of it can reach outside the
// export area or make the name ambiguous.
std::string AziendaPerNome(std::string_view azienda) {
    std::string s;
    for (char c : azienda.substr(0, 32)) s += Alfanumerico(c) ? c : '_';
    return s;
}

struct Istanti {
    std::string perNome;  // 20260314T101502Z
    std::string perFile;  // 2026-03-14T10:15:02Z
};

Istanti Adesso() {
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char nome[32], file[32];
    std::strftime(nome, sizeof nome, "%Y%m%dT%H%M%SZ", &tm);
    std::strftime(file, sizeof file, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return {nome, file};
}

// yyyymmdd as yyyy-mm-dd. A stored value of another form is written as it is rather than
// dropped: the loader then sees what the store holds.
std::string_view DataIso(std::string_view data, char (&buffer)[11]) {
    if (data.size() != 8) return data;
    for (char c : data) {
        if (!Cifra(c)) return data;
    }
    std::memcpy(buffer, data.data(), 4);
    buffer[4] = '-';
    std::memcpy(buffer + 5, data.data() + 4, 2);
    buffer[7] = '-';
    std::memcpy(buffer + 8, data.data() + 6, 2);
    return {buffer, 10};
}

void SincronizzaCartella(const std::filesystem::path& cartella) {
    const int fd = ::open(cartella.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw ErroreEsportazione(ErroreSistema("Impossibile aprire la cartella di esportazione", errno));
    const int esito = ::fsync(fd);
    const int numero = errno;
    ::close(fd);
    if (esito != 0)
        throw ErroreEsportazione(ErroreSistema("Errore di scrittura della cartella di esportazione", numero));
}

// The working folder of one export: created with a unique name and locked, so that the
// retention of a concurrent export (in this process or another) never removes it; removed
// again unless published.
class CartellaLavoro {
public:
    explicit CartellaLavoro(const std::filesystem::path& area) {
        std::string modello = (area / (std::string(PrefissoLavoro) + "XXXXXX")).string();
        std::vector<char> nome(modello.begin(), modello.end());
        nome.push_back('\0');
        if (!::mkdtemp(nome.data()))
            throw ErroreEsportazione(ErroreSistema("Impossibile creare la cartella di esportazione", errno));
        percorso_ = nome.data();
        fd_ = ::open(percorso_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) {
            const int numero = errno;
            if (fd_ >= 0) ::close(fd_);  // the destructor does not run for a throwing constructor
            Rimuovi();
            throw ErroreEsportazione(ErroreSistema("Impossibile bloccare la cartella di esportazione", numero));
        }
    }
    ~CartellaLavoro() {
        if (!pubblicata_) Rimuovi();
        if (fd_ >= 0) ::close(fd_);
    }
    CartellaLavoro(const CartellaLavoro&) = delete;
    CartellaLavoro& operator=(const CartellaLavoro&) = delete;

    const std::filesystem::path& Percorso() const { return percorso_; }
    std::string Suffisso() const {
        const std::string nome = percorso_.filename().string();
        return nome.substr(nome.size() - LunghezzaSuffisso);
    }

    // Renames the folder to area/nome; never replaces an existing folder. Returns false when
    // the name is taken.
    bool Pubblica(const std::filesystem::path& destinazione) {
        if (::renameat2(AT_FDCWD, percorso_.c_str(), AT_FDCWD, destinazione.c_str(), RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST) return false;
            throw ErroreEsportazione(ErroreSistema("Impossibile pubblicare la cartella di esportazione", errno));
        }
        pubblicata_ = true;
        return true;
    }

private:
    void Rimuovi() {
        std::error_code ec;
        std::filesystem::remove_all(percorso_, ec);
    }

    std::filesystem::path percorso_;
    int fd_ = -1;
    bool pubblicata_ = false;
};

using Attributi = std::vector<std::pair<std::string_view, std::string>>;

// What the manifest says of one file.
struct FileScritto {
    std::string nome;
    std::uint64_t byte = 0;
    Impronta impronta{};
};
using FileScritti = std::vector<FileScritto>;

void Annota(FileScritti& scritti, const std::filesystem::path& percorso, const ScrittoreFileXml& f) {
    scritti.push_back({percorso.filename().string(), f.ByteScritti(), f.ImprontaFile()});
}

void ScriviCausali(const std::filesystem::path& cartella, const Attributi& attributi, FileScritti& scritti) {
    const auto percorso = cartella / "TipiEventiContabili.xml";
    ScrittoreFileXml f(percorso);
    f.ApriRadice("TipiEventiContabili", attributi);
    for (const Causale& c : Causali) {
        f.ApriRiga("TipoEvento");
        f.Campo("Codice", c.codice);
        f.Campo("Descrizione", c.descrizione);
        f.ChiudiRiga("TipoEvento");
    }
    f.ChiudiRadice("TipiEventiContabili");
    f.Chiudi();
    Annota(scritti, percorso, f);
}

void ScriviEsercizi(Connessione& db, std::string_view azienda, const std::filesystem::path& cartella,
                    const Attributi& attributi, FileScritti& scritti) {
    const auto percorso = cartella / "EserciziContabili.xml";
    ScrittoreFileXml f(percorso);
    f.ApriRadice("EserciziContabili", attributi);
    auto q = db.Prepara(
        "SELECT codice, data_inizio, data_fine FROM esercizi WHERE azienda = ? ORDER BY data_inizio, codice");
    q.Lega(1, azienda);
    char d1[11], d2[11];
    while (q.Passo()) {
        f.ApriRiga("Esercizio");
        f.Campo("Azienda", azienda);
        f.Campo("Codice", q.Vista(0));
        f.Campo("DataInizio", DataIso(q.Vista(1), d1));
        f.Campo("DataFine", DataIso(q.Vista(2), d2));
        f.ChiudiRiga("Esercizio");
    }
    f.ChiudiRadice("EserciziContabili");
    f.Chiudi();
    Annota(scritti, percorso, f);
}

void ScriviConti(Connessione& db, std::string_view azienda, const std::filesystem::path& cartella,
                 const Attributi& attributi, FileScritti& scritti) {
    const auto percorso = cartella / "ContiContabili.xml";
    ScrittoreFileXml f(percorso);
    f.ApriRadice("ContiContabili", attributi);
    auto q = db.Prepara(
        "SELECT c.codice_mastro, c.codice_conto, c.descrizione, m.descrizione, m.tipo, c.utilizzabile "
        "FROM conti c JOIN mastri m ON m.azienda = c.azienda AND m.codice = c.codice_mastro "
        "WHERE c.azienda = ? ORDER BY c.codice_mastro, c.codice_conto");
    q.Lega(1, azienda);
    std::string codice;
    while (q.Passo()) {
        codice.assign(q.Vista(0));
        codice.append(q.Vista(1));
        f.ApriRiga("Conto");
        f.Campo("Codice", codice);
        f.Campo("CodiceMastro", q.Vista(0));
        f.Campo("CodiceConto", q.Vista(1));
        f.Campo("Descrizione", q.Vista(2));
        f.Campo("DescrizioneMastro", q.Vista(3));
        f.Campo("TipoMastro", q.Vista(4));
        f.Campo("Utilizzabile", q.Intero(5) != 0 ? std::int64_t{1} : std::int64_t{0});
        f.ChiudiRiga("Conto");
    }
    f.ChiudiRadice("ContiContabili");
    f.Chiudi();
    Annota(scritti, percorso, f);
}

// The movements as read from the store, a lot of rows at a time: the texts of a row side by
// side in one buffer, so that the scan copies them once and the two formatting threads read
// them while the scan goes on.
enum Colonna : std::size_t {
    Serie,
    Esercizio,
    Data,
    CausaleMov,
    ContoDare,
    ContoAvere,
    ContoBanca,
    Descrizione,
    Scadenza,
    Periodicita,
    Mesi,
    Modificato,
    ColonneTesto
};
struct RigaLetta {
    std::array<std::size_t, ColonneTesto> inizio{};
    std::array<std::uint32_t, ColonneTesto> lunghezza{};  // a store value is at most 1e9 bytes
    std::int64_t numero = 0;
    std::int64_t importo = 0;
};
struct Lotto {
    std::string testo;
    std::vector<RigaLetta> righe;
    std::string_view Campo(const RigaLetta& r, Colonna c) const { return {testo.data() + r.inizio[c], r.lunghezza[c]}; }
};

// A fixed ring of lots between the scan and its readers: every lot is read by each reader,
// in order, and refilled only when all have done with it. Memory stays that of the ring.
class CodaLotti {
public:
    static constexpr std::size_t Posti = 4;
    static constexpr std::size_t RighePerLotto = 4096;
    // A lot is handed over sooner when its texts pass this size (a store edited by hand may
    // hold long ones), so that the ring's memory stays bounded.
    static constexpr std::size_t TestoPerLotto = 4u << 20;

    explicit CodaLotti(std::size_t lettori) : letti_(lettori, 0) {}

    // The next lot to fill, empty; waits until every reader is done with it. Throws the
    // error of a reader that failed.
    Lotto& DaRiempire() {
        std::unique_lock l(mutex_);
        cambiato_.wait(
            l, [&] { return errore_ || pubblicati_ - *std::min_element(letti_.begin(), letti_.end()) < Posti; });
        if (errore_) std::rethrow_exception(errore_);
        Lotto& lotto = posti_[pubblicati_ % Posti];
        lotto.testo.clear();
        lotto.righe.clear();
        return lotto;
    }
    void Pubblica() {
        {
            std::lock_guard g(mutex_);
            ++pubblicati_;
        }
        cambiato_.notify_all();
    }
    // No more lots (also when the scan failed: the readers then stop where they are).
    void Fine(bool riuscita) {
        {
            std::lock_guard g(mutex_);
            if (finiti_) return;
            finiti_ = true;
            interrotti_ = !riuscita;
        }
        cambiato_.notify_all();
    }
    // The reader's next lot, nullptr when there are no more.
    const Lotto* Prossimo(std::size_t lettore) {
        std::unique_lock l(mutex_);
        cambiato_.wait(l, [&] { return interrotti_ || errore_ || letti_[lettore] < pubblicati_ || finiti_; });
        if (interrotti_ || errore_ || letti_[lettore] == pubblicati_) return nullptr;
        return &posti_[letti_[lettore] % Posti];
    }
    void Letto(std::size_t lettore) {
        {
            std::lock_guard g(mutex_);
            ++letti_[lettore];
        }
        cambiato_.notify_all();
    }
    void Fallito(std::exception_ptr e) {
        {
            std::lock_guard g(mutex_);
            if (!errore_) errore_ = e;
        }
        cambiato_.notify_all();
    }
    std::exception_ptr Errore() {
        std::lock_guard g(mutex_);
        return errore_;
    }
    // Every lot was published and nothing failed: a reader may finish its file.
    bool Completa() {
        std::lock_guard g(mutex_);
        return finiti_ && !interrotti_ && !errore_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cambiato_;
    std::array<Lotto, Posti> posti_;
    std::uint64_t pubblicati_ = 0;
    std::vector<std::uint64_t> letti_;
    bool finiti_ = false;
    bool interrotti_ = false;
    std::exception_ptr errore_;
};

void FormattaEventi(const Lotto& lotto, std::string_view azienda, ScrittoreFileXml& f) {
    char d1[11], d2[11];
    for (const RigaLetta& r : lotto.righe) {
        f.ApriRiga("Evento");
        f.Campo("Azienda", azienda);
        f.Campo("Serie", lotto.Campo(r, Serie));
        f.Campo("Esercizio", lotto.Campo(r, Esercizio));
        f.Campo("Numero", r.numero);
        f.Campo("Data", DataIso(lotto.Campo(r, Data), d1));
        f.Campo("Causale", lotto.Campo(r, CausaleMov));
        f.Campo("Descrizione", lotto.Campo(r, Descrizione));
        f.Campo("Scadenza", DataIso(lotto.Campo(r, Scadenza), d2));
        f.Campo("Periodicita", lotto.Campo(r, Periodicita));
        f.Campo("Mesi", lotto.Campo(r, Mesi));
        f.Campo("Modificato", lotto.Campo(r, Modificato));
        f.ChiudiRiga("Evento");
    }
}

void FormattaRighe(const Lotto& lotto, std::string_view azienda, ScrittoreFileXml& f) {
    for (const RigaLetta& r : lotto.righe) {
        for (int riga = 1; riga <= 2; ++riga) {
            f.ApriRiga("Movimento");
            f.Campo("Azienda", azienda);
            f.Campo("Serie", lotto.Campo(r, Serie));
            f.Campo("Esercizio", lotto.Campo(r, Esercizio));
            f.Campo("Numero", r.numero);
            f.Campo("Riga", std::int64_t{riga});
            f.Campo("Segno", riga == 1 ? "D" : "A");
            f.Campo("Conto", lotto.Campo(r, riga == 1 ? ContoDare : ContoAvere));
            f.Campo("ContoBanca", lotto.Campo(r, ContoBanca));
            f.Campo("Importo", r.importo);
            f.ChiudiRiga("Movimento");
        }
    }
}

// Events and their lines in one pass over the movements, in the order of the unique index
// (no sort, whatever the number of rows). This thread scans; one thread per file formats
// its rows, and each file's own thread writes them.
std::int64_t ScriviMovimenti(Connessione& db, std::string_view azienda, const std::filesystem::path& cartella,
                             const Attributi& attributi, FileScritti& scritti) {
    const auto percorsoEventi = cartella / "EventiContabili.xml";
    const auto percorsoRighe = cartella / "MovimentiContabili.xml";
    ScrittoreFileXml eventi(percorsoEventi);
    ScrittoreFileXml righe(percorsoRighe);
    eventi.ApriRadice("EventiContabili", attributi);
    righe.ApriRadice("MovimentiContabili", attributi);

    CodaLotti coda(2);
    const auto formattatore = [&](std::size_t lettore, ScrittoreFileXml& f, const char* radice,
                                  void (*formatta)(const Lotto&, std::string_view, ScrittoreFileXml&)) {
        return std::thread([&coda, &f, azienda, lettore, radice, formatta] {
            try {
                while (const Lotto* lotto = coda.Prossimo(lettore)) {
                    formatta(*lotto, azienda, f);
                    coda.Letto(lettore);
                }
                if (!coda.Completa()) return;
                f.ChiudiRadice(radice);
                f.Termina();
            } catch (...) {
                coda.Fallito(std::current_exception());
            }
        });
    };
    // Whatever happens below, the formatting threads are stopped and joined before the
    // writers and the ring they use go away.
    struct Attesa {
        CodaLotti& coda;
        std::thread eventi, righe;
        ~Attesa() {
            coda.Fine(false);  // no effect once the scan has ended it
            if (eventi.joinable()) eventi.join();
            if (righe.joinable()) righe.join();
        }
    };

    std::int64_t movimenti = 0;
    {
        Attesa attesa{coda, {}, {}};
        attesa.eventi = formattatore(0, eventi, "EventiContabili", FormattaEventi);
        attesa.righe = formattatore(1, righe, "MovimentiContabili", FormattaRighe);
        auto q = db.Prepara(
            "SELECT serie, esercizio, numero, data, causale, conto_dare, conto_avere, conto_banca, descrizione, "
            "scadenza, importo, periodicita, mesi, modificato_il "
            "FROM movimenti_extra WHERE azienda = ? ORDER BY serie, esercizio, numero");
        q.Lega(1, azienda);
        // Column of the query for each text kept.
        static constexpr std::array<int, ColonneTesto> colonne = {0, 1, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13};
        Lotto* lotto = &coda.DaRiempire();
        while (q.Passo()) {
            ++movimenti;
            RigaLetta& r = lotto->righe.emplace_back();
            for (std::size_t c = 0; c < ColonneTesto; ++c) {
                const std::string_view v = q.Vista(colonne[c]);
                r.inizio[c] = lotto->testo.size();
                r.lunghezza[c] = static_cast<std::uint32_t>(v.size());
                lotto->testo.append(v);
            }
            r.numero = q.Intero(2);
            r.importo = q.Intero(10);
            if (lotto->righe.size() == CodaLotti::RighePerLotto || lotto->testo.size() >= CodaLotti::TestoPerLotto) {
                coda.Pubblica();
                lotto = &coda.DaRiempire();
            }
        }
        if (!lotto->righe.empty()) coda.Pubblica();
        coda.Fine(true);
    }
    if (auto errore = coda.Errore()) std::rethrow_exception(errore);
    eventi.Chiudi();
    righe.Chiudi();
    Annota(scritti, percorsoEventi, eventi);
    Annota(scritti, percorsoRighe, righe);
    return movimenti;
}

// The manifest, last in the folder: one line "<sha256> <bytes> <name>" per file, in the
// order of FileEsportati.
void ScriviManifesto(const std::filesystem::path& cartella, const FileScritti& scritti) {
    std::string testo;
    for (std::string_view nome : FileEsportati) {
        const auto it =
            std::find_if(scritti.begin(), scritti.end(), [&](const FileScritto& f) { return f.nome == nome; });
        if (it == scritti.end()) throw ErroreEsportazione("File di esportazione mancante: " + std::string(nome));
        testo += ImprontaEsadecimale(it->impronta);
        testo += ' ';
        testo += std::to_string(it->byte);
        testo += ' ';
        testo += nome;
        testo += '\n';
    }
    const auto percorso = cartella / std::string(NomeManifesto);
    const int fd = ::open(percorso.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throw ErroreEsportazione(ErroreSistema("Impossibile creare il manifesto", errno));
    std::size_t fatto = 0;
    int numero = 0;
    while (numero == 0 && fatto < testo.size()) {
        const ssize_t n = ::write(fd, testo.data() + fatto, testo.size() - fatto);
        if (n < 0) {
            if (errno != EINTR) numero = errno;
            continue;
        }
        fatto += static_cast<std::size_t>(n);
    }
    if (numero == 0 && ::fsync(fd) != 0) numero = errno;
    if (::close(fd) != 0 && numero == 0) numero = errno;
    if (numero != 0) throw ErroreEsportazione(ErroreSistema("Errore di scrittura del manifesto", numero));
}

}  // namespace

bool NomeCartellaEsportazione(std::string_view nome) {
    // yyyymmddThhmmssZ-<company, 1 to 32>-<6>
    if (nome.size() < 16 + 1 + 1 + 1 + LunghezzaSuffisso) return false;
    for (std::size_t i = 0; i < 16; ++i) {
        const char c = nome[i];
        const bool atteso = i == 8 ? c == 'T' : i == 15 ? c == 'Z' : Cifra(c);
        if (!atteso) return false;
    }
    if (nome[16] != '-' || nome[nome.size() - LunghezzaSuffisso - 1] != '-') return false;
    const std::string_view azienda = nome.substr(17, nome.size() - 17 - LunghezzaSuffisso - 1);
    if (azienda.empty() || azienda.size() > 32) return false;
    for (char c : azienda) {
        if (!Alfanumerico(c) && c != '_') return false;
    }
    for (char c : nome.substr(nome.size() - LunghezzaSuffisso)) {
        if (!Alfanumerico(c)) return false;
    }
    return true;
}

EsitoEsportazione Esporta(Magazzino& magazzino, const std::filesystem::path& area, std::string_view azienda) {
    std::error_code ec;
    std::filesystem::create_directories(area, ec);
    if (ec) throw ErroreEsportazione("Impossibile creare l'area di esportazione: " + ec.message());
    // Canonical, so that the path answered is the one the file endpoint confines to.
    const std::filesystem::path radice = std::filesystem::canonical(area, ec);
    if (ec) throw ErroreEsportazione("Area di esportazione non accessibile: " + ec.message());

    const Istanti istanti = Adesso();
    const Attributi attributi = {
        {"versione", std::to_string(VersioneFormato)}, {"azienda", std::string(azienda)}, {"istante", istanti.perFile}};
    EsitoEsportazione esito;
    FileScritti scritti;
    std::unique_ptr<CartellaLavoro> lavoro;
    magazzino.Leggi([&](Connessione& db) {
        // The first read fixes the snapshot that every file below is written from.
        {
            auto q = db.Prepara("SELECT 1 FROM aziende WHERE codice = ?");
            q.Lega(1, azienda);
            if (!q.Passo()) return;
        }
        esito.aziendaTrovata = true;
        lavoro = std::make_unique<CartellaLavoro>(radice);
        const auto& cartella = lavoro->Percorso();
        ScriviConti(db, azienda, cartella, attributi, scritti);
        esito.movimenti = ScriviMovimenti(db, azienda, cartella, attributi, scritti);
        ScriviCausali(cartella, attributi, scritti);
        ScriviEsercizi(db, azienda, cartella, attributi, scritti);
    });
    if (!esito.aziendaTrovata) return esito;
    for (const FileScritto& f : scritti) esito.byte += f.byte;
    ScriviManifesto(lavoro->Percorso(), scritti);

    SincronizzaCartella(lavoro->Percorso());
    const std::string base = istanti.perNome + "-" + AziendaPerNome(azienda) + "-";
    std::filesystem::path destinazione = radice / (base + lavoro->Suffisso());
    // The six characters are unique among working folders that exist at the same time, not
    // among all published ones: on the rare clash take another suffix.
    for (int tentativo = 0; !lavoro->Pubblica(destinazione); ++tentativo) {
        if (tentativo == 100) throw ErroreEsportazione("Impossibile dare un nome alla cartella di esportazione");
        destinazione = radice / (base + SuffissoCasuale());
    }
    SincronizzaCartella(radice);
    esito.cartella = destinazione;
    return esito;
}

void RimuoviEsportazioniScadute(const std::filesystem::path& area, std::chrono::minutes conservazione,
                                const std::filesystem::path& daTenere) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto adesso = fs::file_time_type::clock::now();
    const auto sogliaLavoro = std::max(conservazione, std::chrono::minutes(1));
    for (fs::directory_iterator it(area, fs::directory_options::skip_permission_denied, ec), fine; !ec && it != fine;
         it.increment(ec)) {
        const fs::path percorso = it->path();
        const std::string nome = percorso.filename().string();
        if (percorso == daTenere) continue;
        // Never through a link: only real folders of the area itself.
        if (!fs::is_directory(it->symlink_status(ec)) || ec) continue;
        const bool pubblicata = NomeCartellaEsportazione(nome);
        const bool diLavoro =
            nome.size() == PrefissoLavoro.size() + LunghezzaSuffisso && nome.starts_with(PrefissoLavoro);
        if (!pubblicata && !diLavoro) continue;
        const auto modificata = fs::last_write_time(percorso, ec);
        if (ec) continue;
        const auto eta = adesso - modificata;
        if (pubblicata) {
            // Never younger than a minute, even with retention 0: another client may still be
            // downloading an export published a moment ago.
            if (eta >= sogliaLavoro) fs::remove_all(percorso, ec);
            continue;
        }
        if (eta < sogliaLavoro) continue;
        const int fd = ::open(percorso.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // An export still writing holds this lock: its folder is not abandoned.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) fs::remove_all(percorso, ec);
        ::close(fd);
    }
}

}  // namespace pandexd::db2con
