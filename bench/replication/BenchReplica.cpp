// The replication as the user lives it, against the real pandexd binary (a child process on
// loopback, over a store made by the generator), each figure beside baselines measured in
// the same run:
//   - the download of the five export files of the large export through RiceviFile, MB/s,
//     beside curl fetching the same files from the same host (median of a few rounds);
//   - end to end, for the small and the large store: from the call of RichiediReplica (wait
//     window on the offscreen platform) to the replica loaded into SQLite through ODBC,
//     beside the sum of three baselines: a plain scan of the movements on the host store,
//     curl of the same files, the sqlite3 shell importing the same rows from CSV. Its parts
//     (the DB2CON request, the five RiceviFile, the loader's CaricaFileXML) are measured
//     again one by one right after, each beside its own baseline.
//
//   bench_replica [--movimenti 1000000] [--piccolo 100000] [--giri 3] [--cartella DIR]
#include <CLI/CLI.hpp>
#include <expat.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <common/Messaggi.h>
#include <common/Sessione.h>
#include <pandex/Comunicazione.h>
#include <replication/Caricatore.h>
#include <replication/Replica.h>
#include <zefaextra/zefaextra.h>

#include "host/strumenti/Generatore.h"
#include "host/strumenti/ProcessoPandexd.h"

namespace {

namespace fs = std::filesystem;
using Orologio = std::chrono::steady_clock;

double Secondi(Orologio::time_point da) { return std::chrono::duration<double>(Orologio::now() - da).count(); }

double Mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

[[noreturn]] void Fallisci(const std::string& perche) {
    std::fprintf(stderr, "bench_replica: %s\n", perche.c_str());
    std::exit(1);
}

void Riga(const std::string& nome, double valore, const char* unita, const std::string& base, double valoreBase,
          const char* obiettivo, int decimali = 2) {
    std::printf("%s: %.*f %s (baseline %s: %.*f %s, ratio %.2f, target %s)\n", nome.c_str(), decimali, valore, unita,
                base.c_str(), decimali, valoreBase, unita, valore / valoreBase, obiettivo);
    std::fflush(stdout);
}

const char* const FileEsportazione[] = {"ContiContabili.xml", "EventiContabili.xml", "MovimentiContabili.xml",
                                        "TipiEventiContabili.xml", "EserciziContabili.xml"};

// Runs argv with ingresso on its standard input; returns the wait status and the seconds
// from fork to exit, and collects standard output.
struct Processo {
    int stato = -1;
    double secondi = 0;
    std::string uscita;
};

Processo Esegui(const std::vector<std::string>& argv, const std::string& ingresso) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) Fallisci("pipe");
    std::vector<char*> a;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    const auto inizio = Orologio::now();
    const pid_t pid = ::fork();
    if (pid < 0) Fallisci("fork");
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        if (!getenv("ZEFA_BENCH_STDERR")) {
            const int nulla = ::open("/dev/null", O_WRONLY);
            ::dup2(nulla, 2);
        }
        ::execvp(a[0], a.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (!ingresso.empty() && ::write(in[1], ingresso.data(), ingresso.size()) < 0) Fallisci("write");
    ::close(in[1]);
    Processo p;
    char blocco[4096];
    for (ssize_t n; (n = ::read(out[0], blocco, sizeof blocco)) > 0;) p.uscita.append(blocco, static_cast<std::size_t>(n));
    ::close(out[0]);
    ::waitpid(pid, &p.stato, 0);
    p.secondi = Secondi(inizio);
    return p;
}

bool Riuscito(const Processo& p) { return WIFEXITED(p.stato) && WEXITSTATUS(p.stato) == 0; }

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

