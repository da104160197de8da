// Takes the picture of the account search window used in docs/: the ordinary ledgers, the
// customers' ledger searched for every name and sorted by description, against a scripted
// host that answers with the ledgers and accounts of the reference host's demo data.
//
//   zefa_fotografa_ricerca docs/finestra-ricerca.png
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <cstdio>
#include <string>
#include <vector>

#include <common/Messaggi.h>
#include <common/Sessione.h>
#include <forms/search/FormRicercaConto.h>
#include "support/HostScriptato.h"

namespace {

const std::pair<const char*, const char*> Mastri[] = {
    {"01", "Immobilizzazioni immateriali"},
    {"02", "Immobilizzazioni materiali"},
    {"03", "Immobilizzazioni finanziarie"},
    {"05", "Rimanenze"},
    {"10", "Crediti verso clienti"},
    {"12", "Altri crediti"},
    {"22", "Cassa e valori"},
    {"30", "Patrimonio netto"},
    {"40", "Debiti verso fornitori"},
    {"42", "Debiti tributari e previdenziali"},
    {"45", "Altri debiti"},
    {"60", "Ricavi"},
    {"70", "Costi per materie e servizi"},
    {"75", "Costi del personale"},
    {"80", "Proventi e oneri finanziari"},
};

// The demo's customers, by code; 00040 is not usable and the host leaves it out.
const char* Clienti[] = {
    "Rossi Mario & C. S.n.c.",
    "Bianchi Forniture S.p.A.",
    "Caffè Nerò S.r.l.",
    "Pasticceria Città di Bra",
    "Università degli Studi di Pavia",
    "Ferramenta Sant'Agata",
    "Società Agricola Le Querce",
    "Trattoria Da Nicolò",
    "Libreria Mondo Più",
    "Verdi Costruzioni S.r.l.",
    "Esposito Gennaro",
    "Colombo Arredamenti",
    "Ricci & Figli S.a.s.",
    "Marino Elettronica",
    "Greco Tessuti S.p.A.",
    "Bruno Trasporti Srl",
    "Gallo Impianti Termici",
    "Conti Editore",
    "De Luca Gioielli",
    "Mancini Ottica",
    "Costa Navigazione S.p.A.",
    "Giordano Alimentari",
    "Rizzo Calzature",
    "Lombardi Vini e Liquori",
    "Moretti Birra Artigianale",
    "Barbieri Parrucchieri",
    "Fontana Idraulica",
    "Santoro Studio Dentistico",
    "Mariani Assicurazioni",
    "Rinaldi Informatica",
    "Caruso Pneumatici",
    "Ferrara Ceramiche",
    "Galli Cartoleria",
    "Martini Agenzia Viaggi",
    "Leone Farmacia Comunale",
    "Longo Cantieri Navali",
    "Gentile Floricoltura",
    "Martinelli Acciai",
    "Vitale Lavanderia Città Alta",
    nullptr,
    "Clienti diversi",
};

std::string Xml(const std::string& testo) {
    std::string r;
    for (char c : testo) {
        if (c == '&')
            r += "&amp;";
        else if (c == '<')
            r += "&lt;";
        else
            r += c;
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "uso: %s FILE.png\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    zefa::ImpostaMostratore([](const std::string& testo) { std::fprintf(stderr, "messaggio: %s\n", testo.c_str()); });

    std::string mastri =
        "<RISPOSTA><TIPOMESSAGGIO>OK</TIPOMESSAGGIO><MESSAGGIO>Trovati 15 mastri</MESSAGGIO><TABELLAMASTRI>";
    for (const auto& [codice, descrizione] : Mastri) {
        mastri += std::string("<MASTRO><CODICEMASTRO>") + codice + "</CODICEMASTRO><DESCRIZIONEMASTRO>" + descrizione +
                  "</DESCRIZIONEMASTRO></MASTRO>";
    }
    mastri += "</TABELLAMASTRI></RISPOSTA>";
    std::string conti =
        "<RISPOSTA><TIPOMESSAGGIO>OK</TIPOMESSAGGIO><MESSAGGIO>Trovati 40 conti</MESSAGGIO><TABELLACODICI>";
    for (std::size_t i = 0; i < std::size(Clienti); ++i) {
        if (Clienti[i] == nullptr) continue;
        char codice[24];
        std::snprintf(codice, sizeof codice, "%05zu", i + 1);
        conti += std::string("<CONTO><CODICEMASTRO>10</CODICEMASTRO><CODICECONTO>") + codice +
                 "</CODICECONTO><DESCRIZIONECONTO>" + Xml(Clienti[i]) + "</DESCRIZIONECONTO></CONTO>";
    }
    conti += "</TABELLACODICI></RISPOSTA>";

    zefa::test::HostScriptato host;
    host.Rispondi("EXTRAMASTRI", mastri);
    host.Rispondi("EXTRARICERCACONTO", conti);
    auto& sessione = zefa::SessioneCorrente();
    sessione.CodiceAzienda = "504";
    sessione.HostIP = host.Indirizzo();

    zefa::FormRicercaConto finestra;
    finestra.Apri("");
    finestra.activateWindow();
    if (!QTest::qWaitForWindowActive(&finestra)) return 1;
    auto* mastro = finestra.findChild<QComboBox*>("ComboRicercaMastro");
    mastro->setCurrentIndex(mastro->findText("10  ", Qt::MatchStartsWith));
    auto* testo = finestra.findChild<QLineEdit*>("TextRicercaConto");
    QTest::mouseClick(testo, Qt::LeftButton);
    QTest::mouseClick(finestra.findChild<QWidget*>("PictureRicercaConto"), Qt::LeftButton);
    finestra.TestataCodice_Click(2);
    auto* lista = finestra.findChild<QTableView*>("LWCodici");
    lista->setFocus(Qt::MouseFocusReason);
    lista->selectRow(3);
    QApplication::processEvents();

    if (!finestra.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "impossibile scrivere %s\n", argv[1]);
        return 1;
    }
    return finestra.RigheInLista() == 40 ? 0 : 1;
}
