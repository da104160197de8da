// The replication against a scripted loopback host: the DB2CON request, the wait window, the
// five files in the work folder, and what the user sees when the loader cannot be had.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <common/Sessione.h>
#include <pandex/Comunicazione.h>
#include <replication/FormAspetta.h>
#include <replication/Replica.h>
#include "support/HostScriptato.h"
#include "support/RegistroMessaggi.h"

using namespace zefa;
namespace fs = std::filesystem;

namespace {

const char* const Nomi[] = {"ContiContabili.xml", "EventiContabili.xml", "MovimentiContabili.xml",
                            "TipiEventiContabili.xml", "EserciziContabili.xml"};

class Replica : public ::testing::Test {
protected:
    void SetUp() override {
        cartella = fs::path(::testing::TempDir()) / ("zefa-replica-" + std::to_string(::getpid()));
        fs::remove_all(cartella);
        fs::create_directories(cartella / "lavoro");
        std::ofstream(cartella / "pandex.conf") << "cartella_lavoro = " << (cartella / "lavoro").string() << "\n";
        configPrima = std::getenv("PANDEX_CONFIG") != nullptr ? std::getenv("PANDEX_CONFIG") : "";
        ::setenv("PANDEX_CONFIG", (cartella / "pandex.conf").c_str(), 1);
        ::setenv("ZEFAEXTRA_CARICATORE", (cartella / "nessun-caricatore.so").c_str(), 1);
        pandex::AzzeraGlobali();
        auto& s = SessioneCorrente();
        s = Sessione{};
        s.CodiceAzienda = "504";
        s.HostIP = host.Indirizzo();
        s.DB2Source = "replica";
        s.DB2User = "utente";
        s.DB2Pass = "segreta;=}";
        host.Rispondi("EXTRA", "<RISPOSTA><MSGDIRECTORY>/esportazioni/e1</MSGDIRECTORY></RISPOSTA>");
        for (const char* nome : Nomi)
            host.ServiFile(std::string("/esportazioni/e1/") + nome, std::string("<x/>") + nome);
    }
    void TearDown() override {
        ::setenv("PANDEX_CONFIG", configPrima.c_str(), 1);
        ::unsetenv("ZEFAEXTRA_CARICATORE");
        pandex::AzzeraGlobali();
        fs::remove_all(cartella);
    }
    fs::path Lavoro() const { return cartella / "lavoro" / "DB2CON"; }

    fs::path cartella;
    std::string configPrima;
    test::RegistroMessaggi registro;
    test::HostScriptato host;
};

TEST_F(Replica, SenzaCaricatoreIFileArrivanoEIlBoxLoDiceSenzaPassword) {
    fs::create_directories(Lavoro() / "sotto");
    std::ofstream(Lavoro() / "vecchio") << "di un'altra volta";
    std::ofstream(Lavoro() / "vecchio.xml") << "di un'altra volta";

    EXPECT_EQ(RichiediReplica(), "error");
    EXPECT_EQ(SessioneCorrente().Risultato, "error");

    const auto richieste = host.Registrate();
    ASSERT_EQ(richieste.size(), 7u);  // the request, five files, the manifest (none here)
    EXPECT_EQ(richieste[6].corpo, "/esportazioni/e1/Manifesto.txt");
    EXPECT_EQ(richieste[0].programma, "DB2CON");
    EXPECT_EQ(richieste[0].parametri, (std::vector<std::string>{"504", "EXTRA", "", "", "", "", "EXTRAMOD", ""}));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(richieste[i + 1].corpo, std::string("/esportazioni/e1/") + Nomi[i]);
        EXPECT_TRUE(fs::exists(Lavoro() / Nomi[i])) << Nomi[i];
    }
    EXPECT_FALSE(fs::exists(Lavoro() / "vecchio"));
    EXPECT_FALSE(fs::exists(Lavoro() / "vecchio.xml"));
    EXPECT_TRUE(fs::exists(Lavoro() / "sotto"));  // folders stay

    ASSERT_EQ(registro.Testi().size(), 1u);
    const std::string box = registro.Testi()[0];
    EXPECT_NE(box.find("Impossibile caricare il caricatore DB2"), std::string::npos) << box;
    EXPECT_NE(box.find("\r\n-DB2SOURCE replica -DB2USER utente -DB2PASS ********\r\n" + Lavoro().string()),
              std::string::npos)
        << box;
    EXPECT_EQ(box.find("segreta"), std::string::npos) << box;
}

