// The account search window, on the offscreen platform:
// - against the real pandexd (a child process on loopback, over a store made by the generator:
//   a ledger of 30,000 accounts, and one of 100,000 added to it, their descriptions in random
//   order), from the click on the search picture to the rows shown (the list painted), beside
//   the host's own answer to the same request read by a bare libcurl client;
// - with a scripted host answering a ready-made reply of 30,000 accounts, the same click to
//   rows: the component's own share, beside the time pugixml alone takes to parse the same
//   reply document in the same run;
// - sorting the 30,000 rows by description (the first sort by description, which builds the
//   sort keys, and its reversal), beside std::sort of the same descriptions as plain strings.
// One line per figure.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QEventLoop>
#include <QMouseEvent>
#include <QTableView>
#include <QTimer>
#include <curl/curl.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <pugixml.hpp>
#include <random>
#include <string>
#include <vector>

#include "comune/Misura.h"
#include "comune/OsservaPittura.h"
#include <common/Messaggi.h>
#include <common/Sessione.h>
#include <forms/search/FormRicercaConto.h>
#include <pandex/Comunicazione.h>
#include "strumenti/Generatore.h"
#include "support/AvviaPandexd.h"
#include "support/CartellaTemporanea.h"
#include "support/HostScriptato.h"

namespace {

constexpr int Conti = 30000;
constexpr int Campioni = 15;

using namespace zefa::bench;

std::vector<std::string> Descrizioni() {
    std::vector<std::string> d;
    d.reserve(Conti);
    const char* nomi[] = {"Rossi", "Bianchi", "Caffè", "Università", "Società", "Ferramenta", "Trattoria", "Verdi"};
    for (int i = 1; i <= Conti; ++i) {
        d.push_back(std::string(nomi[(i * 31) % 8]) + " " + std::to_string((i * 7919) % 100003) + " S.r.l.");
    }
    return d;
}

std::string Documento(const std::vector<std::string>& descrizioni) {
    std::string xml =
        "<RISPOSTA><TIPOMESSAGGIO>OK</TIPOMESSAGGIO><MESSAGGIO>Trovati 30000 conti</MESSAGGIO><TABELLACODICI>";
    char codice[16];
    for (int i = 0; i < Conti; ++i) {
        std::snprintf(codice, sizeof codice, "%05d", i + 1);
        xml += "<CONTO><CODICEMASTRO>10</CODICEMASTRO><CODICECONTO>";
        xml += codice;
        xml += "</CODICECONTO><DESCRIZIONECONTO>" + descrizioni[static_cast<std::size_t>(i)] +
               "</DESCRIZIONECONTO></CONTO>";
    }
    return xml + "</TABELLACODICI></RISPOSTA>";
}

using Osservatore = zefa::bench::OsservaPittura;

// A left click as the window system delivers it: a press and its release.
void Clic(QWidget* controllo) {
    const QPointF centro = QRectF(controllo->rect()).center();
    for (auto tipo : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const Qt::MouseButtons premuti = tipo == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent evento(tipo, centro, controllo->mapToGlobal(centro), Qt::LeftButton, premuti, Qt::NoModifier);
        QApplication::sendEvent(controllo, &evento);
    }
}

// A window opened for the ledger `mastro`, or for the first one listed.
zefa::FormRicercaConto* NuovaFinestra(const std::string& mastro = {}) {
    auto* finestra = new zefa::FormRicercaConto;
    finestra->Apri("");
    auto* mastri = finestra->findChild<QComboBox*>("ComboRicercaMastro");
    int voce = 1;
    if (!mastro.empty()) {
        voce = -1;
        for (int i = 1; i < mastri->count(); ++i)
            if (mastri->itemText(i).startsWith(QString::fromStdString(mastro + " "))) voce = i;
        if (voce < 0) Fallisci("il mastro " + mastro + " non è nella lista");
    }
    mastri->setCurrentIndex(voce);
    QApplication::processEvents();
    return finestra;
}

double ClicFinoAlleRighe(Osservatore& osservatore, std::size_t righe = Conti, const std::string& mastro = {}) {
    zefa::FormRicercaConto* finestra = NuovaFinestra(mastro);
    auto* lista = finestra->findChild<QTableView*>("LWCodici");
    auto* cerca = finestra->findChild<QAbstractButton*>("PictureRicercaConto");
    QEventLoop attesa;
    osservatore.lista = lista->viewport();
    osservatore.attesa = &attesa;
    const auto inizio = Orologio::now();
    cerca->click();
    QTimer::singleShot(10000, &attesa, &QEventLoop::quit);
    attesa.exec();
    osservatore.attesa = nullptr;
    const double ms = Millisecondi(inizio, osservatore.mostrata);
    if (finestra->RigheInLista() != righe || osservatore.lista != nullptr)
        Fallisci("le righe non si sono viste (" + std::to_string(finestra->RigheInLista()) + ")");
    delete finestra;
    return ms;
}

// The exchange alone: the same request and reply through the host access library, with a
// reply object that reads nothing (transport, checks and parse of the document).
class NessunaLettura : public pandex::XMLParser {
public:
    void Parse(const pandex::Nodo&) override {}
};

double SoloScambio() {
    NessunaLettura risposta;
    const auto inizio = Orologio::now();
    pandex::ComunicazioneGlobale().InviaRichiesta(zefa::SessioneCorrente().HostIP, "VB0002",
                                                  {"504", "EXTRARICERCACONTO", "10", "", "INIZIALE", "", ""}, risposta);
    return Millisecondi(inizio, Orologio::now());
}

double SoloPugixml(const std::string& documento) {
    // The options the host access library parses replies with.
    constexpr unsigned opzioni = pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_fragment |
                                 pugi::parse_ws_pcdata_single;
    const auto inizio = Orologio::now();
    pugi::xml_document d;
    const auto esito = d.load_buffer(documento.data(), documento.size(), opzioni, pugi::encoding_utf8);
    const auto fine = Orologio::now();
    if (!esito) Fallisci("pugixml non legge il documento");
    return Millisecondi(inizio, fine);
}

namespace fs = std::filesystem;

// The store of the real host: the generator's chart of accounts (33,333 accounts a ledger, of
// which 30,000 usable and so found, "01" the first), and a ledger "99" of 100,000 accounts
// added to it whose descriptions, made of the same kind of words, are in no relation to their
// codes.
constexpr int ContiGeneratiPerMastro = 33333;
constexpr int ContiMastroGenerato = 30000;
constexpr int ContiMastroGrande = 100000;
constexpr const char* MastroGenerato = "01";
constexpr const char* MastroGrande = "99";

void CreaArchivio(const fs::path& dati) {
    pandexd::strumenti::OpzioniGeneratore g;
    g.cartellaDati = dati;
    g.conti = static_cast<std::int64_t>(ContiGeneratiPerMastro) * pandexd::strumenti::MastriGenerati;
    g.movimenti = 0;
    pandexd::strumenti::Genera(g);

    sqlite3* db = nullptr;
    if (sqlite3_open_v2((dati / "pandexd.sqlite").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        Fallisci("sqlite: archivio non apribile");
    const auto esegui = [db](const char* sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fallisci(sqlite3_errmsg(db));
    };
    esegui("BEGIN; INSERT INTO mastri (azienda, codice, descrizione, tipo) VALUES ('504', '99', 'Clienti esteri', '')");
    sqlite3_stmt* conto = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO conti (azienda, codice_mastro, codice_conto, descrizione, descrizione_maiuscola,"
                       " descrizione_normalizzata) VALUES ('504', '99', ?1, ?2, upper(?2), upper(?2))",
                       -1, &conto, nullptr);
    const char* prime[] = {"Società", "Ditta", "Studio", "Caffè", "Officina", "Farmacia", "Trattoria", "Università"};
    const char* nomi[] = {"Rossi", "Bianchi", "Verdi", "Esposito", "Romano", "Colombo", "Ricci", "Marino", "Greco"};
    const char* luoghi[] = {"Forlì", "Cesena", "Rimini", "Ravenna", "Bologna", "Modena", "Parma", "Ferrara"};
    std::mt19937 caso(21);
    const auto tra = [&caso](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(caso); };
    for (int i = 0; i < ContiMastroGrande; ++i) {
        char codice[8];
        std::snprintf(codice, sizeof codice, "%05d", i);
        const std::string descrizione = std::string(prime[tra(std::size(prime))]) + " " + nomi[tra(std::size(nomi))] +
                                        " " + luoghi[tra(std::size(luoghi))] + " " + std::to_string(tra(1000000));
        sqlite3_bind_text(conto, 1, codice, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(conto, 2, descrizione.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(conto) != SQLITE_DONE) Fallisci(sqlite3_errmsg(db));
        sqlite3_reset(conto);
    }
    sqlite3_finalize(conto);
    esegui("COMMIT");
    sqlite3_close(db);
}

// The host's own answer to the search: the same request by a bare libcurl client on a kept-alive
// connection, from sending it to the last byte of the reply, nothing parsed.
class ClientNudo {
public:
    explicit ClientNudo(const std::string& indirizzo) : curl_(curl_easy_init()) {
        url_ = "http://" + indirizzo + "/pandex/v1/programmi/VB0002";
        intestazioni_ = curl_slist_append(nullptr, "Content-Type: application/json");
        intestazioni_ = curl_slist_append(intestazioni_, "Expect:");
    }
    ~ClientNudo() {
        curl_slist_free_all(intestazioni_);
        curl_easy_cleanup(curl_);
    }
    double Cerca(const std::string& mastro) {
        const std::string corpo =
            "{\"parametri\":[\"504\",\"EXTRARICERCACONTO\",\"" + mastro + "\",\"\",\"INIZIALE\",\"\",\"\"]}";
        byte_ = 0;
        curl_easy_setopt(curl_, CURLOPT_URL, url_.c_str());
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, corpo.c_str());
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, intestazioni_);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &ClientNudo::Ricevi);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this);
        const auto inizio = Orologio::now();
        const CURLcode esito = curl_easy_perform(curl_);
        const double ms = Millisecondi(inizio);
        long stato = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &stato);
        if (esito != CURLE_OK || stato != 200 || byte_ == 0) Fallisci("la richiesta nuda non è riuscita");
        return ms;
    }

