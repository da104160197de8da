// A load checks its files and then, inside one transaction, streams their rows into bounded
// batches of multi-row inserts, after checking under the writer's lock that the export is
// not older than the last one loaded and removing the company's rows, so that the tables end
// up exactly as the files.
//   - An export without a manifest the component checked (the command-line tool on any
//     folder, a host that writes none): a first pass only reads and checks every file, so
//     that a missing, cut, hostile or foreign file is refused before the database is
//     touched; the load is a second pass.
//   - An export whose manifest vouches for its files (Manifesto.h): only the five roots are
//     read first; each file is then parsed once, as it is loaded. A file that turns out
//     damaged fails the load, which rolls back; the full check then runs, so that the load
//     fails with the reason it always gave, in the same order (a damaged file before
//     anything the database says).
#include "Caricatore.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "Configurazione.h"
#include "Conteggi.h"
#include "Errore.h"
#include "LettoreFile.h"
#include "LetturaParallela.h"
#include "Manifesto.h"
#include "Posizione.h"
#include "RigaComando.h"
#include "SchemaReplica.h"
#include "Tabelle.h"
#include "odbc/Odbc.h"

namespace caricatoredb2 {

namespace fs = std::filesystem;

namespace {

// Rows per insert statement: PostgreSQL takes them all (one array per column; fewer than
// the reader holds ahead, so that it keeps reading while the server inserts a batch); other
// databases fewer, bounded by the parameters of a statement.
constexpr std::size_t RighePerLotto = 3000;
constexpr auto PausaAttesa = std::chrono::milliseconds(50);

// The data source, user and password go to the driver as they are (SQLConnect): a user or
// a password with ";", "=", "{", "}" logs in as written and cannot add attributes.
std::unique_ptr<odbc::Connessione> Connetti(const ParametriConnessione& p) {
    odbc::OpzioniConnessione opzioni;
    opzioni.timeoutAccessoSecondi = 30;
    return odbc::Connessione::ApriDsn(p.sorgente, p.utente, p.password, opzioni);
}

// The caller's cancellation, asked on the loading thread only.
class Annullamento {
public:
    explicit Annullamento(const std::function<bool()>& annullato) : annullato_(annullato) {}
    bool Chiesto() const { return annullato_ && annullato_(); }
    void Controlla() const {
        if (Chiesto()) throw ErroreCaricamento(TestoAnnullato, CodiceErrore::Annullato);
    }

private:
    const std::function<bool()>& annullato_;
};

bool Occupato(const odbc::Errore& e) {
    // SQLITE_BUSY, as the SQLite driver reports it.
    return e.CodiceNativo() == 5 || std::string(e.what()).find("locked") != std::string::npos;
}

// The loader's transaction, one writer at a time: two workstations replicating at the same
// moment load one after the other instead of one of them failing. What the transaction reads
// after the lock (the last export's instant above all) is what the load that went first
// committed.
//   - SQLite: BEGIN IMMEDIATE takes the write lock before anything is read, so the second
//     load waits (the driver's busy wait) rather than dead-locking on a read lock it already
//     holds.
//   - PostgreSQL: a transaction-scoped advisory lock, tried every few tens of milliseconds
//     so that a cancellation is seen while waiting. Every statement of a READ COMMITTED
//     transaction sees what was committed before it started, so the statements after the
//     lock see the other load's rows; the session is set to READ COMMITTED first, because
//     under a server default of REPEATABLE READ the snapshot would be taken by the first
//     lock statement, before the wait.
//   - Any other database: its own transaction.
class TransazioneCaricamento {
public:
    TransazioneCaricamento(odbc::Connessione& c, const Annullamento& annullamento) : c_(c) {
        motore_ = RiconosciDbms(c);
        sqlite_ = motore_ == Dbms::SQLite;
        if (sqlite_) {
            // The SQLite driver waits for a lock as long as its data source's Timeout says
            // (milliseconds, 100000 by default); it installs its own busy handler for every
            // statement, so a PRAGMA busy_timeout does not shorten that wait. A load that
            // gave up waiting because it was cancelled says so.
            c_.Esegui("PRAGMA busy_timeout = 60000");
            try {
                c_.Esegui("BEGIN IMMEDIATE");
            } catch (const odbc::Errore& e) {
                if (!Occupato(e)) throw;
                annullamento.Controlla();
                throw ErroreCaricamento(e.what(), CodiceErrore::Occupato);
            }
            aperta_ = true;
            // A bigger page cache for the index pages of the large tables; this connection only.
            c_.Esegui("PRAGMA cache_size = -16384");
            return;
        }
        const bool postgres = motore_ == Dbms::PostgreSQL;
        if (postgres) c_.Esegui("SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL READ COMMITTED");
        transazione_.emplace(c_);
        if (postgres) {
            auto prova =
                c_.Prepara("SELECT CASE WHEN pg_try_advisory_xact_lock(6073217497361445169) THEN 1 ELSE 0 END");
            for (;;) {
                prova.Esegui();
                const bool preso = prova.Avanza() && prova.Testo(1) == "1";
                prova.ChiudiCursore();
                if (preso) break;
                annullamento.Controlla();
                std::this_thread::sleep_for(PausaAttesa);
            }
            // The replica's own triggers leave the figures to this transaction (Conteggi.h).
            c_.Esegui(std::string("SET LOCAL ") + ImpostazioneCaricamento + " = '1'");
        }
    }
    ~TransazioneCaricamento() {
        if (sqlite_ && aperta_ && !confermata_) {
            try {
                c_.Esegui("ROLLBACK");
            } catch (const odbc::Errore&) {
                // The connection is closed next, which rolls back as well.
            }
        }
    }
    TransazioneCaricamento(const TransazioneCaricamento&) = delete;
    TransazioneCaricamento& operator=(const TransazioneCaricamento&) = delete;

