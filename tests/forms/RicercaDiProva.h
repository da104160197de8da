// What the search window tests share: a scripted host that knows a few ledgers and answers
// every account search with the rows the test sets, the window opened in either mode, and
// the user's gestures on it.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <common/Sessione.h>
#include <forms/search/FormRicercaConto.h>
#include <pandex/Comunicazione.h>
#include "support/HostScriptato.h"
#include "support/RegistroMessaggi.h"

namespace zefa::test {

struct ContoDiProva {
    std::string mastro, conto, descrizione;
};

inline std::string TabellaMastri(const std::vector<std::pair<std::string, std::string>>& mastri,
                                 const std::string& messaggio = "Trovati dei mastri") {
    std::string xml = "<RISPOSTA><TIPOMESSAGGIO>OK</TIPOMESSAGGIO>";
    if (!messaggio.empty()) xml += "<MESSAGGIO>" + messaggio + "</MESSAGGIO>";
    xml += "<TABELLAMASTRI>";
    for (const auto& [codice, descrizione] : mastri) {
        xml += "<MASTRO><CODICEMASTRO>" + codice + "</CODICEMASTRO><DESCRIZIONEMASTRO>" + descrizione +
               "</DESCRIZIONEMASTRO></MASTRO>";
    }
    return xml + "</TABELLAMASTRI></RISPOSTA>";
}

inline std::string TabellaCodici(const std::vector<ContoDiProva>& conti, const std::string& messaggio = "Trovati") {
    std::string xml;
    xml.reserve(conti.size() * 130 + 200);
    xml += "<RISPOSTA><TIPOMESSAGGIO>OK</TIPOMESSAGGIO>";
    if (!messaggio.empty()) xml += "<MESSAGGIO>" + messaggio + "</MESSAGGIO>";
    xml += "<TABELLACODICI>";
    for (const auto& c : conti) {
        xml += "<CONTO><CODICEMASTRO>" + c.mastro + "</CODICEMASTRO><CODICECONTO>" + c.conto +
               "</CODICECONTO><DESCRIZIONECONTO>" + c.descrizione + "</DESCRIZIONECONTO></CONTO>";
    }
    return xml + "</TABELLACODICI></RISPOSTA>";
}

// n accounts of ledger 10, codes 00001 onwards, descriptions that do not follow the codes.
inline std::vector<ContoDiProva> MoltiConti(int n) {
    std::vector<ContoDiProva> conti;
    conti.reserve(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) {
        char codice[16];
        std::snprintf(codice, sizeof codice, "%05d", i);
        conti.push_back({"10", codice, "Cliente " + std::to_string((i * 7919) % 100003) + " S.r.l."});
    }
    return conti;
}

class RicercaDiProva : public ::testing::Test {
protected:
    void SetUp() override {
        auto& sessione = SessioneCorrente();
        sessione = Sessione{};
        sessione.CodiceAzienda = "504";
        sessione.HostIP = host.Indirizzo();
        sessione.TipoGestione = "I";
        mastri = TabellaMastri({{"10", "Crediti verso clienti"}, {"12", "CASSA"}, {"7", "Mastro di una cifra"}});
        mastriBanca = TabellaMastri({{"20", "Banche c/c attivi"}, {"21", "Banche c/anticipi"}});
        codici = TabellaCodici({{"60", "01234", "Ricavi per vendite"}, {"60", "00002", "Affitti attivi"}});
        host.RispondiCon([this](const RichiestaRegistrata& richiesta) { return Rispondi(richiesta); });
    }

    void TearDown() override {
        finestra.reset();
        pandex::AzzeraGlobali();  // the kept-alive connection closed first: the host stops at once
    }

    RispostaScriptata Rispondi(const RichiestaRegistrata& richiesta) {
        {
            // The window's thread is blocked in this very request: reading its pointer is safe.
            const QCursor* puntatore = QApplication::overrideCursor();
            std::lock_guard<std::mutex> blocco(accesso_);
            puntatori_.push_back(puntatore != nullptr ? puntatore->shape() : Qt::ArrowCursor);
        }
        RispostaScriptata risposta;
        const auto& p = richiesta.parametri;
        const std::string tipo = p.size() > 1 ? p[1] : "";
        std::lock_guard<std::mutex> blocco(accesso_);
        if (tipo == "EXTRAMASTRI") {
            risposta.corpo = p.size() > 2 && p[2] == "BANCA" ? mastriBanca : mastri;
        } else if (tipo == "EXTRARICERCACONTO") {
            risposta.corpo = codici;
            if (codiciFalliti) {
                risposta.stato = 500;
                risposta.tipo = "text/plain";
                risposta.corpo = "guasto";
            }
        } else if (tipo == "EXTRACONTROLLACODICE") {
            const std::string codice = p.size() > 2 ? p[2] : "";
            const bool noto = codice == "6001234" || codice == "2000001" || codice == "6000002";
            risposta.corpo = "<R><TIPOMESSAGGIO>" + std::string(noto ? "OK" : "ERRORE") +
                             "</TIPOMESSAGGIO><MESSAGGIO>" +
                             (noto ? "Descrizione dal controllo " + codice : "Conto inesistente") + "</MESSAGGIO></R>";
        }
        return risposta;
    }

