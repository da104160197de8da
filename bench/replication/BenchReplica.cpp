// The replication as the user lives it, against the real pandexd binary (a child process on
// loopback, over a store made by the generator), each figure beside baselines measured in
// the same run (the median of a few rounds):
//   - the download of the five export files of the large export through RiceviFile, MB/s,
//     beside curl fetching the same files from the same host, and beside curl followed by a
//     flush of the files to disk (RiceviFile flushes each file before it renames it);
//   - end to end, for the small and the large store: from the call of RichiediReplica (wait
//     window on the offscreen platform) to the replica loaded into SQLite through ODBC,
//     beside the sum of three baselines: a plain scan of the movements on the host store,
//     curl of the same files, the sqlite3 shell importing the same rows from CSV. Its parts
//     (the DB2CON request, the five RiceviFile, the loader's CaricaFileXML) are measured
//     again one by one right after, each beside its own baseline;
//   - once the replica holds the store: RichiediReplica after one movement registered and
//     after a thousand changed, beside the complete replication of the same store.
// Every timed step starts with nothing of the earlier ones still waiting to be written.
//
//   bench_replica [--movimenti 1000000] [--piccolo 100000] [--giri 3] [--cartella DIR]
#include <expat.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include "comune/ArchivioGenerato.h"
#include "comune/ConvertitoreCsv.h"
#include "comune/Misura.h"
#include "comune/Processo.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <common/Messaggi.h>
#include <common/Sessione.h>
#include <pandex/Comunicazione.h>
#include <replication/Caricatore.h>
#include <replication/FormAspetta.h>
#include <replication/Replica.h>
#include <hostmsg/XMLDB2CON.h>

#include "support/AvviaPandexd.h"

namespace {

namespace fs = std::filesystem;
using namespace zefa::bench;

const char* const FileEsportazione[] = {"ContiContabili.xml", "EventiContabili.xml", "MovimentiContabili.xml",
                                        "TipiEventiContabili.xml", "EserciziContabili.xml"};

// As the host access library encodes a host path: every byte but the unreserved ones and '/'.
std::string Codifica(const std::string& testo) {
    static const char cifre[] = "0123456789ABCDEF";
    std::string r;
    for (unsigned char c : testo) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            r += static_cast<char>(c);
        } else {
            r += '%';
            r += cifre[c >> 4];
            r += cifre[c & 15];
        }
    }
    return r;
}

std::uint64_t Dimensione(const fs::path& cartella) {
    std::uint64_t n = 0;
    for (const char* nome : FileEsportazione) n += fs::file_size(cartella / nome);
    return n;
}

// Removes every file of the folder, creating it when missing.
void Svuota(const fs::path& cartella) {
    fs::create_directories(cartella);
    for (const auto& e : fs::directory_iterator(cartella)) fs::remove_all(e.path());
}

// The plain scan of the movements of the company on the host store, every column read.
double ScansioneMovimenti(const fs::path& store, long long* righe) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        Fallisci("sqlite: " + store.string());
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT * FROM movimenti_extra WHERE azienda = '504' ORDER BY serie, esercizio, numero",
                           -1, &s, nullptr) != SQLITE_OK)
        Fallisci(std::string("sqlite: ") + sqlite3_errmsg(db));
    const auto t = Orologio::now();
    std::size_t byte = 0;
    long long n = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(s); ++c) {
            sqlite3_column_text(s, c);
            byte += static_cast<std::size_t>(sqlite3_column_bytes(s, c));
        }
        ++n;
    }
    const double secondi = Secondi(t);
    sqlite3_finalize(s);
    sqlite3_close(db);
    if (byte == 0) Fallisci("scansione vuota");
    *righe = n;
    return secondi;
}

// One statement on an SQLite file (the host store while pandexd runs, as another tool would
// write it, or the replica), with ?1 bound to the integer; the first column of its first row.
long long SqlSuFile(const fs::path& file, const char* sql, long long valore = 0) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        Fallisci("sqlite: " + file.string());
    sqlite3_busy_timeout(db, 30000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        Fallisci(std::string("sqlite: ") + sqlite3_errmsg(db));
    sqlite3_bind_int64(st, 1, valore);
    const int passo = sqlite3_step(st);
    if (passo != SQLITE_ROW && passo != SQLITE_DONE) Fallisci(std::string("sqlite: ") + sqlite3_errmsg(db));
    const long long primo = passo == SQLITE_ROW ? sqlite3_column_int64(st, 0) : sqlite3_changes64(db);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return primo;
}