    Dbms Motore() const { return motore_; }

    void Conferma() {
        if (sqlite_)
            c_.Esegui("COMMIT");
        else
            transazione_->Conferma();
        confermata_ = true;
    }

private:
    odbc::Connessione& c_;
    Dbms motore_ = Dbms::Altro;
    bool sqlite_ = false;
    bool aperta_ = false;
    bool confermata_ = false;
    std::optional<odbc::Transazione> transazione_;
};

bool IstanteValido(const std::string& s) {
    static constexpr std::string_view forma = "0000-00-00T00:00:00Z";
    if (s.size() != forma.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (forma[i] == '0' ? !std::isdigit(static_cast<unsigned char>(s[i])) : s[i] != forma[i]) return false;
    }
    return true;
}

// The five roots: one company and one instant for all, the expected company.
Intestazione ControllaIntestazioni(const std::vector<Intestazione>& intestazioni, const std::string& aziendaAttesa) {
    const Intestazione& prima = intestazioni.front();
    for (std::size_t i = 1; i < intestazioni.size(); ++i) {
        if (!(intestazioni[i] == prima))
            throw ErroreCaricamento("I file " + std::string(Definizioni()[0].file) + " e " +
                                    std::string(Definizioni()[i].file) +
                                    " non sono della stessa esportazione (azienda, istante, tipo, archivio o "
                                    "sequenze diversi)");
    }
    if (!IstanteValido(prima.istante))
        throw ErroreCaricamento("L'istante dell'esportazione non è valido (\"" + prima.istante.substr(0, 40) +
                                "\", atteso aaaa-mm-ggThh:mm:ssZ): replica non aggiornata");
    if (!aziendaAttesa.empty() && prima.azienda != aziendaAttesa)
        throw ErroreCaricamento("Esportazione dell'azienda " + prima.azienda.substr(0, 40) + ", attesa " +
                                aziendaAttesa + ": replica non aggiornata");
    return prima;
}

// The first pass: every file present and valid, one company and one instant for all, the
// expected company.
Intestazione Verifica(const fs::path& cartella, const Limiti& limiti, const std::string& aziendaAttesa,
                      const Annullamento& annullamento) {
    for (const auto& d : Definizioni()) {
        std::error_code ec;
        if (!fs::is_regular_file(cartella / d.file, ec))
            throw ErroreCaricamento("Manca il file " + std::string(d.file) + " nella cartella " + cartella.string());
    }
    // The files are independent: each is checked on a thread of its own, and the first
    // failure in the files' order is the one reported. This thread asks for cancellation
    // meanwhile, and stops the readers when it comes.
    std::atomic<bool> fermati{false};
    std::vector<std::future<EsitoLettura>> controlli;
    for (const auto& d : Definizioni())
        controlli.push_back(std::async(std::launch::async, [&cartella, &d, &limiti, &fermati] {
            return LeggiFile(
                cartella / d.file, d, [](const Riga&) {}, limiti, &fermati);
        }));
    bool annullato = false;
    for (auto& c : controlli) {
        while (c.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
            if (annullato) continue;
            try {
                annullato = annullamento.Chiesto();
            } catch (...) {
                fermati = true;
                throw;
            }
            if (annullato) fermati = true;
        }
    }
    if (annullato) throw ErroreCaricamento(TestoAnnullato, CodiceErrore::Annullato);
    std::vector<Intestazione> intestazioni;
    for (auto& c : controlli) intestazioni.push_back(c.get().intestazione);
    return ControllaIntestazioni(intestazioni, aziendaAttesa);
}

// The roots of a folder whose manifest vouches for its files, checked as the first pass
// checks them; nullopt when there is no such manifest or anything in the roots is wrong (the
// first pass then says what, as it always did).
std::optional<Intestazione> IntestazioneGarantita(const fs::path& cartella, const Limiti& limiti,
                                                  const std::string& aziendaAttesa) {
    if (!ManifestoGarantisce(cartella)) return std::nullopt;
    try {
        std::vector<Intestazione> intestazioni;
        for (const auto& d : Definizioni()) intestazioni.push_back(LeggiIntestazione(cartella / d.file, d, limiti));
        return ControllaIntestazioni(intestazioni, aziendaAttesa);
    } catch (const ErroreCaricamento&) {
        return std::nullopt;
    }
}

std::string PiuVecchia(const Intestazione& intestazione, const std::string& questa, const std::string& caricata) {
    return "L'esportazione dell'azienda " + intestazione.azienda + " " + questa +
           " è più vecchia di quella già caricata (" + caricata + "): replica non aggiornata";
}

// Under the lock, for a complete export: it may not be older than the last one loaded for
// its company. Within one store the sequences order the exports (the same sequence is the
// same picture, loaded again); the instants, which come from the clocks of possibly several
// hosts, only when nothing else can: between stores, or when neither export names a
// position. An export the host made for the very position the replica stands at replaces it
// whatever it says: the host found that position outside its history (a restored store, a
// forged or altered sequence) or was asked for a complete export from there.
void ControllaCompleta(const std::optional<PosizioneSalvata>& salvata, const Intestazione& intestazione,
                       const PosizioneEsportazione& p) {
    if (!salvata) return;
    if (!p.origine.empty() && p.origine == TestoPosizione(salvata)) return;
    if (salvata->HaPosizione() && !p.archivio.empty() && salvata->archivio == p.archivio) {
        if (*salvata->sequenza > p.a)
            throw ErroreCaricamento(PiuVecchia(intestazione, "(sequenza " + std::to_string(p.a) + ")",
                                               "sequenza " + std::to_string(*salvata->sequenza)),
                                    CodiceErrore::PiuVecchia);
        return;
    }
    // A replica that stands nowhere (no position kept, or one forgotten on purpose) takes any
    // export that names one.
    if (!salvata->HaPosizione() && !p.archivio.empty()) return;
    if (intestazione.istante < salvata->istante)
        throw ErroreCaricamento(PiuVecchia(intestazione, "del " + intestazione.istante, "del " + salvata->istante),
                                CodiceErrore::PiuVecchia);
}

// Under the lock, for a changes export: true when it applies to where the replica stands,
// false when the replica is already at or past its end in the same store; otherwise it is
// refused as not aligned. The export continues the replica only from the exact point it was
// made for: the same sequence of another history (a restored store) does not do.
bool ControllaModifiche(const std::optional<PosizioneSalvata>& salvata, const Intestazione& intestazione,
                        const PosizioneEsportazione& p) {
    const std::string rifiuto = "Replica non allineata: ";
    const auto nonAllineata = [&](const std::string& perche) {
        return ErroreCaricamento(rifiuto + perche, CodiceErrore::NonAllineata);
    };
    if (!salvata || !salvata->HaPosizione())
        throw nonAllineata("la replica non ha una posizione per l'azienda " + intestazione.azienda +
                           ", l'esportazione contiene solo le modifiche");
    if (salvata->archivio != p.archivio)
        throw nonAllineata("la replica è dell'archivio " + salvata->archivio + ", l'esportazione dell'archivio " +
                           p.archivio);
    if (*salvata->sequenza >= p.a) return false;
    if (*salvata->sequenza != p.da)
        throw nonAllineata("la replica è alla sequenza " + std::to_string(*salvata->sequenza) +
                           ", l'esportazione parte da " + std::to_string(p.da));
    if (!p.origine.empty() && p.origine != TestoPosizione(salvata))
        throw nonAllineata("la replica è alla posizione " + TestoPosizione(salvata) + ", l'esportazione parte da " +
                           p.origine);
    return true;
}

odbc::InserimentoMassivo::Tipo TipoInserimento(TipoCampo t) {
    switch (t) {
        case TipoCampo::Intero: return odbc::InserimentoMassivo::Tipo::Intero64;
        case TipoCampo::Centesimi: return odbc::InserimentoMassivo::Tipo::Decimale;
        default: return odbc::InserimentoMassivo::Tipo::Testo;
    }
}

// The tables whose rows a row of the definition replaces, or a Rimosso row removes: an
// event's lines (found by the same key columns), then the table's own row; each key column
// found among the columns the caller hands over.
std::vector<odbc::RighePerChiave> TabelleDellaChiave(const DefinizioneFile& d,
                                                     const std::vector<std::string_view>& colonne) {
    odbc::RighePerChiave chiave;
    for (auto k : d.chiave)
        chiave.colonne.emplace_back(std::string(k), std::find(colonne.begin(), colonne.end(), k) - colonne.begin());
    std::vector<odbc::RighePerChiave> tabelle;
    if (!d.dipendente.empty()) {
        tabelle.push_back(chiave);
        tabelle.back().tabella = std::string(d.dipendente);
    }
    chiave.tabella = std::string(d.tabella);
    tabelle.push_back(std::move(chiave));
    return tabelle;
}

// The first step of a changes load: every Rimosso row of every file, before any row, so that
// a key both removed and made again ends up as its row. The keys go in batches, one delete
// per batch and table; the company is the root's (the rows that carry one were checked
// against it). Returns the rows removed per file.
// The position among Definizioni() of the file whose table is `tabella`.
std::size_t IndiceTabella(std::string_view tabella) {
    for (std::size_t f = 0; f < Definizioni().size(); ++f) {
        if (Definizioni()[f].tabella == tabella) return f;
    }
    throw std::logic_error("tabella sconosciuta");
}

std::vector<long long> ApplicaRimossi(odbc::Connessione& c, const fs::path& cartella, const Limiti& limiti,
                                      const Intestazione& intestazione, const Annullamento& annullamento,
                                      Righe& tolte) {
    std::vector<long long> rimosse;
    for (const auto& d : Definizioni()) {
        rimosse.push_back(0);
        if (d.chiaveRimosso.empty()) continue;
        // The key's columns in the order of d.chiave.
        std::vector<odbc::InserimentoMassivo::Tipo> tipi;
        for (auto k : d.chiave)
            tipi.push_back(k == "Azienda" ? odbc::InserimentoMassivo::Tipo::Testo
                                          : TipoInserimento(d.campi[static_cast<std::size_t>(d.Indice(k))].tipo));
        const auto tabelle = TabelleDellaChiave(d, d.chiave);
        odbc::CancellazioneMassiva cancella(c, tipi, tabelle, RighePerLotto);
        const auto esito = LeggiFile(
            cartella / d.file, d,
            [&](const Riga& riga) {
                if (!riga.rimosso) return;
                annullamento.Controlla();
                for (std::size_t n = 0; n < d.chiave.size(); ++n) {
                    const auto k = d.chiave[n];
                    const auto i = static_cast<std::size_t>(d.Indice(k));
                    if (k == "Azienda")
                        cancella.Testo(n, intestazione.azienda);
                    else if (d.campi[i].tipo == TipoCampo::Intero)
                        cancella.Intero(n, riga.interi[i]);
                    else
                        cancella.Testo(n, riga.valori[i]);
                }
                cancella.Fine();
            },
            limiti);
        if (!(esito.intestazione == intestazione))
            throw ErroreCaricamento("Il file " + std::string(d.file) + " è cambiato durante il caricamento");
        cancella.Svuota();
        rimosse.back() = cancella.Cancellate(tabelle.size() - 1);
        for (std::size_t i = 0; i < tabelle.size(); ++i)
            tolte[IndiceTabella(tabelle[i].tabella)] += cancella.Cancellate(i);
    }
    return rimosse;
}

// "Importo" as an exact decimal text: 150050 -> "1500.50".
std::string Decimale(std::int64_t centesimi) {
    const bool negativo = centesimi < 0;
    const std::uint64_t v =
        negativo ? 0 - static_cast<std::uint64_t>(centesimi) : static_cast<std::uint64_t>(centesimi);
    std::string decimali = std::to_string(v % 100);
    if (decimali.size() < 2) decimali.insert(0, "0");
    return (negativo ? "-" : "") + std::to_string(v / 100) + "." + decimali;
}

std::string Plurale(long long n, const char* uno, const char* molti) {
    return std::to_string(n) + " " + (n == 1 ? uno : molti);
}

// The load proper, once the roots are known to be of one export: in one transaction, the
// files read (once more, or for the first time) as the rows go to the database.
std::string Carica(const ParametriConnessione& parametri, const fs::path& base, const Limiti& limiti,
                   const Intestazione& intestazione, const Avanzamento& avanzamento, const Annullamento& annullamento) {
    const PosizioneEsportazione posizione = PosizioneDi(intestazione);
    // Reading starts at once; connecting and clearing the old rows overlap with it.
    LetturaParallela lettura(base, limiti);

    auto connessione = Connetti(parametri);
    annullamento.Controlla();
    TransazioneCaricamento transazione(*connessione, annullamento);
    PreparaTabelle(*connessione, transazione.Motore());
    const auto salvata = LeggiPosizione(*connessione, intestazione.azienda);
    std::vector<long long> rimosse(Definizioni().size(), 0);
    // The replica's figures: before a changes export, as the loader kept them (counted once
    // for a replica that has none); the rows each table loses and gains on the way.
    Righe prima{}, tolte{}, inserite{};
    std::array<std::optional<long long>, 5> attese;
    if (posizione.modifiche) {
        if (!ControllaModifiche(salvata, intestazione, posizione))
            return "Replica dell'azienda " + intestazione.azienda + " già alla sequenza " +
                   std::to_string(*salvata->sequenza) + ": l'esportazione delle modifiche da " +
                   std::to_string(posizione.da) + " a " + std::to_string(posizione.a) + " non ha nulla da applicare.";
        const auto tenuti = LeggiConteggi(*connessione, intestazione.azienda);
        prima = tenuti ? *tenuti : ContaRighe(*connessione, intestazione.azienda);
        rimosse = ApplicaRimossi(*connessione, base, limiti, intestazione, annullamento, tolte);
    } else {
        ControllaCompleta(salvata, intestazione, posizione);
    }
    for (const auto& d : Definizioni()) {
        if (posizione.modifiche && !d.sempreCompleto) continue;
        annullamento.Controlla();
        auto cancella = connessione->Prepara("DELETE FROM " + std::string(d.tabella) + " WHERE Azienda = ?");
        cancella.LegaTesto(1, intestazione.azienda);
        cancella.Esegui();
    }
    const std::function<void()> controlla = [&annullamento] { annullamento.Controlla(); };

    std::string riepilogo;
    for (std::size_t f = 0; f < Definizioni().size(); ++f) {
        const auto& d = Definizioni()[f];
        std::vector<odbc::InserimentoMassivo::Tipo> tipi;
        if (d.aziendaDallaRadice) tipi.push_back(odbc::InserimentoMassivo::Tipo::Testo);
        for (const auto& campo : d.campi) tipi.push_back(TipoInserimento(campo.tipo));
        const std::size_t scarto = d.aziendaDallaRadice ? 1 : 0;
        // A row of a changes export replaces the row of its key (and, for an event, its
        // lines): each batch's keys are deleted right before the batch goes in.
        std::vector<odbc::RighePerChiave> sostituite;
        if (posizione.modifiche && !d.sempreCompleto) sostituite = TabelleDellaChiave(d, d.Colonne());
        odbc::InserimentoMassivo inserimento(*connessione, d.Insert(), tipi, RighePerLotto, odbc::ByteMassimiLotto,
                                             sostituite);
        const std::string tabella(d.tabella);
        long long avvisate = -1;
        auto avvisa = [&] {
            if (avanzamento && inserimento.RigheInserite() != avvisate) {
                avvisate = inserimento.RigheInserite();
                avanzamento(tabella, avvisate);
            }
        };
        avvisa();
        EsitoLettura esito;
        while (Lotto* lotto = lettura.Prossimo(esito, controlla)) {
            for (std::size_t r = 0; r < lotto->usate; ++r) {
                const Riga& riga = lotto->righe[r];
                // Applied before any row, by ApplicaRimossi.
                if (riga.rimosso) continue;
                if (scarto) inserimento.Testo(0, intestazione.azienda);
                for (std::size_t i = 0; i < d.campi.size(); ++i) {
                    const auto& v = riga.valori[i];
                    switch (d.campi[i].tipo) {
                        case TipoCampo::Intero: inserimento.Intero(i + scarto, riga.interi[i]); break;
                        case TipoCampo::Centesimi: inserimento.Testo(i + scarto, Decimale(riga.interi[i])); break;
                        case TipoCampo::TestoONullo:
                            if (v.empty())
                                inserimento.Nullo(i + scarto);
                            else
                                inserimento.Testo(i + scarto, v);
                            break;
                        case TipoCampo::Testo: inserimento.Testo(i + scarto, v); break;
                    }
                }
                inserimento.Fine();
                avvisa();
            }
            lettura.Restituisci(lotto);
            annullamento.Controlla();
        }
        // The roots must still be those that were checked.
        if (!(esito.intestazione == intestazione))
            throw ErroreCaricamento("Il file " + std::string(d.file) + " è cambiato durante il caricamento");
        inserimento.Svuota();
        avvisa();
        attese[f] = RigheAttese(esito.intestazione.righe, d.file);
        inserite[f] = inserimento.RigheInserite();
        for (std::size_t i = 0; i < sostituite.size(); ++i)
            tolte[IndiceTabella(sostituite[i].tabella)] += inserimento.RigheSostituite(i);
        if (!riepilogo.empty()) riepilogo += ", ";
        riepilogo += tabella + " " + Plurale(inserimento.RigheInserite(), "riga", "righe");
        if (!d.chiaveRimosso.empty() && posizione.modifiche)
            riepilogo += " e " + Plurale(rimosse[f], "rimossa", "rimosse");
    }
    // What the replica now holds, checked against what the store holds before anything is
    // committed: a table replaced whole holds what went in.
    Righe dopo{};
    for (std::size_t f = 0; f < Definizioni().size(); ++f)
        dopo[f] =
            posizione.modifiche && !Definizioni()[f].sempreCompleto ? prima[f] - tolte[f] + inserite[f] : inserite[f];
    ControllaConteggi(intestazione.azienda, dopo, attese, posizione.modifiche);
    ScriviConteggi(*connessione, intestazione.azienda, dopo);
    RegistraPosizione(*connessione, intestazione, posizione, salvata);
    annullamento.Controlla();
    transazione.Conferma();
    if (posizione.modifiche)
        return "Modifiche caricate per l'azienda " + intestazione.azienda + " (esportazione del " +
               intestazione.istante + ", sequenze da " + std::to_string(posizione.da) + " a " +
               std::to_string(posizione.a) + "): " + riepilogo + ".";
    return "Replica caricata per l'azienda " + intestazione.azienda + " (esportazione del " + intestazione.istante +
           "): " + riepilogo + ".";
}

// f on a connection to the replica, inside the loader's transaction over its prepared tables,
// committed once f returns (rolled back when it throws).
template <class F>
auto NellaTransazione(const ParametriConnessione& parametri, F&& f) {
    auto connessione = Connetti(parametri);
    const std::function<bool()> mai;
    TransazioneCaricamento transazione(*connessione, Annullamento(mai));
    PreparaTabelle(*connessione, transazione.Motore());
    auto esito = f(*connessione);
    transazione.Conferma();
    return esito;
}

}  // namespace

std::string CaricaFileXML(const std::string& rigaComando, const std::string& cartella, const Avanzamento& avanzamento,
                          const OpzioniCaricamento& opzioni) {
    const ParametriConnessione parametri = LeggiRigaComando(rigaComando);
    const Limiti limiti = LeggiConfigurazione();
    const Annullamento annullamento(opzioni.annullato);
    annullamento.Controlla();
    const fs::path base(cartella);
    const auto garantita = IntestazioneGarantita(base, limiti, opzioni.aziendaAttesa);
    if (!garantita) {
        const Intestazione intestazione = Verifica(base, limiti, opzioni.aziendaAttesa, annullamento);
        return Carica(parametri, base, limiti, intestazione, avanzamento, annullamento);
    }
    try {
        return Carica(parametri, base, limiti, *garantita, avanzamento, annullamento);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        // Rolled back by now. The failure the first pass would have found comes first, with
        // its own text; a cancellation is only that.
        if (!annullamento.Chiesto()) Verifica(base, limiti, opzioni.aziendaAttesa, annullamento);
        throw;
    }
}

std::string CambiaRegistrazione(const std::string& rigaComando, const std::string& azienda, const std::string& serie,
                                const std::string& esercizio, const std::string& numero) {
    const ParametriConnessione parametri = LeggiRigaComando(rigaComando);
    std::int64_t n = 0;
    const auto [fine, esito] = std::from_chars(numero.data(), numero.data() + numero.size(), n);
    if (numero.empty() || esito != std::errc() || fine != numero.data() + numero.size())
        throw ErroreCaricamento("Numero di registrazione non valido: \"" + numero.substr(0, 40) + "\"");

    long long rimosse[2] = {0, 0};
    NellaTransazione(parametri, [&](odbc::Connessione& c) {
        const std::string_view tabelle[2] = {TabellaMovimenti, TabellaEventi};
        for (int i = 0; i < 2; ++i) {
            auto cancella = c.Prepara("DELETE FROM " + std::string(tabelle[i]) +
                                      " WHERE Azienda = ? AND Serie = ? AND Esercizio = ? AND Numero = ?");
            cancella.LegaTesto(1, azienda).LegaTesto(2, serie).LegaTesto(3, esercizio).LegaIntero64(4, n);
            rimosse[i] = std::max(0LL, cancella.Esegui());
            // The figures follow, so that the next load finds them true.
            TogliRighe(c, azienda, tabelle[i], rimosse[i]);
        }
        return 0;
    });
    return "Registrazione " + serie + "/" + esercizio + "/" + numero + " dell'azienda " + azienda +
           " tolta dalla replica: " + Plurale(rimosse[1], "riga", "righe") + " di EventiContabili, " +
           Plurale(rimosse[0], "riga", "righe") + " di MovimentiContabili.";
}

}  // namespace caricatoredb2

