// The whole flow with a known database password and a known host token: neither appears in
// a box, a log line, standard output or error, or the process list; a wrong token is refused
// and says so without showing either.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include <common/Sessione.h>
#include <zefaextra/zefaextra.h>
#include "support/DatabaseDiProva.h"
#include "support/Finestre.h"
#include "support/MovimentoDemo.h"
#include "support/PandexdDiProva.h"
#include "support/RegistroMessaggi.h"

using namespace zefa;

namespace {

const std::string Token = "TokenSegretoDelTest-7f3a";
const std::string Password = "PasswordSegreta-91c2";

// Every process's command line, as ps shows them. Processes come and go while /proc is read
// (other tests run beside this one): nothing here may throw, since it runs inside a window's
// event handler.
std::string ElencoProcessi() {
    std::string tutto;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), fine; !ec && it != fine; it.increment(ec)) {
        std::ifstream riga(it->path() / "cmdline", std::ios::binary);
        tutto += std::string((std::istreambuf_iterator<char>(riga)), std::istreambuf_iterator<char>()) + "\n";
    }
    return tutto;
}

class Segreti : public ::testing::Test {
protected:
    void SetUp() override {
        if (!host.Pronto()) GTEST_SKIP() << host.Errore();
        provadb::Ambiente::Get().Azzera(provadb::Motore::SQLite);
        ScriviConfigurazione(Token);
        ::setenv("ZEFAEXTRA_CARICATORE", ZEFA_CARICATORE, 1);
        ::setenv("ZEFAEXTRA_DIAGNOSTICA", "1", 1);
        SessioneCorrente() = Sessione{};
        parametri = "-D 504 -H " + host.Indirizzo() + " /I -DB2SOURCE zefa_sqlite -DB2USER zefa -DB2PASS " + Password;
    }
    void TearDown() override { ::unsetenv("ZEFAEXTRA_DIAGNOSTICA"); }

    void ScriviConfigurazione(const std::string& token) {
        const std::string fileToken = host.Cartella("token-client").toStdString();
        std::ofstream(fileToken) << token << "\n";
        ::chmod(fileToken.c_str(), 0600);
        const std::string conf = host.Cartella("pandex.conf").toStdString();
        std::ofstream(conf) << "cartella_lavoro = " << host.Cartella("lavoro").toStdString()
                            << "\nfile_token = " << fileToken << "\n";
        ::setenv("PANDEX_CONFIG", conf.c_str(), 1);
        pandex::AzzeraGlobali();
    }

    void ControllaAssenti(const std::string& dove, const std::string& testo) {
        EXPECT_EQ(testo.find(Token), std::string::npos) << dove;
        EXPECT_EQ(testo.find(Password), std::string::npos) << dove;
    }

    test::PandexdDiProva host{test::EseguibilePandexd(), Token};
    test::RegistroMessaggi registro;
    std::string parametri;
};

TEST_F(Segreti, IlFlussoCompletoNonMostraNeTokenNePassword) {
    std::string processi;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    test::QuandoAppare("zefa::FormExtra", [&](QWidget* f) {
        ASSERT_TRUE(test::Attiva(f));
        test::RegistraMovimentoDemo(f, "Prova dei segreti", "10", 1);
        processi = ElencoProcessi();  // while the host and the component both run
        QTest::mouseClick(f->findChild<QWidget*>("PicChiudi"), Qt::LeftButton);
    });
    EXPECT_EQ(ZefaExtraReg().EseguiZefaExtra(parametri), "chiudi");
    const std::string uscita = testing::internal::GetCapturedStdout();
    const std::string errore = testing::internal::GetCapturedStderr();

    ASSERT_EQ(registro.Testi().size(), 1u);  // the host's confirmation: the flow went through
    for (const auto& box : registro.Testi()) ControllaAssenti("box", box);
    ControllaAssenti("standard output", uscita);
    ControllaAssenti("standard error", errore);
    ControllaAssenti("process list", processi);
    EXPECT_TRUE(host.AttendiNelLog("/pandex/v1/file"));  // the last requests are in the log
    ControllaAssenti("the host's log", host.Log());
}

TEST_F(Segreti, UnTokenSbagliatoERifiutatoSenzaMostrarlo) {
    const std::string sbagliato = "TokenSbagliato-0000";
    ScriviConfigurazione(sbagliato);
    testing::internal::CaptureStderr();
    test::QuandoAppare("zefa::FormExtra", [&](QWidget* f) {
        ASSERT_TRUE(test::Attiva(f));
        test::Scrivi(f, "TextContoDare", "2200001");
        QTest::mouseClick(f->findChild<QWidget*>("PicChiudi"), Qt::LeftButton);
    });
    EXPECT_EQ(ZefaExtraReg().EseguiZefaExtra(parametri), "chiudi");
    const std::string errore = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(registro.Testi().empty());
    EXPECT_EQ(registro.Testi()[0].rfind("error\r\n", 0), 0u) << registro.Testi()[0];
    EXPECT_NE(registro.Testi()[0].find("non autorizzato"), std::string::npos) << registro.Testi()[0];
    for (const auto& box : registro.Testi()) {
        ControllaAssenti("box", box);
        EXPECT_EQ(box.find(sbagliato), std::string::npos);
    }
    ControllaAssenti("standard error", errore);
    EXPECT_EQ(errore.find(sbagliato), std::string::npos);
    EXPECT_NE(errore.find("scambio fallito con VB0002 EXTRACONTROLLACODICE"), std::string::npos) << errore;
    EXPECT_TRUE(host.AttendiNelLog(" 401 ")) << host.Log();  // the host's line of the refusal
    ControllaAssenti("the host's log", host.Log());
    EXPECT_EQ(host.Log().find(sbagliato), std::string::npos);
}

}  // namespace