// One CSV per export file: the fields of every row in document order (the Azienda of the
// files whose rows carry none first, from the root), as the loader stores them; the same
// conversion as the loader benchmark's.
class ConvertitoreCsv {
public:
    static long long Converti(const fs::path& xml, const fs::path& csv, bool aziendaDallaRadice) {
        ConvertitoreCsv c(csv, aziendaDallaRadice);
        XML_Parser p = XML_ParserCreate("UTF-8");
        XML_SetUserData(p, &c);
        XML_SetElementHandler(p, &Inizio, &Fine);
        XML_SetCharacterDataHandler(p, &Testo);
        std::FILE* f = std::fopen(xml.c_str(), "rb");
        if (!f) Fallisci("apertura di " + xml.string());
        for (;;) {
            void* b = XML_GetBuffer(p, 1 << 16);
            const std::size_t n = std::fread(b, 1, 1 << 16, f);
            if (XML_ParseBuffer(p, static_cast<int>(n), n == 0) != XML_STATUS_OK) Fallisci("XML " + xml.string());
            if (n == 0) break;
        }
        std::fclose(f);
        XML_ParserFree(p);
        return c.righe_;
    }

private:
    ConvertitoreCsv(const fs::path& csv, bool azienda) : out_(csv, std::ios::binary), aziendaDallaRadice_(azienda) {}

    static void XMLCALL Inizio(void* d, const XML_Char* nome, const XML_Char** attr) {
        auto* c = static_cast<ConvertitoreCsv*>(d);
        ++c->profondita_;
        if (c->profondita_ == 1) {
            for (int i = 0; attr[i]; i += 2) {
                if (std::strcmp(attr[i], "azienda") == 0) c->azienda_ = attr[i + 1];
            }
        } else if (c->profondita_ == 2) {
            c->campi_ = 0;
            if (c->aziendaDallaRadice_) c->Campo(c->azienda_);
        } else if (c->profondita_ == 3) {
            c->valore_.clear();
            c->nullabile_ = std::strcmp(nome, "Scadenza") == 0 || std::strcmp(nome, "ContoBanca") == 0;
        }
    }
    static void XMLCALL Fine(void* d, const XML_Char*) {
        auto* c = static_cast<ConvertitoreCsv*>(d);
        if (c->profondita_ == 3) c->Campo(c->valore_, c->nullabile_);
        if (c->profondita_ == 2) {
            c->out_ << '\n';
            ++c->righe_;
        }
        --c->profondita_;
    }
    static void XMLCALL Testo(void* d, const XML_Char* s, int n) {
        auto* c = static_cast<ConvertitoreCsv*>(d);
        if (c->profondita_ == 3) c->valore_.append(s, static_cast<std::size_t>(n));
    }
    // An empty value is NULL only in the columns where the loader stores NULL.
    void Campo(const std::string& v, bool nullabile = false) {
        if (campi_++) out_ << ',';
        if (v.empty() && !nullabile) {
            out_ << "\"\"";
            return;
        }
        if (v.find_first_of(",\"\r\n") == std::string::npos) {
            out_ << v;
            return;
        }
        out_ << '"';
        for (char ch : v) {
            if (ch == '"') out_ << '"';
            out_ << ch;
        }
        out_ << '"';
    }

    std::ofstream out_;
    bool aziendaDallaRadice_;
    std::string azienda_, valore_;
    int profondita_ = 0, campi_ = 0;
    bool nullabile_ = false;
    long long righe_ = 0;
};

struct FileTabella {
    const char* tabella;
    bool aziendaDallaRadice;
};
const FileTabella Tabelle[] = {{"ContiContabili", true},
                               {"EventiContabili", false},
                               {"MovimentiContabili", false},
                               {"TipiEventiContabili", true},
                               {"EserciziContabili", false}};

// The plain scan of the movements of the company on the host store, every column read.
double ScansioneMovimenti(const fs::path& store, long long* righe) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) Fallisci("sqlite: " + store.string());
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

class Banco {
public:
    Banco(fs::path base) : base_(std::move(base)) {
        std::ofstream(base_ / "odbcinst.ini") << "";
        std::ofstream(base_ / "odbc.ini") << "[bench_replica]\nDriver = /usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n"
                                          << "Database = " << Replica().string() << "\nTimeout = 30000\n";
        ::setenv("ODBCINI", (base_ / "odbc.ini").c_str(), 1);
        ::setenv("ODBCSYSINI", base_.c_str(), 1);
        fs::create_directories(base_ / "lavoro");
        std::ofstream(base_ / "pandex.conf") << "cartella_lavoro = " << (base_ / "lavoro").string() << "\n";
        ::setenv("PANDEX_CONFIG", (base_ / "pandex.conf").c_str(), 1);
        ::setenv("ZEFAEXTRA_CARICATORE", CARICATOREDB2_LIBRERIA, 1);
        zefa::ImpostaMostratore([this](const std::string& testo) { messaggi_.push_back(testo); });
    }
    ~Banco() { zefa::ImpostaMostratore({}); }

