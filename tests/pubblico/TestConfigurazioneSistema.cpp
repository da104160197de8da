// The machine-wide client configuration: the user's file first, the machine's for the keys
// the user's does not set; PANDEX_CONFIG names one file that replaces both.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <pandex/Configurazione.h>
#include <pandex/Errore.h>

namespace {

namespace fs = std::filesystem;

// Gives each test a private folder and points the environment variables at it, so the real
// configuration of the user or of the machine does not affect the results.
class ConfigurazioneSistema : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X in place, so it needs a writable string, and the folder's
        // name is taken from it only afterwards.
        std::string modello = (fs::temp_directory_path() / "zefa-conf-XXXXXX").string();
        ASSERT_NE(::mkdtemp(modello.data()), nullptr);
        cartella = modello;
        fs::create_directories(cartella / "casa/pandex");
        ::setenv("XDG_CONFIG_HOME", (cartella / "casa").c_str(), 1);
        ::setenv("PANDEX_CONFIG_SISTEMA", Sistema().c_str(), 1);
        ::unsetenv("PANDEX_CONFIG");
    }
    void TearDown() override {
        ::unsetenv("PANDEX_CONFIG_SISTEMA");
        ::unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(cartella);
    }
    std::string Utente() const { return (cartella / "casa/pandex/pandex.conf").string(); }
    std::string Sistema() const { return (cartella / "sistema.conf").string(); }
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before Carica reads it. An existing file is overwritten.
    static void Scrivi(const std::string& percorso, const std::string& testo) { std::ofstream(percorso) << testo; }

    fs::path cartella;
};

TEST_F(ConfigurazioneSistema, LUtenteVinceIlSistemaCompleta) {
    struct Caso {
        const char* nome;
        std::optional<std::string> utente, sistema;
        int porta, timeoutRisposta;
    };
    // In the first case the port comes from the user's file (9001, not 9002) and the timeout from
    // the machine's (7), which shows that the merge works key by key and not file by file. The
    // last two show the defaults, 8642 and 120, for keys that neither file sets.
    const Caso casi[] = {
        {"entrambi", "porta = 9001\n", "porta = 9002\ntimeout_risposta = 7\n", 9001, 7},
        {"solo il sistema", std::nullopt, "porta = 9002\ntimeout_risposta = 7\n", 9002, 7},
        {"solo l'utente", "timeout_risposta = 8\n", std::nullopt, 8642, 8},
        {"nessuno", std::nullopt, std::nullopt, 8642, 120},
    };
    for (const auto& c : casi) {
        // Removing a file that is not there is no error for std::filesystem, so each case can
        // start from a clean folder whatever the one before it wrote.
        fs::remove(Utente());
        fs::remove(Sistema());
        if (c.utente) Scrivi(Utente(), *c.utente);
        if (c.sistema) Scrivi(Sistema(), *c.sistema);
        const auto conf = pandex::Configurazione::Carica();
        EXPECT_EQ(conf.porta, c.porta) << c.nome;
        EXPECT_EQ(conf.timeoutRisposta, c.timeoutRisposta) << c.nome;
    }
}

// A relative path of the machine's file is taken from the machine's folder.
TEST_F(ConfigurazioneSistema, IPercorsiDelSistemaPartonoDallaSuaCartella) {
    Scrivi(Sistema(), "file_ca = ca.pem\n");
    // The user's file exists but does not set file_ca, so the value comes from the machine's file.
    // Resolved against the user's folder it would end in casa/pandex/ca.pem instead.
    Scrivi(Utente(), "porta = 9001\n");
    EXPECT_EQ(pandex::Configurazione::Carica().fileCa, (cartella / "ca.pem").string());
}

TEST_F(ConfigurazioneSistema, PandexConfigSostituisceEntrambi) {
    Scrivi(Sistema(), "timeout_risposta = 7\n");
    Scrivi(Utente(), "timeout_risposta = 8\n");
    const std::string scelto = (cartella / "scelto.conf").string();
    Scrivi(scelto, "porta = 9003\n");
    ::setenv("PANDEX_CONFIG", scelto.c_str(), 1);
    const auto conf = pandex::Configurazione::Carica();
    ::unsetenv("PANDEX_CONFIG");
    EXPECT_EQ(conf.porta, 9003);
    // Neither 7 nor 8: the chosen file is silent about the timeout, and the default applies rather
    // than a value from the two files it replaces.
    EXPECT_EQ(conf.timeoutRisposta, 120);
}

// A bad machine file is an error that names it, even when the user's file is sound.
TEST_F(ConfigurazioneSistema, UnFileDiSistemaGuastoSiNomina) {
    Scrivi(Utente(), "porta = 9001\n");
    // The user's file already sets this key, so the bad value would not be used in the merge; it
    // must be reported all the same.
    Scrivi(Sistema(), "porta = nove\n");
    try {
        pandex::Configurazione::Carica();
        ADD_FAILURE() << "nessun errore";
    } catch (const pandex::ErrorePandex& e) {
        EXPECT_EQ(e.Numero(), pandex::errori::Configurazione);
        EXPECT_NE(std::string(e.what()).find(Sistema()), std::string::npos) << e.what();
    }
}

}  // namespace