// A movement more in the store: a copy of the last one under the next number of its series.
constexpr const char* NuovoMovimento =
    "INSERT INTO movimenti_extra (azienda, serie, esercizio, numero, data, causale, conto_dare, conto_avere,"
    " conto_banca, descrizione, scadenza, importo, periodicita, mesi, creato_il, modificato_il)"
    " SELECT azienda, serie, esercizio, (SELECT max(numero) + 1 FROM movimenti_extra n WHERE n.azienda = m.azienda"
    " AND n.serie = m.serie AND n.esercizio = m.esercizio), data, causale, conto_dare, conto_avere, conto_banca,"
    " 'Registrato dopo la replica', scadenza, importo, periodicita, mesi, creato_il, modificato_il"
    " FROM movimenti_extra m WHERE azienda = '504' ORDER BY id DESC LIMIT 1";
// A thousand movements changed, from the ?1-th on.
constexpr const char* MilleModifiche =
    "UPDATE movimenti_extra SET descrizione = descrizione || ' *' WHERE id IN"
    " (SELECT id FROM movimenti_extra WHERE azienda = '504' ORDER BY id LIMIT 1000 OFFSET ?1)";

// Watches the progress line of the wait window from outside: the moment each new text is
// first painted, so that the end-to-end call can be split into its phases as it runs.
class Osservatore : public QObject {
public:
    struct Avviso {
        Orologio::time_point quando;
        QString testo;
    };
    std::vector<Avviso> avvisi;

    // The first moment a text starting with prefisso was shown; fallback when none was.
    Orologio::time_point Primo(const char* prefisso, Orologio::time_point fallback) const {
        for (const auto& a : avvisi)
            if (a.testo.startsWith(QString::fromUtf8(prefisso))) return a.quando;
        return fallback;
    }

protected:
    bool eventFilter(QObject* oggetto, QEvent* evento) override {
        if (evento->type() == QEvent::Paint && oggetto->objectName() == "LabelAvanzamento") {
            const QString testo = static_cast<QLabel*>(oggetto)->text();
            if (avvisi.empty() || avvisi.back().testo != testo) avvisi.push_back({Orologio::now(), testo});
        }
        return false;
    }
};

// The target as the line states it; a missed one says by how much and why.
std::string Obiettivo(const char* verso, double limite, double rapporto, const std::string& perche) {
    char testo[64];
    std::snprintf(testo, sizeof testo, "%s %.1f", verso, limite);
    const bool mancato = std::string(verso) == "<=" ? rapporto > limite : rapporto < limite;
    if (!mancato) return testo;
    char scarto[64];
    std::snprintf(scarto, sizeof scarto, ", mancato del %.0f%%: ", 100.0 * std::abs(rapporto / limite - 1.0));
    return testo + std::string(scarto) + perche;
}

class Banco {
public:
    explicit Banco(fs::path base) : base_(std::move(base)) {
        std::ofstream(base_ / "odbcinst.ini") << "";
        std::ofstream(base_ / "odbc.ini")
            << "[bench_replica]\nDriver = /usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n"
            << "Database = " << Replica().string() << "\nTimeout = 30000\n"
            << "[bench_importazione]\nDriver = /usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n"
            << "Database = " << Importazione().string() << "\nTimeout = 30000\n";
        ::setenv("ODBCINI", (base_ / "odbc.ini").c_str(), 1);
        ::setenv("ODBCSYSINI", base_.c_str(), 1);
        fs::create_directories(base_ / "lavoro");
        std::ofstream(base_ / "pandex.conf") << "cartella_lavoro = " << (base_ / "lavoro").string() << "\n";
        ::setenv("PANDEX_CONFIG", (base_ / "pandex.conf").c_str(), 1);
        ::setenv("ZEFAEXTRA_CARICATORE", CARICATOREDB2_LIBRERIA, 1);
        zefa::ImpostaMostratore([this](const std::string& testo) { messaggi_.push_back(testo); });
    }
    ~Banco() { zefa::ImpostaMostratore({}); }
    Banco(const Banco&) = delete;
    Banco& operator=(const Banco&) = delete;