    struct Risultato {
        double fineAFine = 0;
        double esportazione = 0, download = 0, caricamento = 0;
        double scansione = 0, curl = 0, importazione = 0;
        std::vector<double> downloadGiri, curlGiri;
        std::uint64_t byte = 0;
        long long movimenti = 0, righe = 0;
    };

    Risultato Misura(long movimenti, int giriDownload) {
        Risultato r;
        const fs::path dati = base_ / ("dati-" + std::to_string(movimenti));
        pandexd::strumenti::OpzioniGeneratore g;
        g.cartellaDati = dati;
        g.conti = 10000;
        g.movimenti = movimenti;
        g.sovrascrivi = true;
        const auto generato = pandexd::strumenti::Genera(g);
        std::fprintf(stderr, "bench_replica: archivio di %lld movimenti creato in %.1f s\n",
                     static_cast<long long>(generato.movimenti), generato.secondi);

        pandexd::strumenti::ProcessoPandexd::Opzioni o;
        o.eseguibile = PANDEXD_ESEGUIBILE;
        o.dati = dati;
        o.fileLog = base_ / ("pandexd-" + std::to_string(movimenti) + ".log");
        pandexd::strumenti::ProcessoPandexd host(o);

        // The session of a user who has just registered movements: the connection to the
        // host is open.
        pandex::AzzeraGlobali();
        auto& s = zefa::SessioneCorrente();
        s = zefa::Sessione{};
        s.CodiceAzienda = g.azienda;
        s.HostIP = host.Indirizzo();
        s.DB2Source = "bench_replica";
        s.DB2User = "";
        s.DB2Pass = "";
        const std::vector<std::string> parametri = {g.azienda, "EXTRA", "", "", "", "", "EXTRAMOD", ""};
        {
            zefa::XMLDB2CON avvio;
            pandex::ComunicazioneGlobale().InviaRichiesta(s.HostIP, "VB0002", {g.azienda, "EXTRAMASTRI", "", ""}, avvio);
        }

        // End to end, into a replica that does not exist yet.
        AzzeraReplica();
        messaggi_.clear();
        {
            const auto t = Orologio::now();
            const std::string esito = zefa::RichiediReplica();
            r.fineAFine = Secondi(t);
            if (esito == "error" || !messaggi_.empty())
                Fallisci("RichiediReplica: " + esito + (messaggi_.empty() ? "" : " — " + messaggi_.front()));
            std::fprintf(stderr, "bench_replica: RichiediReplica: %s\n", esito.c_str());
            fs::remove_all(s.RispostaDB2CON->MsgDirectory);
        }

        // The same steps one by one: the request, the five files, the load.
        const fs::path parti = base_ / "parti";
        Svuota(parti);
        AzzeraReplica();
        zefa::XMLDB2CON risposta;
        {
            const auto t = Orologio::now();
            pandex::ComunicazioneGlobale().InviaRichiesta(s.HostIP, "DB2CON", parametri, risposta);
            r.esportazione = Secondi(t);
            if (risposta.MsgDirectory.empty()) Fallisci("DB2CON senza MSGDIRECTORY");
        }
        const std::string cartellaHost = risposta.MsgDirectory;
        r.download = RiceviCinque(s.HostIP, cartellaHost, parti);
        r.byte = Dimensione(parti);
        {
            auto caricatore = zefa::CaricatoreDB2::Crea();
            const auto t = Orologio::now();
            const std::string riepilogo = caricatore->CaricaFileXML(zefa::RigaComandoCaricatore(false), parti.string());
            r.caricamento = Secondi(t);
            std::fprintf(stderr, "bench_replica: %s\n", riepilogo.c_str());
        }

        // Baselines: the scan of the store, curl of the same files, the shell's CSV import.
        r.scansione = ScansioneMovimenti(dati / "pandexd.sqlite", &r.movimenti);
        if (r.movimenti != movimenti) Fallisci("la scansione conta " + std::to_string(r.movimenti) + " movimenti");
        const fs::path copie = base_ / "curl";
        Svuota(copie);
        r.curl = Curl(host.Porta(), cartellaHost, copie);
        if (Dimensione(copie) != r.byte) Fallisci("curl ha ricevuto file di dimensione diversa");
        r.importazione = ImportaCsv(parti, &r.righe);

        // More rounds of the download, RiceviFile and curl taking turns.
        r.downloadGiri = {r.download};
        r.curlGiri = {r.curl};
        for (int i = 1; i < giriDownload; ++i) {
            r.downloadGiri.push_back(RiceviCinque(s.HostIP, cartellaHost, parti));
            r.curlGiri.push_back(Curl(host.Porta(), cartellaHost, copie));
        }

        fs::remove_all(cartellaHost);
        fs::remove_all(parti);
        fs::remove_all(copie);
        fs::remove_all(base_ / "csv");
        fs::remove_all(base_ / "lavoro" / "DB2CON");
        host.Ferma();
        pandex::AzzeraGlobali();
        fs::remove_all(dati);
        return r;
    }

private:
    fs::path Replica() const { return base_ / "replica.sqlite"; }

