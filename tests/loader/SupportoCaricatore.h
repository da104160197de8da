// What the loader tests share: a host store in a temporary folder exported by pandexd's own
// DB2CON code, the expected content of every replica table read from the files, the table
// content read back through ODBC, and the load tool run as a child process.
//
// The loader's configuration file is one that does not exist (the defaults), whatever the
// user running the tests has: CARICATOREDB2_CONFIG is set before main. A test that wants a
// configuration sets the variable itself, and puts it back (ConfigurazioneDiProva).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <pugixml.hpp>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "caricatoredb2/CaricatoreDB2.h"
#include "db2con/Esportazione.h"
#include "demo/DatiDemo.h"
#include "store/Magazzino.h"
#include "store/Sql.h"
#include "strumenti/Generatore.h"
#include "support/CartellaTemporanea.h"
#include "support/DatabaseDiProva.h"
#include <util/PiccoMemoria.h>

namespace provacaricatore {

namespace fs = std::filesystem;
using zefa::test::CartellaTemporanea;
using zefa::test::LeggiFile;
using zefa::test::ScriviFile;

inline const std::string ConfigurazioneAssente = "/nonexistent/zefa-test/caricatoredb2.conf";
inline const bool ConfigurazioneIsolata = [] {
    ::setenv("CARICATOREDB2_CONFIG", ConfigurazioneAssente.c_str(), 1);
    return true;
}();

// CARICATOREDB2_CONFIG naming a file with that text, for the life of the object.
class ConfigurazioneDiProva {
public:
    explicit ConfigurazioneDiProva(const std::string& testo) : percorso_(cartella_ / "caricatoredb2.conf") {
        ScriviFile(percorso_, testo);
        ::setenv("CARICATOREDB2_CONFIG", percorso_.c_str(), 1);
    }
    ~ConfigurazioneDiProva() { ::setenv("CARICATOREDB2_CONFIG", ConfigurazioneAssente.c_str(), 1); }
    ConfigurazioneDiProva(const ConfigurazioneDiProva&) = delete;
    ConfigurazioneDiProva& operator=(const ConfigurazioneDiProva&) = delete;
    const fs::path& Percorso() const { return percorso_; }

private:
    CartellaTemporanea cartella_{"zefa-config"};
    fs::path percorso_;
};

using Tabella = std::vector<std::vector<std::string>>;
using Tabelle = std::map<std::string, Tabella>;

struct Colonne {
    const char* tabella;
    const char* file;
    const char* riga;
    bool aziendaDallaRadice;
    std::vector<std::string> campi;
    std::vector<std::string> nullSeVuoti;
};

// The replica's tables as the tests expect them (independent of the loader's own list).
inline const std::vector<Colonne>& Schema() {
    static const std::vector<Colonne> s = {
        {"ContiContabili",
         "ContiContabili.xml",
         "Conto",
         true,
         {"Codice", "CodiceMastro", "CodiceConto", "Descrizione", "DescrizioneMastro", "TipoMastro", "Utilizzabile"},
         {}},
        {"EventiContabili",
         "EventiContabili.xml",
         "Evento",
         false,
         {"Azienda", "Serie", "Esercizio", "Numero", "Data", "Causale", "Descrizione", "Scadenza", "Periodicita",
          "Mesi", "Modificato"},
         {"Scadenza"}},
        {"MovimentiContabili",
         "MovimentiContabili.xml",
         "Movimento",
         false,
         {"Azienda", "Serie", "Esercizio", "Numero", "Riga", "Segno", "Conto", "ContoBanca", "Importo"},
         {"ContoBanca"}},
        {"TipiEventiContabili", "TipiEventiContabili.xml", "TipoEvento", true, {"Codice", "Descrizione"}, {}},
        {"EserciziContabili",
         "EserciziContabili.xml",
         "Esercizio",
         false,
         {"Azienda", "Codice", "DataInizio", "DataFine"},
         {}},
    };
    return s;
}

// Every table as the files of cartella say it must be, rows sorted.
inline Tabelle AttesoDaiFile(const fs::path& cartella) {
    Tabelle t;
    for (const auto& c : Schema()) {
        pugi::xml_document doc;
        EXPECT_TRUE(doc.load_file((cartella / c.file).c_str()));
        const auto radice = doc.document_element();
        auto& righe = t[c.tabella];
        for (auto r : radice.children(c.riga)) {
            std::vector<std::string> riga;
            if (c.aziendaDallaRadice) riga.push_back(radice.attribute("azienda").value());
            for (const auto& campo : c.campi) {
                std::string v = r.child(campo.c_str()).text().get();
                if (v.empty() && std::find(c.nullSeVuoti.begin(), c.nullSeVuoti.end(), campo) != c.nullSeVuoti.end())
                    v = "<NULL>";
                riga.push_back(v);
            }
            righe.push_back(std::move(riga));
        }
        std::sort(righe.begin(), righe.end());
    }
    return t;
}

// A column as the files give it: the amounts, exact decimals in the table, back in
// hundredths.
inline std::string ColonnaLetta(const std::string& campo) {
    return campo == "Importo" ? "CAST(ROUND(Importo * 100) AS BIGINT)" : campo;
}

// Every table as the database holds it (a missing table is absent from the map; amounts in
// hundredths, as in the files).
inline Tabelle LettoDalDatabase(provadb::Motore m) {
    Tabelle t;
    auto c = provadb::Ambiente::Get().Connetti(m);
    for (const auto& s : Schema()) {
        std::string sql = "SELECT ";
        if (s.aziendaDallaRadice) sql += "Azienda, ";
        for (std::size_t i = 0; i < s.campi.size(); ++i) sql += (i ? ", " : "") + ColonnaLetta(s.campi[i]);
        sql += std::string(" FROM ") + s.tabella;
        try {
            auto righe = provadb::Righe(*c, sql);
            std::sort(righe.begin(), righe.end());
            t[s.tabella] = std::move(righe);
        } catch (const odbc::Errore&) {
        }
    }
    return t;
}

inline std::size_t Conta(const Tabelle& t) {
    std::size_t n = 0;
    for (const auto& [nome, righe] : t) n += righe.size();
    return n;
}

// Writes the manifest of cartella's five files as they are now, as the host writes it for
// the files it wrote: one "<sha256> <bytes> <name>" line each, in the files' order.
inline void RifaiManifesto(const fs::path& cartella) {
    std::string testo;
    for (const auto& c : Schema()) {
        const std::string dati = LeggiFile(cartella / c.file);
        unsigned char impronta[EVP_MAX_MD_SIZE];
        unsigned int lunghezza = 0;
        ASSERT_EQ(EVP_Digest(dati.data(), dati.size(), impronta, &lunghezza, EVP_sha256(), nullptr), 1);
        static constexpr char cifre[] = "0123456789abcdef";
        for (unsigned int i = 0; i < lunghezza; ++i) {
            testo += cifre[impronta[i] >> 4];
            testo += cifre[impronta[i] & 15];
        }
        testo += " " + std::to_string(dati.size()) + " " + c.file + "\n";
    }
    ScriviFile(cartella / "Manifesto.txt", testo);
}

// A host store in a temporary folder and its exports, made by pandexd's own code.
class HostLocale {
public:
    // The demo store (a handful of movements), or a generated one with that many movements.
    explicit HostLocale(long movimenti = -1, std::uint64_t seme = 3) {
        if (movimenti < 0) {
            magazzino_ = std::make_unique<pandexd::Magazzino>(cartella_ / "dati");
            pandexd::CreaDatiDemo(*magazzino_, 2026);
        } else {
            pandexd::strumenti::OpzioniGeneratore o;
            o.cartellaDati = cartella_ / "dati";
            o.conti = 200;
            o.movimenti = movimenti;
            o.seme = seme;
            pandexd::strumenti::Genera(o);
            magazzino_ = std::make_unique<pandexd::Magazzino>(cartella_ / "dati");
        }
    }
    HostLocale(const HostLocale&) = delete;
    HostLocale& operator=(const HostLocale&) = delete;