    // Seconds of each round.
    struct Risultato {
        std::vector<double> fineAFine, esportazione, download, caricamento, resto, impronte;
        std::vector<double> scansione, curl, curlDurevole, importazione;
        // RichiediReplica once the replica holds the store, after one movement registered and
        // after a thousand changed.
        std::vector<double> dopoUno, dopoMille;
        double avanzamento = 0;
        // Inside the end-to-end call, from the progress line: until the request is sent, the
        // request, the files and their checks until the loader's first row count, the rest.
        std::vector<std::array<double, 4>> fasi;
        std::uint64_t byte = 0;
        long long righe = 0;
    };

    Risultato Misura(long movimenti, int giri) {
        Risultato r;
        const fs::path dati = base_ / ("dati-" + std::to_string(movimenti));
        const auto g = OpzioniArchivio(dati, movimenti);
        const auto generato = pandexd::strumenti::Genera(g);
        std::fprintf(stderr, "bench_replica: archivio di %lld movimenti creato in %.1f s\n",
                     static_cast<long long>(generato.movimenti), generato.secondi);

        zefa::test::PandexdFiglio::Opzioni o;
        o.eseguibile = PANDEXD_ESEGUIBILE;
        o.dati = dati;
        o.fileLog = base_ / ("pandexd-" + std::to_string(movimenti) + ".log");
        zefa::test::PandexdFiglio host(o);

        // The session of a user who has just registered movements: the connection to the
        // host is open.
        pandex::AzzeraGlobali();
        auto& s = zefa::SessioneCorrente();
        s = zefa::Sessione{};
        s.CodiceAzienda = g.azienda;
        s.HostIP = host.Indirizzo();
        s.DB2Source = "bench_replica";
        {
            zefa::XMLDB2CON avvio;
            pandex::ComunicazioneGlobale().InviaRichiesta(s.HostIP, "VB0002", {g.azienda, "EXTRAMASTRI", "", ""},
                                                          avvio);
        }
        const std::vector<std::string> parametri = {g.azienda, "EXTRA", "", "", "", "", "EXTRAMOD", ""};
        const fs::path lavoro = base_ / "lavoro" / "DB2CON";
        const fs::path parti = base_ / "parti";
        const fs::path copie = base_ / "curl";

        for (int giro = 0; giro < giri; ++giro) {
            // End to end, into a replica that does not exist yet, from an empty work folder.
            AzzeraReplica();
            Svuota(lavoro);
            messaggi_.clear();
            Osservatore osservatore;
            qApp->installEventFilter(&osservatore);
            ::sync();
            const auto t = Orologio::now();
            const std::string esito = zefa::RichiediReplica();
            const auto fine = Orologio::now();
            qApp->removeEventFilter(&osservatore);
            r.fineAFine.push_back(Secondi(t, fine));
            {
                const auto richiesta = osservatore.Primo("Richiesta", t);
                const auto file = osservatore.Primo("File 1", richiesta);
                const auto carica = osservatore.Primo("Caricamento", file);
                r.fasi.push_back(
                    {Secondi(t, richiesta), Secondi(richiesta, file), Secondi(file, carica), Secondi(carica, fine)});
            }
            if (esito == "error" || !messaggi_.empty())
                Fallisci("RichiediReplica: " + esito + (messaggi_.empty() ? "" : " — " + messaggi_.front()));
            // The loader's summary names the rows of each table: every movement has arrived.
            if (esito.find("EventiContabili " + std::to_string(movimenti) + " righe") == std::string::npos)
                Fallisci("RichiediReplica: " + esito);
            if (giro == 0) std::fprintf(stderr, "bench_replica: %s\n", esito.c_str());
            fs::remove_all(s.RispostaDB2CON->MsgDirectory);
            // What the manifest check costs: the SHA-256 of the five files that arrived.
            const auto ti = Orologio::now();
            for (const char* nome : FileEsportazione) Impronta(lavoro / nome);
            r.impronte.push_back(Secondi(ti));

            // The same steps one by one, each followed at once by its baseline, so that both
            // meet the same state of the machine: the request beside a scan of the store, the
            // five files beside curl (and curl with the files flushed to disk, as RiceviFile
            // leaves them), the load beside the shell's CSV import.
            zefa::XMLDB2CON risposta;
            ::sync();
            const auto te = Orologio::now();
            pandex::ComunicazioneGlobale().InviaRichiesta(s.HostIP, "DB2CON", parametri, risposta);
            r.esportazione.push_back(Secondi(te));
            if (risposta.MsgDirectory.empty()) Fallisci("DB2CON senza MSGDIRECTORY");
            const std::string cartellaHost = risposta.MsgDirectory;
            long long scanditi = 0;
            ::sync();
            r.scansione.push_back(ScansioneMovimenti(dati / "pandexd.sqlite", &scanditi));
            if (scanditi != movimenti) Fallisci("la scansione conta " + std::to_string(scanditi) + " movimenti");

            r.download.push_back(RiceviCinque(s.HostIP, cartellaHost, parti));
            // The manifest beside them, untimed, as in the work folder the loader is given.
            pandex::ComunicazioneGlobale().RiceviFile(s.HostIP, cartellaHost + "/Manifesto.txt",
                                                      (parti / "Manifesto.txt").string());
            r.byte = Dimensione(parti);
            r.curl.push_back(Curl(host.Porta(), cartellaHost, copie, false));
            if (Dimensione(copie) != r.byte) Fallisci("curl ha ricevuto file di dimensione diversa");
            r.curlDurevole.push_back(Curl(host.Porta(), cartellaHost, copie, true));

            AzzeraReplica();
            ::sync();
            {
                auto caricatore = zefa::CaricatoreDB2::Crea();
                const auto tc = Orologio::now();
                caricatore->CaricaFileXML(zefa::RigaComandoCaricatore(false), parti.string());
                r.caricamento.push_back(Secondi(tc));
            }
            r.importazione.push_back(ImportaCsv(parti, &r.righe));
            r.resto.push_back(r.fineAFine.back() - r.esportazione.back() - r.download.back() - r.caricamento.back());
            fs::remove_all(cartellaHost);
        }

        // What the progress line costs: as many repaints of the shown wait window as a load of
        // these rows asks for (one per batch of 1000 rows and two per table).
        {
            zefa::FormAspetta finestra;
            finestra.show();
            QApplication::processEvents();
            const long long avvisi = r.righe / 1000 + 10;
            const auto ta = Orologio::now();
            for (long long i = 0; i < avvisi; ++i)
                finestra.Avanzamento(QString("Caricamento MovimentiContabili: %1 righe").arg(i * 1000));
            r.avanzamento = Secondi(ta);
        }

        // What the user waits for when the replica is already there: the replica holds the
        // loader's last complete load above (the shell imports into a database of its own);
        // each round changes the store, then replicates.
        const fs::path store = dati / "pandexd.sqlite";
        const auto replicaDopo = [&](std::vector<double>& tempi, const char* cambio, long long valore,
                                     const char* controllo, long long atteso) {
            SqlSuFile(store, cambio, valore);
            Svuota(lavoro);
            messaggi_.clear();
            ::sync();
            const auto t = Orologio::now();
            const std::string esito = zefa::RichiediReplica();
            tempi.push_back(Secondi(t));
            if (esito == "error" || !messaggi_.empty())
                Fallisci("RichiediReplica: " + esito + (messaggi_.empty() ? "" : " — " + messaggi_.front()));
            if (const long long visti = SqlSuFile(Replica(), controllo); visti != atteso)
                Fallisci("la replica ha " + std::to_string(visti) + " righe attese " + std::to_string(atteso));
            fs::remove_all(s.RispostaDB2CON->MsgDirectory);
        };
        for (int giro = 0; giro < giri; ++giro)
            replicaDopo(r.dopoUno, NuovoMovimento, 0, "SELECT count(*) FROM EventiContabili", movimenti + giro + 1);
        for (int giro = 0; giro < giri; ++giro)
            replicaDopo(r.dopoMille, MilleModifiche, 1000LL * giro,
                        "SELECT count(*) FROM EventiContabili WHERE Descrizione LIKE '% *'", 1000LL * (giro + 1));

        for (const auto& c : {parti, copie, lavoro, base_ / "csv"}) fs::remove_all(c);
        Azzera(Importazione());
        host.Ferma();
        pandex::AzzeraGlobali();
        fs::remove_all(dati);
        return r;
    }

private:
    fs::path Replica() const { return base_ / "replica.sqlite"; }
    // The shell's own database: the replica keeps the loader's load, with its position, for
    // the changes measured after the rounds.
    fs::path Importazione() const { return base_ / "importazione.sqlite"; }