    void AzzeraReplica() {
        for (const char* s : {"", "-journal", "-wal", "-shm"}) fs::remove(Replica().string() + s);
    }

    static double RiceviCinque(const std::string& hostIP, const std::string& cartellaHost, const fs::path& locale) {
        const auto t = Orologio::now();
        for (const char* nome : FileEsportazione)
            pandex::ComunicazioneGlobale().RiceviFile(hostIP, cartellaHost + "/" + nome, (locale / nome).string());
        return Secondi(t);
    }

    // One curl process for the five files, on one kept-alive connection, as the library does.
    static double Curl(int porta, const std::string& cartellaHost, const fs::path& locale) {
        std::vector<std::string> argv = {"curl", "-s", "-f", "-A", "pandex/1"};
        for (const char* nome : FileEsportazione) {
            argv.push_back("-o");
            argv.push_back((locale / nome).string());
            argv.push_back("http://127.0.0.1:" + std::to_string(porta) +
                           "/pandex/v1/file?percorso=" + Codifica(cartellaHost + "/" + nome));
        }
        const Processo p = Esegui(argv, "");
        if (!Riuscito(p)) Fallisci("curl non riuscito");
        return p.secondi;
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
        AzzeraReplica();
        zefa::CaricatoreDB2::Crea()->CambiaRegistrazione(zefa::RigaComandoCaricatore(false), "504", "X", "X", "1");
        std::string script = ".mode csv\nBEGIN;\n";
        for (const auto& t : Tabelle)
            script += ".import " + (csv / (std::string(t.tabella) + ".csv")).string() + " " + t.tabella + "\n";
        script += "COMMIT;\n";
        const Processo p = Esegui({"sqlite3", "-bail", Replica().string()}, script);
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
        app.add_option("--giri", giri, "Giri del download sull'archivio grande")->check(CLI::Range(1, 50));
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
            const auto r = banco.Misura(n, n == movimenti ? giri : 1);
            const std::string nome = "replica.fine_a_fine_" + std::to_string(n);
            const double mb = static_cast<double>(r.byte) / 1e6;
            std::fprintf(stderr,
                         "bench_replica: %ld movimenti, %lld righe, %.0f MB; fuori dalle parti (finestra, manifesto,"
                         " avanzamento): %.2f s\n",
                         n, r.righe, mb, r.fineAFine - r.esportazione - r.download - r.caricamento);
            if (n == movimenti) {
                Riga("replica.ricevifile_" + std::to_string(n), mb / Mediana(r.downloadGiri), "MB/s", "curl",
                     mb / Mediana(r.curlGiri), ">= 0.8", 0);
            }
            Riga(nome, r.fineAFine, "s", "scansione + curl + sqlite3 .import", r.scansione + r.curl + r.importazione,
                 "<= 2");
            Riga(nome + ".esportazione", r.esportazione, "s", "sqlite.scansione_movimenti", r.scansione, "none");
            Riga(nome + ".download", r.download, "s", "curl", r.curl, "none");
            Riga(nome + ".caricamento", r.caricamento, "s", "sqlite3 .import CSV", r.importazione, "none");
        }
    } catch (const std::exception& e) {
        Fallisci(e.what());
    }
    return 0;
}
