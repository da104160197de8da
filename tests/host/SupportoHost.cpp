// See SupportoHost.h.
#include "tests/host/SupportoHost.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "host/demo/DatiDemo.h"
#include "host/store/Maiuscole.h"

namespace zefa::test::host {

CartellaTemp::CartellaTemp() {
    std::string modello = (std::filesystem::temp_directory_path() / "pandexd-test-XXXXXX").string();
    if (::mkdtemp(modello.data()) == nullptr) throw std::runtime_error("mkdtemp non riuscito");
    percorso_ = modello;
}

CartellaTemp::~CartellaTemp() {
    std::error_code ec;
    std::filesystem::remove_all(percorso_, ec);
}

void PreparaArchivio(pandexd::Magazzino& magazzino) {
    pandexd::CreaDatiDemo(magazzino, 2026);
    magazzino.Scrivi([](pandexd::Connessione& db) {
        auto esercizio = [&](const char* codice, const char* anno) {
            db.Prepara("INSERT INTO esercizi (azienda, codice, data_inizio, data_fine) VALUES ('504', ?, ?, ?)")
                .LegaTutti(codice, std::string(anno) + "0101", std::string(anno) + "1231")
                .Esegui();
        };
        esercizio("028", "2028");
        esercizio("029", "2029");
        esercizio("030", "2030");
        db.Prepara("INSERT INTO impostazioni_serie (azienda, esercizio, serie, impegnata, primo_numero)"
                   " VALUES ('504', '029', 'G9', 1, 1), ('504', '030', '', 0, 1)")
            .Esegui();
        std::string descrizione = "Großhandel Müller";
        db.Prepara("INSERT INTO conti (azienda, codice_mastro, codice_conto, descrizione, descrizione_maiuscola,"
                   " utilizzabile) VALUES ('504', '40', '00041', ?, ?, 1)")
            .LegaTutti(descrizione, pandexd::Maiuscole(descrizione))
            .Esegui();
        db.Prepara("INSERT INTO mastri (azienda, codice, descrizione, tipo) VALUES ('504', '90', 'Conti d''ordine', '')")
            .Esegui();
    });
}

HostProva::HostProva(const std::function<void(pandexd::Configurazione&)>& personalizza, bool prepara) {
    pandexd::Configurazione c;
    c.indirizzo = "127.0.0.1";
    c.porta = 0;
    c.cartellaDati = cartella_ / "dati";
    c.thread = 4;
    c.sincronizzazioneCompleta = false;  // speed: durability is tested on the real binary
    if (personalizza) personalizza(c);
    servitore_ = std::make_unique<pandexd::Servitore>(c);
    servitore_->ImpostaRegistro([this](std::string_view riga) {
        std::lock_guard g(mutex_);
        righe_.emplace_back(riga);
    });
    if (prepara) PreparaArchivio(servitore_->Archivio());
    servitore_->Avvia();
}

HostProva::~HostProva() {
    // Idle kept-alive connections of this thread's clients would delay the stop.
    pandex::AzzeraGlobali();
    AzzeraClientPredefinito();
    servitore_->Ferma();
    servitore_.reset();
}

std::vector<std::string> HostProva::Registro() const {
    std::lock_guard g(mutex_);
    return righe_;
}

namespace {

std::string Maiuscolo(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

}  // namespace

void Risposta::Parse(const pandex::Nodo& nodo) {
    ricevuta = true;
    for (const pandex::Nodo& figlio : nodo.Figli()) {
        if (!figlio.Elemento()) continue;
        std::string nome = Maiuscolo(figlio.NomeNodo());
        if (nome.rfind("TABELLA", 0) == 0) {
            campi[nome] = "";
            for (const pandex::Nodo& riga : figlio.Figli()) {
                if (!riga.Elemento()) continue;
                std::map<std::string, std::string> r;
                for (const pandex::Nodo& campo : riga.Figli()) {
                    if (campo.Elemento()) r[Maiuscolo(campo.NomeNodo())] = campo.Valore();
                }
                righe.push_back(std::move(r));
            }
        } else {
            campi[nome] = figlio.Valore();
        }
    }
}

namespace {
thread_local std::unique_ptr<pandex::Comunicazione> clientPredefinito;
}

pandex::Comunicazione& ClientPredefinito() {
    if (!clientPredefinito) clientPredefinito = std::make_unique<pandex::Comunicazione>(pandex::Configurazione{});
    return *clientPredefinito;
}

void AzzeraClientPredefinito() { clientPredefinito.reset(); }

Risposta Chiedi(const std::string& indirizzo, const std::vector<std::string>& parametri, const std::string& programma) {
    Risposta r;
    ClientPredefinito().InviaRichiesta(indirizzo, programma, parametri, r);
    return r;
}

std::vector<std::string> CampiRegistrazione::Array() const {
    return {azienda, "EXTRAREGISTRAZIONE", data, causale, dare, avere, descrizione, banca, scadenza,
            intero,  decimali,             periodicita, mesi, ""};
}

std::vector<std::string> CampiModifica::Array() const {
    return {azienda, "EXTRASCRIVIMODIFICA", serie, esercizio, numero, data, causale, dare, avere, descrizione,
            banca,   scadenza,              intero, decimali, ""};
}

std::optional<MovimentoSalvato> LeggiMovimento(pandexd::Magazzino& m, const std::string& serie,
                                               const std::string& esercizio, std::int64_t numero) {
    return m.Leggi([&](pandexd::Connessione& db) -> std::optional<MovimentoSalvato> {
        auto q = db.Prepara(
            "SELECT id, serie, esercizio, numero, data, causale, conto_dare, conto_avere, conto_banca, descrizione,"
            " scadenza, importo, periodicita, mesi, creato_il, modificato_il FROM movimenti_extra"
            " WHERE azienda = '504' AND serie = ? AND esercizio = ? AND numero = ?");
        q.LegaTutti(serie, esercizio, numero);
        if (!q.Passo()) return std::nullopt;
        MovimentoSalvato s;
        s.id = q.Intero(0);
        s.serie = q.Testo(1);
        s.esercizio = q.Testo(2);
        s.numero = q.Intero(3);
        s.data = q.Testo(4);
        s.causale = q.Testo(5);
        s.contoDare = q.Testo(6);
        s.contoAvere = q.Testo(7);
        s.contoBanca = q.Testo(8);
        s.descrizione = q.Testo(9);
        s.scadenza = q.Testo(10);
        s.importo = q.Intero(11);
        s.periodicita = q.Testo(12);
        s.mesi = q.Testo(13);
        s.creatoIl = q.Testo(14);
        s.modificatoIl = q.Testo(15);
        return s;
    });
}

std::int64_t ContaRighe(pandexd::Magazzino& m, const std::string& tabella) {
    // Table names cannot be bound; only the store's own names are accepted.
    static const char* note[] = {"movimenti_extra", "modifiche_in_sospeso", "numeratori", "conti", "mastri"};
    if (std::find(std::begin(note), std::end(note), tabella) == std::end(note)) {
        throw std::invalid_argument("tabella sconosciuta: " + tabella);
    }
    return m.Leggi([&](pandexd::Connessione& db) {
        auto q = db.Prepara("SELECT count(*) FROM " + tabella);
        q.Passo();
        return q.Intero(0);
    });
}

int Esegui(const std::vector<std::string>& argomenti) {
    std::vector<char*> argv;
    for (const std::string& a : argomenti) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t azioni;
    posix_spawn_file_actions_init(&azioni);
    posix_spawn_file_actions_addopen(&azioni, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&azioni, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &azioni, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&azioni);
    if (rc != 0) return -1;
    int stato = 0;
    ::waitpid(pid, &stato, 0);
    return WIFEXITED(stato) ? WEXITSTATUS(stato) : -1;
}

Certificato CreaCertificato(const std::filesystem::path& cartella) {
    Certificato c{cartella / "certificato.pem", cartella / "chiave.pem"};
    int esito = Esegui({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                        "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", c.chiave.string(),
                        "-out", c.certificato.string()});
    if (esito != 0) throw std::runtime_error("openssl non ha creato il certificato");
    return c;
}

}  // namespace zefa::test::host
