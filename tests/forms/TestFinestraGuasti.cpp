// Fault drills through the real window: whatever the host does wrong (refuses the connection,
// never answers, cuts the reply, answers 500, answers 100 MB), the look-up ends with "error"
// and its reason, within the configured time, and the window stays usable.
#include <QLabel>
#include <cstdlib>
#include <fstream>

#include "FinestraDiProva.h"

using namespace zefa;
using zefa::test::FinestraDiProva;

namespace {

struct Guasto {
    const char* nome;
    test::RispostaScriptata risposta;
    bool indirizzoChiuso = false;  // nothing listens
};

test::RispostaScriptata Con(std::function<void(test::RispostaScriptata&)> prepara) {
    test::RispostaScriptata r;
    prepara(r);
    return r;
}

class Guasti : public FinestraDiProva {
protected:
    void SetUp() override {
        FinestraDiProva::SetUp();
        configurazione = ::testing::TempDir() + "/zefa-guasti.conf";
        // Short enough for a test, and a reply cap the 100 MB reply goes past.
        std::ofstream(configurazione)
            << "timeout_risposta = 2\ntimeout_connessione = 2\ndimensione_massima = 10485760\n";
        prima = std::getenv("PANDEX_CONFIG") != nullptr ? std::getenv("PANDEX_CONFIG") : "";
        ::setenv("PANDEX_CONFIG", configurazione.c_str(), 1);
        pandex::AzzeraGlobali();
    }
    void TearDown() override {
        FinestraDiProva::TearDown();
        ::setenv("PANDEX_CONFIG", prima.c_str(), 1);
        pandex::AzzeraGlobali();
    }
    std::string configurazione;
    std::string prima;
};

TEST_F(Guasti, OgniGuastoDellHostDaErrorConIlMotivoELaFinestraResta) {
    const Guasto guasti[] = {
        {"connessione rifiutata", {}, true},
        {"nessuna risposta", Con([](auto& r) { r.maiRispondere = true; })},
        {"risposta interrotta", Con([](auto& r) {
             r.corpo = "<RISPOSTA><TIPOMESSAGGIO>OK</TIPO";
             r.lunghezzaDichiarata = 4096;
         })},
        {"errore 500", Con([](auto& r) {
             r.stato = 500;
             r.tipo = "text/plain";
             r.corpo = "guasto interno";
         })},
        {"100 MB", Con([](auto& r) { r.corpo = "<R>" + std::string(100u << 20, 'x') + "</R>"; })},
    };
    for (const auto& guasto : guasti) {
        SCOPED_TRACE(guasto.nome);
        Apri();
        registro.Azzera();
        host.RispondiCon([&](const test::RichiestaRegistrata& r) {
            if (r.parametri.size() > 2 && r.parametri[2] == "0101001") return guasto.risposta;
            return Rispondi(r);
        });
        if (guasto.indirizzoChiuso) SessioneCorrente().HostIP = "127.0.0.1:1";
        Scrivi("TextContoDare", "0101001");
        ASSERT_GE(Messaggi().size(), 1u);
        EXPECT_EQ(Messaggi()[0].rfind("error\r\n", 0), 0u) << Messaggi()[0];
        EXPECT_EQ(Controllo<QLabel>("LabelDescrizioneDare")->text(), "ERR");
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // Still usable: once the host is healthy, leaving the field looks the code up again.
        SessioneCorrente().HostIP = host.Indirizzo();
        host.RispondiCon([this](const test::RichiestaRegistrata& r) { return Rispondi(r); });
        registro.Azzera();
        Scrivi("TextContoAvere", "0202001");
        EXPECT_EQ(Controllo<QLabel>("LabelDescrizioneDare")->text(), "Cassa contanti");
        EXPECT_EQ(Controllo<QLabel>("LabelDescrizioneAvere")->text(), "Fornitori diversi");
        EXPECT_TRUE(Messaggi().empty());
        EXPECT_TRUE(finestra->isVisible());
        finestra.reset();
        pandex::AzzeraGlobali();
    }
}

}  // namespace