    // The file's SHA-256, read in 64 KiB blocks, as the manifest check does.
    static void Impronta(const fs::path& file) {
        std::ifstream ingresso(file, std::ios::binary);
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> contesto(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        if (!ingresso || !contesto || EVP_DigestInit_ex(contesto.get(), EVP_sha256(), nullptr) != 1)
            Fallisci("SHA-256 di " + file.string());
        std::vector<char> blocco(1 << 16);
        while (ingresso) {
            ingresso.read(blocco.data(), static_cast<std::streamsize>(blocco.size()));
            EVP_DigestUpdate(contesto.get(), blocco.data(), static_cast<std::size_t>(ingresso.gcount()));
        }
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int lunghezza = 0;
        EVP_DigestFinal_ex(contesto.get(), digest, &lunghezza);
    }

    void AzzeraReplica() { Azzera(Replica()); }
    static void Azzera(const fs::path& db) {
        for (const char* s : {"", "-journal", "-wal", "-shm"}) fs::remove(db.string() + s);
    }

    // Every download starts as CaricaReplica's does, into a folder without the files, and
    // with nothing of the earlier steps still waiting to be written to disk.
    static void Prepara(const fs::path& locale) {
        Svuota(locale);
        ::sync();
    }

    static double RiceviCinque(const std::string& hostIP, const std::string& cartellaHost, const fs::path& locale) {
        Prepara(locale);
        const auto t = Orologio::now();
        for (const char* nome : FileEsportazione)
            pandex::ComunicazioneGlobale().RiceviFile(hostIP, cartellaHost + "/" + nome, (locale / nome).string());
        return Secondi(t);
    }

    // One curl process for the five files, on one kept-alive connection, as the library does;
    // durevole: then each file flushed to disk, as RiceviFile does before it renames it.
    static double Curl(int porta, const std::string& cartellaHost, const fs::path& locale, bool durevole) {
        std::vector<std::string> argv = {"curl", "-s", "-f", "-A", "pandex/1"};
        for (const char* nome : FileEsportazione) {
            argv.push_back("-o");
            argv.push_back((locale / nome).string());
            argv.push_back("http://127.0.0.1:" + std::to_string(porta) +
                           "/pandex/v1/file?percorso=" + Codifica(cartellaHost + "/" + nome));
        }
        Prepara(locale);
        const auto t = Orologio::now();
        const Processo p = Esegui(argv, "");
        if (!Riuscito(p)) Fallisci("curl non riuscito");
        if (durevole) {
            for (const char* nome : FileEsportazione) {
                const int fd = ::open((locale / nome).c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0 || ::fsync(fd) != 0) Fallisci("fsync di " + std::string(nome));
                ::close(fd);
            }
        }
        return Secondi(t);
    }

    // The sqlite3 shell importing the rows of the export, converted to CSV beforehand, into
    // the loader's own empty tables, in one transaction.
    double ImportaCsv(const fs::path& xml, long long* righe) {
        const fs::path csv = base_ / "csv";
        Svuota(csv);
        *righe = 0;
        for (const auto& t : Tabelle)
            *righe += ConvertitoreCsv::Converti(xml / (std::string(t.tabella) + ".xml"),
                                                csv / (std::string(t.tabella) + ".csv"), t.aziendaDallaRadice);
        Azzera(Importazione());
        zefa::CaricatoreDB2::Crea()->CambiaRegistrazione("-DB2SOURCE bench_importazione -DB2USER  -DB2PASS ", "504",
                                                         "X", "X", "1");
        std::string script = ".mode csv\nBEGIN;\n";
        for (const auto& t : Tabelle)
            script += ".import " + (csv / (std::string(t.tabella) + ".csv")).string() + " " + t.tabella + "\n";
        script += "COMMIT;\n";
        ::sync();
        const Processo p = Esegui({"sqlite3", "-bail", Importazione().string()}, script);
        if (!Riuscito(p)) Fallisci("sqlite3 .import: " + p.uscita);
        return p.secondi;
    }

    fs::path base_;
    std::vector<std::string> messaggi_;
};

}  // namespace