TEST_F(Replica, SenzaCartellaNellaRispostaNonScaricaNulla) {
    for (const std::string xml : {"<R/>", "<R><msgdirectory></msgdirectory></R>"}) {
        host.Azzera();
        host.Rispondi("EXTRA", xml);
        EXPECT_EQ(RichiediReplica(), "error") << xml;
        EXPECT_EQ(host.Registrate().size(), 1u) << xml;
    }
    EXPECT_TRUE(registro.Testi().empty());
}

TEST_F(Replica, LaCartellaInMinuscoloELUltimaVince) {
    host.Rispondi("EXTRA", "<R><msgdirectory>/altrove</msgdirectory><MsgDirectory>/esportazioni/e1</MsgDirectory></R>");
    RichiediReplica();
    const auto richieste = host.Registrate();
    ASSERT_EQ(richieste.size(), 7u);
    EXPECT_EQ(richieste[1].corpo, "/esportazioni/e1/ContiContabili.xml");
}

// The manifest names each file's size and SHA-256: a file that differs stops the load.
TEST_F(Replica, UnFileDiversoDalManifestoNonArrivaAlCaricatore) {
    const std::string vuoto = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";  // of ""
    for (const char* nome : Nomi) host.ServiFile(std::string("/esportazioni/e1/") + nome, "");
    struct Caso {
        const char* nome;
        std::string manifesto;
        std::string atteso;
    };
    std::string buono;
    for (const char* nome : Nomi) buono += vuoto + " 0 " + nome + "\n";
    std::string alterato = buono;
    alterato.replace(0, 1, "f");
    std::string corto = buono;
    corto.replace(corto.find(" 0 "), 3, " 7 ");
    const Caso casi[] = {
        {"alterato", alterato, "File dell'esportazione alterato: ContiContabili.xml"},
        {"incompleto", corto, "File dell'esportazione incompleto: ContiContabili.xml (0 byte su 7)"},
        {"illeggibile", "x\n", "Manifesto dell'esportazione illeggibile"},
        {"conforme", buono, "Impossibile caricare il caricatore DB2"},  // checked, then on to the loader
    };
    for (const auto& caso : casi) {
        registro.Azzera();
        host.ServiFile("/esportazioni/e1/Manifesto.txt", caso.manifesto);
        EXPECT_EQ(RichiediReplica(), "error") << caso.nome;
        ASSERT_EQ(registro.Testi().size(), 1u) << caso.nome;
        EXPECT_EQ(registro.Testi()[0].rfind(caso.atteso, 0), 0u) << registro.Testi()[0];
    }
}

// A download cut halfway leaves no file behind, and the manifest stops the load.
TEST_F(Replica, UnDownloadInterrottoNonLasciaFileENonCarica) {
    const std::string vuoto = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    std::string manifesto;
    for (const char* nome : Nomi) manifesto += vuoto + " 0 " + nome + "\n";
    manifesto.replace(0, 64, "1111111111111111111111111111111111111111111111111111111111111111");
    manifesto.replace(manifesto.find(" 0 "), 3, " 9000 ");
    host.RispondiFileCon([&](const test::RichiestaRegistrata& r) {
        test::RispostaScriptata risposta;
        risposta.tipo = "application/octet-stream";
        if (r.corpo == "/esportazioni/e1/Manifesto.txt") {
            risposta.corpo = manifesto;
        } else if (r.corpo == "/esportazioni/e1/ContiContabili.xml") {
            risposta.corpo = std::string(3000, 'c');
            risposta.lunghezzaDichiarata = 9000;  // the connection drops after 3000 bytes
        }
        return risposta;
    });
    EXPECT_EQ(RichiediReplica(), "error");
    EXPECT_FALSE(fs::exists(Lavoro() / "ContiContabili.xml"));
    EXPECT_TRUE(fs::exists(Lavoro() / "EventiContabili.xml"));
    ASSERT_EQ(registro.Testi().size(), 1u);
    EXPECT_EQ(registro.Testi()[0].rfind("File dell'esportazione non ricevuto: ContiContabili.xml", 0), 0u)
        << registro.Testi()[0];
}

// The wait window cannot be closed by the user while it works, and shows its fixed text.
TEST_F(Replica, LaFinestraDiAttesaNonSiChiudeMentreLavora) {
    FormAspetta finestra;
    EXPECT_EQ(finestra.findChild<QLabel*>("Label1")->text(), "Attendere, sto variando il movimento");
    finestra.show();
    QCloseEvent evento;
    QApplication::sendEvent(&finestra, &evento);
    EXPECT_FALSE(evento.isAccepted());
    EXPECT_TRUE(finestra.isVisible());
}

}  // namespace