    void Codici(std::string xml) {
        std::lock_guard<std::mutex> blocco(accesso_);
        codici = std::move(xml);
    }

    FormRicercaConto& Apri(const std::string& tipoMastro = "") {
        finestra = std::make_unique<FormRicercaConto>();
        aperta = finestra.get();
        finestra->Apri(tipoMastro);
        finestra->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(finestra.get()));
        return *finestra;
    }

    template <class T = QWidget>
    T* Controllo(const char* nome) {
        auto* controllo = aperta->findChild<T*>(QString::fromUtf8(nome));
        EXPECT_NE(controllo, nullptr) << nome;
        return controllo;
    }

    void Clicca(const char* nome) { QTest::mouseClick(Controllo(nome), Qt::LeftButton); }

    void Scrivi(const char* nome, const QString& testo) {
        auto* casella = Controllo<QLineEdit>(nome);
        casella->setFocus(Qt::MouseFocusReason);
        casella->selectAll();
        // Key by key, accented letters too (QTest types ASCII only).
        for (const QChar c : testo) {
            QKeyEvent premuto(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QKeyEvent rilasciato(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(casella, &premuto);
            QApplication::sendEvent(casella, &rilasciato);
        }
    }

    // The user's choice in a ledger list from the keyboard.
    void ScegliMastro(const char* lista, int posizione) {
        auto* combo = Controllo<QComboBox>(lista);
        combo->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(combo, Qt::Key_Home);
        for (int i = 0; i < posizione; ++i) QTest::keyClick(combo, Qt::Key_Down);
        ASSERT_EQ(combo->currentIndex(), posizione);
    }

    // Ledger `posizione` of the mode's list, then the search picture.
    void Cerca(int posizione = 1, const char* lista = "ComboRicercaMastro") {
        ScegliMastro(lista, posizione);
        Clicca("PictureRicercaConto");
    }

    QTableView* Lista() { return Controllo<QTableView>("LWCodici"); }

    // The list as shown: code and description of every row, top to bottom.
    std::vector<std::pair<std::string, std::string>> Mostrate() {
        std::vector<std::pair<std::string, std::string>> righe;
        const QAbstractItemModel* m = Lista()->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            righe.emplace_back(m->index(r, 0).data().toString().toStdString(),
                               m->index(r, 1).data().toString().toStdString());
        }
        return righe;
    }

    QRect RettangoloRiga(int riga) {
        Lista()->scrollTo(Lista()->model()->index(riga, 0));
        return Lista()->visualRect(Lista()->model()->index(riga, 0));
    }

    void DoppioClic(int riga) {
        const QPoint punto = RettangoloRiga(riga).center();
        QTest::mouseClick(Lista()->viewport(), Qt::LeftButton, {}, punto);
        QTest::mouseDClick(Lista()->viewport(), Qt::LeftButton, {}, punto);
    }

    std::vector<RichiestaRegistrata> Richieste(const std::string& tipo) const {
        std::vector<RichiestaRegistrata> trovate;
        for (const auto& r : host.Registrate()) {
            if (r.parametri.size() > 1 && r.parametri[1] == tipo) trovate.push_back(r);
        }
        return trovate;
    }

    std::vector<Qt::CursorShape> Puntatori() {
        std::lock_guard<std::mutex> blocco(accesso_);
        return puntatori_;
    }

    const std::vector<std::string>& Messaggi() const { return registro.Testi(); }

    RegistroMessaggi registro;
    HostScriptato host;
    std::unique_ptr<FormRicercaConto> finestra;
    // The search window the gestures go to: the one opened by Apri, or one shown modally.
    FormRicercaConto* aperta = nullptr;
    std::string mastri, mastriBanca, codici;
    bool codiciFalliti = false;

private:
    std::mutex accesso_;
    std::vector<Qt::CursorShape> puntatori_;
};

}  // namespace zefa::test