int main(int argc, char** argv) {
    long movimenti = 1000000, piccolo = 100000;
    int giri = 3;
    std::string cartellaScelta;
    {
        CLI::App app{"La replica dall'inizio alla fine", "bench_replica"};
        app.add_option("--movimenti", movimenti, "Movimenti dell'archivio grande")->check(CLI::Range(1, 100'000'000));
        app.add_option("--piccolo", piccolo, "Movimenti dell'archivio piccolo")->check(CLI::Range(1, 100'000'000));
        app.add_option("--giri", giri, "Giri di ogni misura (si prende la mediana)")->check(CLI::Range(1, 50));
        app.add_option("--cartella", cartellaScelta, "Dove creare i file temporanei");
        CLI11_PARSE(app, argc, argv);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication applicazione(argc, argv);

    std::string modello =
        ((cartellaScelta.empty() ? fs::temp_directory_path() : fs::path(cartellaScelta)) / "zefa-bench-replica-XXXXXX")
            .string();
    if (!::mkdtemp(modello.data())) Fallisci("mkdtemp: " + modello);
    struct Pulizia {
        fs::path p;
        ~Pulizia() {
            std::error_code ec;
            fs::remove_all(p, ec);
        }
    } pulizia{modello};

    try {
        Banco banco{fs::path(modello)};
        for (long n : {piccolo, movimenti}) {
            const auto r = banco.Misura(n, giri);
            const std::string nome = "replica.fine_a_fine_" + std::to_string(n);
            const double mb = static_cast<double>(r.byte) / 1e6;
            std::fprintf(stderr,
                         "bench_replica: %ld movimenti, %lld righe, %.0f MB; fuori dalle tre parti: %.2f s, di cui"
                         " SHA-256 dei file per il manifesto %.2f s, riga di avanzamento %.2f s, attesa fissa della"
                         " finestra 0.20 s\n",
                         n, r.righe, mb, Mediana(r.resto), Mediana(r.impronte), r.avanzamento);
            std::array<double, 4> fasi{};
            for (std::size_t i = 0; i < fasi.size(); ++i) {
                std::vector<double> v;
                for (const auto& f : r.fasi) v.push_back(f[i]);
                fasi[i] = Mediana(v);
            }
            std::fprintf(stderr,
                         "bench_replica: dentro RichiediReplica: finestra e attesa %.2f s, esportazione %.2f s, file e"
                         " verifiche (manifesto, controllo del caricatore) %.2f s, caricamento %.2f s\n",
                         fasi[0], fasi[1], fasi[2], fasi[3]);
            if (n == movimenti) {
                // RiceviFile leaves each file on disk before it renames it: the fair baseline
                // flushes curl's files too. Plain curl stays beside it, for what the flush costs.
                const std::string download = "replica.ricevifile_" + std::to_string(n);
                const double veloce = mb / Mediana(r.download), durevole = mb / Mediana(r.curlDurevole);
                StampaCifra(download + "_su_disco", veloce, "MB/s", "curl + fsync dei file", durevole,
                            Obiettivo(">=", 0.9, veloce / durevole,
                                      "RiceviFile aspetta che ogni file sia sul disco prima di rinominarlo"),
                            0);
                StampaCifra(download, veloce, "MB/s", "curl (file non ancora sul disco)", mb / Mediana(r.curl), "none",
                            0);
            }
            std::vector<double> basi;
            for (std::size_t i = 0; i < r.scansione.size(); ++i)
                basi.push_back(r.scansione[i] + r.curl[i] + r.importazione[i]);
            {
                // The large store has the tighter target. The fixed wait of the window is in the
                // figure, not in the baselines.
                const double limite = n == movimenti ? 1.5 : 1.7, totale = Mediana(r.fineAFine);
                char perche[160];
                std::snprintf(perche, sizeof perche,
                              "il caricamento da solo è %.2f× sqlite3 .import; attesa fissa della finestra 0.20 s",
                              Mediana(r.caricamento) / Mediana(r.importazione));
                StampaCifra(nome, totale, "s", "scansione + curl + sqlite3 .import", Mediana(basi),
                            Obiettivo("<=", limite, totale / Mediana(basi), perche), 2);
            }
            StampaCifra(nome + ".esportazione", Mediana(r.esportazione), "s", "sqlite.scansione_movimenti",
                        Mediana(r.scansione), "none", 2);
            StampaCifra(nome + ".download", Mediana(r.download), "s", "curl", Mediana(r.curl), "none", 2);
            StampaCifra(nome + ".caricamento", Mediana(r.caricamento), "s", "sqlite3 .import CSV",
                        Mediana(r.importazione), "none", 2);
            StampaCifra("replica.incrementale_1_movimento_" + std::to_string(n), Mediana(r.dopoUno), "s",
                        "replica completa dello stesso archivio", Mediana(r.fineAFine), "<= 0.5 s", 2);
            StampaCifra("replica.incrementale_1000_movimenti_" + std::to_string(n), Mediana(r.dopoMille), "s",
                        "replica completa dello stesso archivio", Mediana(r.fineAFine), "<= 1 s", 2);
        }
    } catch (const std::exception& e) {
        Fallisci(e.what());
    }
    return 0;
}
