// See Esportazione.h and docs/formato-esportazione.md.
#include "host/db2con/Esportazione.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/db2con/ScrittoreFileXml.h"
#include "host/store/Magazzino.h"

namespace pandexd::db2con {

namespace {

constexpr std::string_view PrefissoLavoro = ".in-corso-";
constexpr std::size_t LunghezzaSuffisso = 6;

bool Alfanumerico(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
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
    std::string perNome;   // 20260314T101502Z
    std::string perFile;   // 2026-03-14T10:15:02Z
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
    if (esito != 0) throw ErroreEsportazione(ErroreSistema("Errore di scrittura della cartella di esportazione", numero));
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

void ScriviCausali(const std::filesystem::path& cartella, const Attributi& attributi, std::uint64_t& byte) {
    ScrittoreFileXml f(cartella / "TipiEventiContabili.xml");
    f.ApriRadice("TipiEventiContabili", attributi);
    for (const Causale& c : Causali) {
        f.ApriRiga("TipoEvento");
        f.Campo("Codice", c.codice);
        f.Campo("Descrizione", c.descrizione);
        f.ChiudiRiga("TipoEvento");
    }
    f.ChiudiRadice("TipiEventiContabili");
    f.Chiudi();
    byte += f.ByteScritti();
}

void ScriviEsercizi(Connessione& db, std::string_view azienda, const std::filesystem::path& cartella,
                    const Attributi& attributi, std::uint64_t& byte) {
    ScrittoreFileXml f(cartella / "EserciziContabili.xml");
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
    byte += f.ByteScritti();
}

void ScriviConti(Connessione& db, std::string_view azienda, const std::filesystem::path& cartella,
                 const Attributi& attributi, std::uint64_t& byte) {
    ScrittoreFileXml f(cartella / "ContiContabili.xml");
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
    byte += f.ByteScritti();
}

// Events and their lines in one pass over the movements, in the order of the unique index
// (no sort, whatever the number of rows).
std::int64_t ScriviMovimenti(Connessione& db, std::string_view azienda, const std::filesystem::path& cartella,
                             const Attributi& attributi, std::uint64_t& byte) {
    ScrittoreFileXml eventi(cartella / "EventiContabili.xml");
    ScrittoreFileXml righe(cartella / "MovimentiContabili.xml");
    eventi.ApriRadice("EventiContabili", attributi);
    righe.ApriRadice("MovimentiContabili", attributi);
    auto q = db.Prepara(
        "SELECT serie, esercizio, numero, data, causale, conto_dare, conto_avere, conto_banca, descrizione, "
        "scadenza, importo, periodicita, mesi, modificato_il "
        "FROM movimenti_extra WHERE azienda = ? ORDER BY serie, esercizio, numero");
    q.Lega(1, azienda);
    std::int64_t movimenti = 0;
    char d1[11], d2[11];
    while (q.Passo()) {
        ++movimenti;
        const std::string_view serie = q.Vista(0), esercizio = q.Vista(1);
        const std::int64_t numero = q.Intero(2);
        eventi.ApriRiga("Evento");
        eventi.Campo("Azienda", azienda);
        eventi.Campo("Serie", serie);
        eventi.Campo("Esercizio", esercizio);
        eventi.Campo("Numero", numero);
        eventi.Campo("Data", DataIso(q.Vista(3), d1));
        eventi.Campo("Causale", q.Vista(4));
        eventi.Campo("Descrizione", q.Vista(8));
        eventi.Campo("Scadenza", DataIso(q.Vista(9), d2));
        eventi.Campo("Periodicita", q.Vista(11));
        eventi.Campo("Mesi", q.Vista(12));
        eventi.Campo("Modificato", q.Vista(13));
        eventi.ChiudiRiga("Evento");

        const std::int64_t importo = q.Intero(10);
        for (int riga = 1; riga <= 2; ++riga) {
            righe.ApriRiga("Movimento");
            righe.Campo("Azienda", azienda);
            righe.Campo("Serie", serie);
            righe.Campo("Esercizio", esercizio);
            righe.Campo("Numero", numero);
            righe.Campo("Riga", std::int64_t{riga});
            righe.Campo("Segno", riga == 1 ? "D" : "A");
            righe.Campo("Conto", q.Vista(riga == 1 ? 5 : 6));
            righe.Campo("ContoBanca", q.Vista(7));
            righe.Campo("Importo", importo);
            righe.ChiudiRiga("Movimento");
        }
    }
    eventi.ChiudiRadice("EventiContabili");
    righe.ChiudiRadice("MovimentiContabili");
    eventi.Chiudi();
    righe.Chiudi();
    byte += eventi.ByteScritti() + righe.ByteScritti();
    return movimenti;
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
    const Attributi attributi = {{"versione", std::to_string(VersioneFormato)},
                                 {"azienda", std::string(azienda)},
                                 {"istante", istanti.perFile}};
    EsitoEsportazione esito;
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
        ScriviConti(db, azienda, cartella, attributi, esito.byte);
        esito.movimenti = ScriviMovimenti(db, azienda, cartella, attributi, esito.byte);
        ScriviCausali(cartella, attributi, esito.byte);
        ScriviEsercizi(db, azienda, cartella, attributi, esito.byte);
    });
    if (!esito.aziendaTrovata) return esito;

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
    for (fs::directory_iterator it(area, fs::directory_options::skip_permission_denied, ec), fine;
         !ec && it != fine; it.increment(ec)) {
        const fs::path percorso = it->path();
        const std::string nome = percorso.filename().string();
        if (percorso == daTenere) continue;
        // Never through a link: only real folders of the area itself.
        if (!fs::is_directory(it->symlink_status(ec)) || ec) continue;
        const bool pubblicata = NomeCartellaEsportazione(nome);
        const bool diLavoro = nome.size() == PrefissoLavoro.size() + LunghezzaSuffisso &&
                              nome.starts_with(PrefissoLavoro);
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