private:
    static std::size_t Ricevi(char*, std::size_t dimensione, std::size_t n, void* io) {
        static_cast<ClientNudo*>(io)->byte_ += dimensione * n;
        return dimensione * n;
    }
    CURL* curl_;
    curl_slist* intestazioni_ = nullptr;
    std::string url_;
    std::size_t byte_ = 0;
};

void ControHostReale(Osservatore& osservatore) {
    const zefa::test::CartellaTemporanea cartella("bench-ricerca");
    const fs::path& lavoro = cartella.Percorso();
    CreaArchivio(lavoro / "dati");

    zefa::test::PandexdFiglio::Opzioni o;
    o.eseguibile = PANDEXD_ESEGUIBILE;
    o.dati = lavoro / "dati";
    o.fileLog = lavoro / "pandexd.log";
    zefa::test::PandexdFiglio host(o);
    auto& sessione = zefa::SessioneCorrente();
    const std::string hostScriptato = sessione.HostIP;
    sessione.HostIP = host.Indirizzo();
    ClientNudo nudo(host.Indirizzo());

    const struct {
        const char* nome;
        const char* mastro;
        int righe;
        int obiettivoMs;
    } casi[] = {
        {"forms.ricerca_30000_conti_host_reale", MastroGenerato, ContiMastroGenerato, 50},
        {"forms.ricerca_100000_conti_host_reale", MastroGrande, ContiMastroGrande, 150},
    };
    for (const auto& c : casi) {
        const auto righe = static_cast<std::size_t>(c.righe);
        ClicFinoAlleRighe(osservatore, righe, c.mastro);  // the host's pages and the window warmed up
        const auto mediane = MedianeAGiri(
            {.giri = Campioni},
            {[&] { return ClicFinoAlleRighe(osservatore, righe, c.mastro); }, [&] { return nudo.Cerca(c.mastro); }});
        // A missed target says by how much, and how much of the time is the host's own answer.
        std::string obiettivo = "<= " + std::to_string(c.obiettivoMs) + " ms";
        if (mediane[0] > c.obiettivoMs) {
            char perche[160];
            std::snprintf(perche, sizeof perche, ", missed by %.1f ms: the host's answer alone is %.1f ms of it",
                          mediane[0] - c.obiettivoMs, mediane[1]);
            obiettivo += perche;
        }
        StampaCifra(c.nome, mediane[0], "ms", "curl.stessa_richiesta_al_host", mediane[1], obiettivo, 1);
    }
    sessione.HostIP = hostScriptato;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    zefa::ImpostaMostratore([](const std::string& testo) { std::fprintf(stderr, "messaggio: %s\n", testo.c_str()); });

    const std::vector<std::string> descrizioni = Descrizioni();
    const std::string documento = Documento(descrizioni);
    zefa::test::HostScriptato host;
    host.Rispondi("EXTRAMASTRI",
                  "<R><MESSAGGIO>Trovato 1 mastro</MESSAGGIO><TABELLAMASTRI><M><CODICEMASTRO>10</CODICEMASTRO>"
                  "<DESCRIZIONEMASTRO>Crediti verso clienti</DESCRIZIONEMASTRO></M></TABELLAMASTRI></R>");
    host.Rispondi("EXTRARICERCACONTO", documento);
    auto& sessione = zefa::SessioneCorrente();
    sessione.CodiceAzienda = "504";
    sessione.HostIP = host.Indirizzo();

    Osservatore osservatore;
    app.installEventFilter(&osservatore);
    ControHostReale(osservatore);

    ClicFinoAlleRighe(osservatore);  // fonts, style and connection warmed up
    const auto mediane = MedianeAGiri({.giri = Campioni}, {[&] { return ClicFinoAlleRighe(osservatore); },
                                                           [&] { return SoloPugixml(documento); }, SoloScambio});
    // The component's own share of the search: the same click with a reply ready at once.
    StampaCifra("forms.ricerca_30000_conti_clic_righe", mediane[0], "ms", "pugixml.parse_stesso_documento", mediane[1],
                "<= 100 ms, ratio <= 5", 1);
    StampaCifra("forms.ricerca_30000_conti_clic_righe", mediane[0], "ms", "pandex.scambio_senza_lettura", mediane[2],
                "the exchange's share of the search", 1);

    std::vector<double> primo, inverso, base;
    for (int i = 0; i < Campioni; ++i) {
        zefa::FormRicercaConto* finestra = NuovaFinestra();
        finestra->findChild<QAbstractButton*>("PictureRicercaConto")->click();
        QApplication::processEvents();
        auto* testata = finestra->findChild<QWidget*>("TestataCodice2");
        auto inizio = Orologio::now();
        Clic(testata);
        primo.push_back(Millisecondi(inizio, Orologio::now()));
        inizio = Orologio::now();
        Clic(testata);
        inverso.push_back(Millisecondi(inizio, Orologio::now()));
        delete finestra;

        std::vector<std::string> copia = descrizioni;
        inizio = Orologio::now();
        std::sort(copia.begin(), copia.end());
        base.push_back(Millisecondi(inizio, Orologio::now()));
    }
    StampaCifra("forms.ricerca_ordina_30000_per_descrizione", Mediana(primo), "ms", "std_sort.30000_descrizioni",
                Mediana(base), "<= 50 ms", 1);
    StampaCifra("forms.ricerca_inverte_30000_per_descrizione", Mediana(inverso), "ms", "std_sort.30000_descrizioni",
                Mediana(base), "<= 50 ms", 1);
    return 0;
}
