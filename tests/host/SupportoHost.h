// Helpers of the host's tests: a pandexd served in-process on a loopback port over a
// temporary store, a request through the real client (its reply in a RispostaRegistrata), and the
// arrays of the two movement requests with sensible defaults.
//
// The store: a SQLite file in the test's folder; with ZEFA_ARCHIVIO_PROVA=postgresql (ctest's
// second registration of the suites) a fresh database on the suite's PostgreSQL server
// (ZEFA_PG_*), reached as a user reaches it (archivio and file_password_archivio) and dropped
// at the end. Tests about the SQLite file itself are skipped there, with their reason.
#pragma once

#include <pandex/Comunicazione.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Configurazione.h"
#include "support/CartellaTemporanea.h"
#include "support/PostgresDiProva.h"
#include "support/RispostaRegistrata.h"
#include "server/Servitore.h"
#include "store/Magazzino.h"

namespace zefa::test::host {

// ZEFA_ARCHIVIO_PROVA=postgresql: the tests run on a PostgreSQL store.
bool ProvaSuPostgres();

// Points `c` at the database `db`, as a user's configuration would.
void ImpostaArchivio(pandexd::Configurazione& c, const DatabasePostgres& db);

// The arguments that give the real pandexd binary the database `db`.
std::vector<std::string> ArgomentiArchivio(const DatabasePostgres& db);

// The demo data of 2026 (years "026", "027", series G1 from 40001; four movements in 026,
// one in 027) and, for the refusals: "028" (2028) without series settings, "029" (2029)
// with its series engaged, "030" (2030) with an empty series; an account "Großhandel Müller"
// (4000041); ledger "90" without accounts.
void PreparaArchivio(pandexd::Magazzino& magazzino);

// A pandexd on 127.0.0.1, port chosen by the system, store prepared by PreparaArchivio.
class HostProva {
public:
    explicit HostProva(const std::function<void(pandexd::Configurazione&)>& personalizza = {}, bool prepara = true);
    ~HostProva();

    std::string Indirizzo() const { return "127.0.0.1:" + std::to_string(servitore_->Porta()); }
    int Porta() const { return servitore_->Porta(); }
    pandexd::Servitore& Servitore() { return *servitore_; }
    pandexd::Magazzino& Archivio() { return servitore_->Archivio(); }
    std::filesystem::path Esportazioni() const { return servitore_->Config().cartellaEsportazioni; }
    const CartellaTemporanea& Cartella() const { return cartella_; }
    // The PostgreSQL database of the store; null on SQLite.
    const DatabasePostgres* Database() const { return database_.get(); }
    std::vector<std::string> Registro() const;
    // The host writes a request's line once it has answered: waits, within a bound, until
    // at least n lines are there.
    std::vector<std::string> RegistroDiAlmeno(std::size_t n) const;

private:
    CartellaTemporanea cartella_;
    std::unique_ptr<DatabasePostgres> database_;  // outlives the host that uses it
    std::unique_ptr<pandexd::Servitore> servitore_;
    mutable std::mutex mutex_;
    mutable std::condition_variable nuovaRiga_;
    std::vector<std::string> righe_;
};

using Risposta = RispostaRegistrata;

// A request through the real client (pandex::Comunicazione) with a default configuration.
Risposta Chiedi(const std::string& indirizzo, const std::vector<std::string>& parametri,
                const std::string& programma = "VB0002");
// This thread's client; dropped (connections closed) by AzzeraClientPredefinito and by
// ~HostProva.
pandex::Comunicazione& ClientPredefinito();
void AzzeraClientPredefinito();

struct CampiRegistrazione {
    std::string azienda = "504";
    std::string data = "20260315";
    std::string causale = "00001";
    std::string dare = "7000012";
    std::string avere = "1000003";
    std::string descrizione = "Prova@ registrazione";
    std::string banca = "2000002";
    std::string scadenza = "20260430";
    std::string intero = "100";
    std::string decimali = "50";
    std::string periodicita = "M";
    std::string mesi = "3";
    std::vector<std::string> Array() const;
};

struct CampiModifica {
    std::string azienda = "504";
    std::string serie = "G1";
    std::string esercizio = "026";
    std::string numero = "40001";
    std::string data = "20260120";
    std::string causale = "00002";
    std::string dare = "7000013";
    std::string avere = "2000001";
    std::string descrizione = "Modificato@ a mano";
    std::string banca = "2000001";
    std::string scadenza = "20260301";
    std::string intero = "4600";
    std::string decimali = "25";
    std::vector<std::string> Array() const;
};

struct MovimentoSalvato {
    std::int64_t id = 0;
    std::string serie, esercizio;
    std::int64_t numero = 0;
    std::string data, causale, contoDare, contoAvere, contoBanca, descrizione, scadenza;
    std::int64_t importo = 0;
    std::string periodicita, mesi, creatoIl, modificatoIl;
};
std::optional<MovimentoSalvato> LeggiMovimento(pandexd::Magazzino& m, const std::string& serie,
                                               const std::string& esercizio, std::int64_t numero);
std::int64_t ContaRighe(pandexd::Magazzino& m, const std::string& tabella);

// Runs a program (looked up in PATH, no shell) with its output discarded; its exit code.
int Esegui(const std::vector<std::string>& argomenti);

// A self-signed certificate for 127.0.0.1 made with the openssl command in `cartella`.
struct Certificato {
    std::filesystem::path certificato, chiave;
};
Certificato CreaCertificato(const std::filesystem::path& cartella);

// One reply as it came over the wire (field names lower-cased).
struct RispostaGrezza {
    int stato = 0;
    std::map<std::string, std::string> campi;
    std::string corpo;
};

// A raw TCP connection to 127.0.0.1:porta, from another loopback address (127.0.0.2, ...)
// when `origine` is given. Every wait is bounded; sends fail rather than block for long.
class Presa {
public:
    explicit Presa(int porta, const std::string& origine = "");
    ~Presa();
    Presa(const Presa&) = delete;
    Presa& operator=(const Presa&) = delete;

    // False once the peer is gone (or a send could not go out within 10 s).
    bool Invia(std::string_view dati);
    void ChiudiScrittura();
    // Reads until `quante` whole replies (framed by Content-Length) have arrived, the peer
    // closes, or `limite` passes; the replies read, in order.
    std::vector<RispostaGrezza> LeggiRisposte(std::size_t quante, std::chrono::milliseconds limite);
    // Reads until the peer closes (true) or `limite` passes (false); what came is kept in
    // Letti().
    bool AttendiChiusura(std::chrono::milliseconds limite);
    const std::string& Letti() const { return letti_; }

private:
    // One read of what is there within `limite`: false on close, error or nothing.
    bool LeggiUnPo(std::chrono::milliseconds limite, bool& chiusa);

    int fd_ = -1;
    std::string letti_;  // everything received
    std::size_t analizzati_ = 0;
};

// Cuts whole replies off the front of `dati` from `*da` on, advancing it.
std::vector<RispostaGrezza> AnalizzaRisposte(const std::string& dati, std::size_t* da);

}  // namespace zefa::test::host