namespace caricatoredb2 {

namespace {

// The company's row of a replica, read only: a replica without the loader's table, or with
// the table of a loader that kept no history points, stands nowhere.
std::optional<PosizioneSalvata> LeggiSenzaScrivere(const std::string& rigaComando, const std::string& azienda) {
    const ParametriConnessione parametri = LeggiRigaComando(rigaComando);
    auto connessione = Connetti(parametri);
    if (!TipoColonna(*connessione, RiconosciDbms(*connessione), std::string(TabellaEsportazioni), "Punto"))
        return std::nullopt;
    return LeggiPosizione(*connessione, azienda);
}

}  // namespace

std::string PosizioneReplica(const std::string& rigaComando, const std::string& azienda) {
    return TestoPosizione(LeggiSenzaScrivere(rigaComando, azienda));
}

std::string UltimaCompleta(const std::string& rigaComando, const std::string& azienda) {
    const auto salvata = LeggiSenzaScrivere(rigaComando, azienda);
    return salvata ? salvata->ultimaCompleta : "";
}

std::string VerificaReplica(const std::string& rigaComando, const std::string& azienda) {
    std::optional<ErroreCaricamento> differenza;
    const std::string esito = NellaTransazione(LeggiRigaComando(rigaComando), [&](odbc::Connessione& c) -> std::string {
        const auto tenuti = LeggiConteggi(c, azienda, true);
        if (!tenuti)
            return "La replica non ha conteggi per l'azienda " + azienda +
                   ": saranno tenuti dal prossimo caricamento, niente da verificare.";
        const Righe contati = ContaRighe(c, azienda);
        std::string riepilogo;
        for (std::size_t f = 0; f < Definizioni().size(); ++f) {
            const std::string tabella(Definizioni()[f].tabella);
            riepilogo += (f ? ", " : "") + tabella + " " + std::to_string(contati[f]);
            if (contati[f] == (*tenuti)[f] || differenza) continue;
            // Changed behind the loader's back: the next replication loads everything again.
            DimenticaPosizione(c, azienda);
            CancellaConteggi(c, azienda);
            differenza.emplace("Replica non allineata: " + tabella + " ha " + std::to_string(contati[f]) +
                                   " righe per l'azienda " + azienda + ", l'ultimo caricamento ne aveva lasciate " +
                                   std::to_string((*tenuti)[f]) +
                                   ". La prossima replica caricherà un'esportazione completa.",
                               CodiceErrore::NonAllineata);
        }
        return "Replica dell'azienda " + azienda + " verificata: " + riepilogo + " righe, come l'ultimo caricamento.";
    });
    if (differenza) throw *differenza;
    return esito;
}

std::string DimenticaPosizioneReplica(const std::string& rigaComando, const std::string& azienda) {
    const bool dimenticata = NellaTransazione(LeggiRigaComando(rigaComando),
                                              [&](odbc::Connessione& c) { return DimenticaPosizione(c, azienda); });
    return dimenticata ? "Posizione della replica dell'azienda " + azienda +
                             " dimenticata: la prossima replica caricherà un'esportazione completa."
                       : "La replica non ha una posizione per l'azienda " + azienda +
                             ": la prossima replica caricherà comunque un'esportazione completa.";
}

}  // namespace caricatoredb2