    fs::path Esporta(const std::string& azienda = "504") {
        return pandexd::db2con::Esporta(*magazzino_, cartella_ / "esportazioni", azienda).cartella;
    }
    void Sql(const std::string& sql) {
        magazzino_->Scrivi([&](pandexd::Connessione& db) { db.EseguiTesto(sql); });
    }
    // A copy of an export folder that a test may damage.
    fs::path Copia(const fs::path& esportazione, const std::string& nome) {
        const fs::path d = cartella_ / nome;
        fs::create_directories(d);
        for (const auto& e : fs::directory_iterator(esportazione)) fs::copy_file(e.path(), d / e.path().filename());
        return d;
    }
    // A copy whose five files carry another export instant (yyyy-mm-ddThh:mm:ssZ).
    fs::path ConIstante(const fs::path& esportazione, const std::string& nome, const std::string& istante) {
        const fs::path d = Copia(esportazione, nome);
        for (const auto& e : fs::directory_iterator(d)) {
            if (e.path().extension() != ".xml") continue;
            std::string t = LeggiFile(e.path());
            const std::string attributo = "istante=\"";
            const auto inizio = t.find(attributo);
            if (inizio == std::string::npos) throw std::runtime_error("istante mancante");
            const auto fine = t.find('"', inizio + attributo.size());
            t.replace(inizio + attributo.size(), fine - inizio - attributo.size(), istante);
            ScriviFile(e.path(), t);
        }
        return d;
    }
    const fs::path& Cartella() const { return cartella_.Percorso(); }

private:
    CartellaTemporanea cartella_{"zefa-caricatore"};
    std::unique_ptr<pandexd::Magazzino> magazzino_;  // closed before its folder goes
};

struct Esito {
    int codice = -1;
    std::string testo;
    std::vector<std::pair<std::string, long long>> avanzamento;
};

struct OpzioniProva {
    // Passed to caricatoredb2_imposta_azienda when set (nullopt: never called).
    std::optional<std::string> azienda;
    bool aziendaNulla = false;  // caricatoredb2_imposta_azienda(c, NULL)
    // The cancellation, given the progress so far; empty: none set.
    std::function<bool(const Esito&)> annullato;
};

// What the cancellation callback saw.
struct Chiamate {
    std::atomic<long long> numero{0};
    std::atomic<bool> altroThread{false};
};

inline Esito Carica(const std::string& rigaComando, const fs::path& cartella, const OpzioniProva& opzioni = {},
                    Chiamate* chiamate = nullptr) {
    struct Contesto {
        Esito esito;
        const OpzioniProva* opzioni;
        Chiamate* chiamate;
        std::thread::id thread = std::this_thread::get_id();
    } contesto{{}, &opzioni, chiamate};
    CaricatoreDB2* c = caricatoredb2_crea();
    caricatoredb2_imposta_avanzamento(
        c,
        [](void* p, const char* tabella, long long righe) {
            static_cast<Contesto*>(p)->esito.avanzamento.emplace_back(tabella, righe);
        },
        &contesto);
    if (opzioni.azienda) {
        EXPECT_EQ(caricatoredb2_imposta_azienda(c, opzioni.azienda->c_str()), 0);
    }
    if (opzioni.aziendaNulla) {
        EXPECT_EQ(caricatoredb2_imposta_azienda(c, nullptr), 0);
    }
    if (opzioni.annullato) {
        caricatoredb2_imposta_annullamento(
            c,
            [](void* p) {
                auto* k = static_cast<Contesto*>(p);
                if (k->chiamate) {
                    ++k->chiamate->numero;
                    if (std::this_thread::get_id() != k->thread) k->chiamate->altroThread = true;
                }
                return k->opzioni->annullato(k->esito) ? 1 : 0;
            },
            &contesto);
    }
    char* testo = nullptr;
    contesto.esito.codice = caricatoredb2_carica_file_xml(c, rigaComando.c_str(), cartella.c_str(), &testo);
    contesto.esito.testo = testo ? testo : "";
    caricatoredb2_libera_testo(testo);
    caricatoredb2_distruggi(c);
    return contesto.esito;
}

inline Esito CambiaRegistrazione(const std::string& rigaComando, const char* azienda, const char* serie,
                                 const char* esercizio, const char* numero) {
    Esito e;
    CaricatoreDB2* c = caricatoredb2_crea();
    char* testo = nullptr;
    e.codice = caricatoredb2_cambia_registrazione(c, rigaComando.c_str(), azienda, serie, esercizio, numero, &testo);
    e.testo = testo ? testo : "";
    caricatoredb2_libera_testo(testo);
    caricatoredb2_distruggi(c);
    return e;
}

// The load tool on `cartella` as a child process, with these options: the command line goes
// to its standard input, which stays open until the caller closes `ingresso`; what it writes on
// `canale` (standard output or error) comes to `uscita`, its other output is discarded.
struct Strumento {
    pid_t pid = -1;
    int ingresso = -1;
    int uscita = -1;
};

// ambiente: variables set (or replaced) in the child's environment.
inline Strumento AvviaStrumento(const std::string& rigaComando, const fs::path& cartella,
                                std::vector<std::string> opzioni, int canale,
                                const std::vector<std::pair<std::string, std::string>>& ambiente = {}) {
    std::vector<std::string> argomenti = {CARICATOREDB2_CARICA, cartella.string()};
    argomenti.insert(argomenti.end(), opzioni.begin(), opzioni.end());
    std::vector<char*> argv;
    for (auto& a : argomenti) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Made before the fork: the child only moves descriptors before its exec.
    std::vector<std::string> variabili;
    for (char** v = environ; *v; ++v) {
        const std::string voce = *v;
        bool sostituita = false;
        for (const auto& [nome, valore] : ambiente) sostituita = sostituita || voce.rfind(nome + "=", 0) == 0;
        if (!sostituita) variabili.push_back(voce);
    }
    for (const auto& [nome, valore] : ambiente) variabili.push_back(nome + "=" + valore);
    std::vector<char*> envp;
    for (auto& v : variabili) envp.push_back(v.data());
    envp.push_back(nullptr);
    int ingresso[2], uscita[2];
    if (::pipe2(ingresso, O_CLOEXEC) != 0 || ::pipe2(uscita, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    Strumento s;
    s.pid = ::fork();
    if (s.pid < 0) throw std::runtime_error("fork");
    if (s.pid == 0) {
        ::dup2(ingresso[0], STDIN_FILENO);
        ::dup2(uscita[1], canale);
        const int nulla = ::open("/dev/null", O_WRONLY);
        ::dup2(nulla, canale == STDOUT_FILENO ? STDERR_FILENO : STDOUT_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(ingresso[0]);
    ::close(uscita[1]);
    s.ingresso = ingresso[1];
    s.uscita = uscita[0];
    const std::string riga = rigaComando + "\n";
    if (::write(s.ingresso, riga.data(), riga.size()) != static_cast<ssize_t>(riga.size()))
        throw std::runtime_error("write");
    return s;
}

// The load tool paused after a file (--pausa-dopo), its standard error read line by line.
class CaricoFiglio {
public:
    CaricoFiglio(const std::string& rigaComando, const fs::path& cartella, const std::string& pausaDopo) {
        const Strumento s = AvviaStrumento(rigaComando, cartella, {"--pausa-dopo", pausaDopo}, STDERR_FILENO);
        pid_ = s.pid;
        ingresso_ = s.ingresso;
        errori_ = ::fdopen(s.uscita, "r");
    }
    ~CaricoFiglio() {
        if (pid_ > 0) Uccidi();
        if (errori_) std::fclose(errori_);
        if (ingresso_ >= 0) ::close(ingresso_);
    }
    CaricoFiglio(const CaricoFiglio&) = delete;
    CaricoFiglio& operator=(const CaricoFiglio&) = delete;

    // Reads the child's standard error up to the line "PAUSA"; false when it ended first.
    bool AttendiPausa(std::string& visto) {
        char riga[4096];
        while (std::fgets(riga, sizeof riga, errori_)) {
            visto += riga;
            if (std::string(riga) == "PAUSA\n") return true;
        }
        return false;
    }
    // Lets a paused child go on (its standard input closes) and waits for it.
    int Continua() {
        ::close(ingresso_);
        ingresso_ = -1;
        int stato = 0;
        ::waitpid(pid_, &stato, 0);
        pid_ = -1;
        return stato;
    }
    int Uccidi() {
        ::kill(pid_, SIGKILL);
        int stato = 0;
        ::waitpid(pid_, &stato, 0);
        pid_ = -1;
        return stato;
    }

private:
    pid_t pid_ = -1;
    int ingresso_ = -1;
    FILE* errori_ = nullptr;
};

// The load tool on cartella with --memoria: its exit code, its standard output (the summary
// or the error, then "VmHWM <KiB>") and the peak memory it printed.
struct EsitoStrumento {
    int codice = -1;
    std::string uscita;
    long piccoKiB = -1;
};

inline EsitoStrumento EseguiStrumento(const std::string& rigaComando, const fs::path& cartella,
                                      const std::vector<std::pair<std::string, std::string>>& ambiente = {}) {
    const Strumento s = AvviaStrumento(rigaComando, cartella, {"--memoria"}, STDOUT_FILENO, ambiente);
    ::close(s.ingresso);
    EsitoStrumento e;
    char blocco[4096];
    ssize_t n;
    while ((n = ::read(s.uscita, blocco, sizeof blocco)) > 0) e.uscita.append(blocco, static_cast<std::size_t>(n));
    ::close(s.uscita);
    int stato = 0;
    ::waitpid(s.pid, &stato, 0);
    e.codice = WIFEXITED(stato) ? WEXITSTATUS(stato) : -1;
    e.piccoKiB = zefa::memoria::PiccoNellUscita(e.uscita);
    return e;
}

}  // namespace provacaricatore
