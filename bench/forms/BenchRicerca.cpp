// The account search window with a reply of 30,000 accounts, on the offscreen platform with a
// scripted host on loopback:
// - from the click on the search picture to the rows shown (the list painted), each sample on
//   a new window as every search is, beside the time pugixml alone takes to parse the same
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
#include <algorithm>
#include <cstdio>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "comune/Misura.h"
#include "comune/OsservaPittura.h"
#include <common/Messaggi.h>
#include <common/Sessione.h>
#include <forms/search/FormRicercaConto.h>
#include <pandex/Comunicazione.h>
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

zefa::FormRicercaConto* NuovaFinestra() {
    auto* finestra = new zefa::FormRicercaConto;
    finestra->Apri("");
    auto* mastri = finestra->findChild<QComboBox*>("ComboRicercaMastro");
    mastri->setCurrentIndex(1);
    QApplication::processEvents();
    return finestra;
}

double ClicFinoAlleRighe(Osservatore& osservatore) {
    zefa::FormRicercaConto* finestra = NuovaFinestra();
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
    if (finestra->RigheInLista() != static_cast<std::size_t>(Conti) || osservatore.lista != nullptr)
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
    ClicFinoAlleRighe(osservatore);  // fonts, style and connection warmed up
    const auto mediane = MedianeAGiri({.giri = Campioni}, {[&] { return ClicFinoAlleRighe(osservatore); },
                                                           [&] { return SoloPugixml(documento); }, SoloScambio});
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
