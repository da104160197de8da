// The client configuration file, the work folder and the per-thread instances.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <pandex/Comunicazione.h>
#include <thread>

#include "pandex/Aiuti.h"

namespace {

using pandex::Configurazione;
using pandex::ErrorePandex;
using zefa::test::CartellaTemporanea;
using zefa::test::ScriviFile;

// Sets an environment variable for one test and puts the old value back.
class VariabileTemporanea {
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may stop being valid once the environment changes. The comma makes both assignments depend
    // on the if.
    VariabileTemporanea(const char* nome, const std::string& valore) : nome_(nome) {
        if (const char* vecchio = std::getenv(nome)) vecchio_ = vecchio, c_era_ = true;
        ::setenv(nome, valore.c_str(), 1);
    }
    // A variable that did not exist is removed rather than set to empty, so later tests find the
    // environment as it was. Guards in one scope are undone in reverse order.
    ~VariabileTemporanea() {
        if (c_era_)
            ::setenv(nome_, vecchio_.c_str(), 1);
        else
            ::unsetenv(nome_);
    }

private:
    // The pointer is kept, not the text, so the name must outlive the object; the tests here pass
    // string literals.
    const char* nome_;
    std::string vecchio_;
    // Tells a variable that was unset from one that was set to an empty string, since vecchio_ is
    // empty in both cases.
    bool c_era_ = false;
};

// The check takes the temporary folder as an argument because that folder is created inside the
// loop, after the table, and the expected paths of relative entries depend on it.
struct CasoBuono {
    const char* nome;
    std::string contenuto;
    std::function<void(const Configurazione&, const CartellaTemporanea&)> verifica;
};

TEST(PandexConfigurazione, FileValidi) {
    const CasoBuono casi[] = {
        {"vuoto", "",
         [](const Configurazione& c, const CartellaTemporanea&) {
             // An empty file is valid and leaves every field at its default; these values have to
             // change together with the defaults.
             EXPECT_EQ(c.porta, 8642);
             EXPECT_FALSE(c.tls);
             EXPECT_EQ(c.fileToken, "");
             EXPECT_EQ(c.fileCa, "");
             EXPECT_EQ(c.timeoutConnessione, 5);
             EXPECT_EQ(c.timeoutRisposta, 120);
             EXPECT_EQ(c.cartellaLavoro, "");
             EXPECT_EQ(c.dimensioneMassima, 268435456u);
             // The ull suffix matters: 16 << 30 is 17179869184, which does not fit in a 32-bit
             // int.
             EXPECT_EQ(c.dimensioneMassimaFile, 16ull << 30);
             EXPECT_EQ(c.velocitaMinima, 1024);
             EXPECT_EQ(c.tempoVelocitaMinima, 30);
             EXPECT_EQ(c.nodiMassimi, 2000000u);
         }},
        {"tutte le chiavi",
         "porta = 9000\nfile_token = /etc/pandex/token\ntls = si\nfile_ca = /etc/pandex/ca.pem\n"
         "timeout_connessione = 3\ntimeout_risposta = 60\ncartella_lavoro = /var/tmp/lavoro/\n"
         "dimensione_massima = 1048576\ndimensione_massima_file = 4096\nnodi_massimi = 500\n"
         "velocita_minima = 10\ntempo_velocita_minima = 2\n",
         [](const Configurazione& c, const CartellaTemporanea&) {
             EXPECT_EQ(c.porta, 9000);
             EXPECT_EQ(c.fileToken, "/etc/pandex/token");
             EXPECT_TRUE(c.tls);
             EXPECT_EQ(c.fileCa, "/etc/pandex/ca.pem");
             EXPECT_EQ(c.timeoutConnessione, 3);
             EXPECT_EQ(c.timeoutRisposta, 60);
             // The file says /var/tmp/lavoro/ and the final separator is dropped on reading.
             EXPECT_EQ(c.cartellaLavoro, "/var/tmp/lavoro");
             EXPECT_EQ(c.dimensioneMassima, 1048576u);
             EXPECT_EQ(c.dimensioneMassimaFile, 4096u);
             EXPECT_EQ(c.nodiMassimi, 500u);
             EXPECT_EQ(c.velocitaMinima, 10);
             EXPECT_EQ(c.tempoVelocitaMinima, 2);
         }},
        {"commenti, righe vuote, CRLF, BOM e spazi",
         "\xEF\xBB\xBF# intestazione\r\n\r\n   porta=9001   # la porta\r\n\tTLS =   NO\r\n",
         [](const Configurazione& c, const CartellaTemporanea&) {
             // The value is 9001 although a comment follows it on the same line and a BOM, a
             // comment and an empty CRLF line come before it.
             EXPECT_EQ(c.porta, 9001);
             // False is also the default, so what shows that "TLS = NO" was understood is that
             // reading did not throw: an unknown key or a bad value is an error. Upper case is
             // therefore accepted in both key and value.
             EXPECT_FALSE(c.tls);
         }},
        {"tls con l'accento", "tls = s\xc3\xac\n",
         [](const Configurazione& c, const CartellaTemporanea&) { EXPECT_TRUE(c.tls); }},
        {"percorsi relativi alla cartella del file", "file_token = segreti/token\nfile_ca = ./ca.pem\n",
         [](const Configurazione& c, const CartellaTemporanea& cartella) {
             // Relative paths start from the folder that holds the configuration file, not from
             // the current directory of the process.
             EXPECT_EQ(c.fileToken, cartella / "segreti/token");
             // The leading "./" of the entry is gone from the result.
             EXPECT_EQ(c.fileCa, cartella / "ca.pem");
         }},
        {"percorso vuoto resta predefinito", "cartella_lavoro =\nfile_token =\n",
         [](const Configurazione& c, const CartellaTemporanea&) {
             // For a path, an empty value means the default, whereas "porta =" with nothing after
             // it is refused in the table of bad values.
             EXPECT_EQ(c.cartellaLavoro, "");
             EXPECT_EQ(c.fileToken, "");
         }},
    };
    for (const auto& caso : casi) {
        // The expectations sit in lambdas, so a failure would show a line but not which entry was
        // running; the trace adds its name.
        SCOPED_TRACE(caso.nome);
        CartellaTemporanea cartella;
        ScriviFile(cartella / "pandex.conf", caso.contenuto);
        caso.verifica(Configurazione::DaFile(cartella / "pandex.conf"), cartella);
    }
}

TEST(PandexConfigurazione, TildeEDaCasa) {
    CartellaTemporanea cartella;
    // HOME points to the folder that also holds the file. If "~" were taken as a plain relative
    // name, the result would be "~/token" under that folder and the comparison would fail.
    VariabileTemporanea casa("HOME", cartella.Percorso().string());
    ScriviFile(cartella / "pandex.conf", "file_token = ~/token\n");
    EXPECT_EQ(Configurazione::DaFile(cartella / "pandex.conf").fileToken, cartella / "token");
}

struct CasoCattivo {
    const char* contenuto;
    const char* attesoNelTesto;
};

TEST(PandexConfigurazione, ValoriNonValidiSonoErroriConRigaEMotivo) {
    // The entries cover the edges: 65536 is one above the largest port, 99999999999999999999 does
    // not fit in 64 bits, and "80 90" shows that the whole value must be a number. "riga 3" shows
    // that comments and empty lines count in the line number, and a repeated key is an error
    // instead of the last one winning.
    const CasoCattivo casi[] = {
        {"porta = 0\n", "riga 1"},
        {"porta = 65536\n", "porta"},
        {"porta = abc\n", "porta"},
        {"porta =\n", "porta"},
        {"porta = 80 90\n", "porta"},
        {"porta = -1\n", "porta"},
        {"# ok\n\ntls = yes\n", "riga 3"},
        {"timeout_connessione = 0\n", "timeout_connessione"},
        {"timeout_risposta = 1.5\n", "timeout_risposta"},
        {"timeout_risposta = 99999999999999999999\n", "timeout_risposta"},
        {"dimensione_massima = 0\n", "dimensione_massima"},
        {"nodi_massimi = 0\n", "nodi_massimi"},
        {"nodi_massimi = molti\n", "nodi_massimi"},
        {"chiave_ignota = 1\n", "chiave sconosciuta"},
        {"porta 9000\n", "manca \"=\""},
        {"= 9000\n", "manca il nome"},
        {"porta = 1\nporta = 2\n", "più volte"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.contenuto);
        CartellaTemporanea cartella;
        ScriviFile(cartella / "pandex.conf", caso.contenuto);
        try {
            Configurazione::DaFile(cartella / "pandex.conf");
            // Reached when the bad file was accepted. It records the failure without leaving the
            // test, so the remaining entries still run.
            ADD_FAILURE() << "nessun errore";
        } catch (const ErrorePandex& e) {
            EXPECT_EQ(e.Numero(), pandex::errori::Configurazione);
            EXPECT_NE(std::string(e.what()).find(caso.attesoNelTesto), std::string::npos) << e.what();
            // The message must also give the path of the file, besides the piece of text expected
            // for the entry.
            EXPECT_NE(std::string(e.what()).find(cartella / "pandex.conf"), std::string::npos) << e.what();
        }
    }
}

// A file that is not there is not an error, unlike one that exists but cannot be read as a file,
// which the next test covers.
TEST(PandexConfigurazione, FileMancanteDaIValoriPredefiniti) {
    CartellaTemporanea cartella;
    auto c = Configurazione::DaFile(cartella / "non-esiste.conf");
    EXPECT_EQ(c.porta, 8642);
    EXPECT_EQ(c.timeoutRisposta, 120);
}

TEST(PandexConfigurazione, UnaCartellaAlPostoDelFileEUnErrore) {
    CartellaTemporanea cartella;
    std::filesystem::create_directory(cartella / "pandex.conf");
    EXPECT_THROW(Configurazione::DaFile(cartella / "pandex.conf"), ErrorePandex);
}

TEST(PandexConfigurazione, CaricaLeggeIlFileDiPandexConfig) {
    CartellaTemporanea cartella;
    ScriviFile(cartella / "mia.conf", "porta = 1234\n");
    // The variable holds the path of the file itself, not of a folder, so the file may have any
    // name.
    VariabileTemporanea config("PANDEX_CONFIG", cartella / "mia.conf");
    EXPECT_EQ(Configurazione::Carica().porta, 1234);
}

TEST(PandexConfigurazione, PercorsoPredefinitoSegueXdg) {
    CartellaTemporanea cartella;
    // Only the computed path is compared, so this home folder does not need to exist.
    VariabileTemporanea casa("HOME", "/home/prova");
    {
        VariabileTemporanea xdg("XDG_CONFIG_HOME", cartella.Percorso().string());
        EXPECT_EQ(Configurazione::PercorsoPredefinito(), cartella / "pandex/pandex.conf");
    }
    {
        // An empty XDG_CONFIG_HOME counts as unset, and the path falls back to .config under HOME.
        VariabileTemporanea xdg("XDG_CONFIG_HOME", "");
        EXPECT_EQ(Configurazione::PercorsoPredefinito(), "/home/prova/.config/pandex/pandex.conf");
    }
    {
        // A relative value is ignored in the same way, so the result does not depend on the
        // current directory.
        VariabileTemporanea xdg("XDG_CONFIG_HOME", "relativa/non/valida");
        EXPECT_EQ(Configurazione::PercorsoPredefinito(), "/home/prova/.config/pandex/pandex.conf");
    }
}

TEST(PandexConfigurazione, SenzaPandexConfigCaricaLeggeIlFilePredefinito) {
    CartellaTemporanea cartella;
    VariabileTemporanea casa("HOME", cartella.Percorso().string());
    // The two guards are built first to save the old values, then the variables are removed
    // altogether; their destructors still restore what was there. Removing them before the guards
    // would lose the old values.
    VariabileTemporanea xdg("XDG_CONFIG_HOME", "");
    VariabileTemporanea config("PANDEX_CONFIG", "");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("PANDEX_CONFIG");
    std::filesystem::create_directories(cartella / ".config/pandex");
    ScriviFile(cartella / ".config/pandex/pandex.conf", "porta = 4321\n");
    EXPECT_EQ(Configurazione::Carica().porta, 4321);
}

TEST(PandexCartellaLavoro, ImpostataVieneCreataESenzaSeparatoreFinale) {
    CartellaTemporanea cartella;
    Configurazione c;
    // The path is set directly, without DaFile, so it is Ambiente that has to drop the final
    // separator and create the missing parents a and b.
    c.cartellaLavoro = cartella / "a/b/c/";
    pandex::Ambiente ambiente(c);
    EXPECT_EQ(ambiente.CartellaLavoro(), cartella / "a/b/c");
    EXPECT_TRUE(std::filesystem::is_directory(cartella / "a/b/c"));
    EXPECT_EQ(ambiente.CartellaLavoro(), cartella / "a/b/c");  // already there: same answer
}

TEST(PandexCartellaLavoro, PredefinitaInXdgDataHomeOppureInLocalShare) {
    CartellaTemporanea cartella;
    {
        VariabileTemporanea xdg("XDG_DATA_HOME", cartella / "dati");
        // The default Configurazione has an empty cartellaLavoro, which selects the default
        // folder: "pandex" is added under XDG_DATA_HOME.
        EXPECT_EQ(pandex::Ambiente(Configurazione{}).CartellaLavoro(), cartella / "dati/pandex");
    }
    {
        VariabileTemporanea xdg("XDG_DATA_HOME", "");
        VariabileTemporanea casa("HOME", cartella.Percorso().string());
        EXPECT_EQ(pandex::Ambiente(Configurazione{}).CartellaLavoro(), cartella / ".local/share/pandex");
    }
    EXPECT_TRUE(std::filesystem::is_directory(cartella / ".local/share/pandex"));
}

TEST(PandexCartellaLavoro, UnFileAlPostoDellaCartellaEUnErroreDelFileLocale) {
    CartellaTemporanea cartella;
    ScriviFile(cartella / "occupato", "x");
    Configurazione c;
    c.cartellaLavoro = cartella / "occupato";
    try {
        // Building the object and asking for the folder both happen inside the try, so the test
        // accepts the error from either step.
        pandex::Ambiente(c).CartellaLavoro();
        FAIL() << "nessun errore";
    } catch (const ErrorePandex& e) {
        EXPECT_EQ(e.Numero(), pandex::errori::FileLocale);
        EXPECT_NE(std::string(e.what()).find("cartella di lavoro"), std::string::npos);
    }
}

TEST(PandexGlobali, ConfigurazioneCattivaLasciaLIstanzaCheSegnalaLErroreAOgniOperazione) {
    CartellaTemporanea cartella;
    ScriviFile(cartella / "pandex.conf", "porta = novanta\n");
    VariabileTemporanea config("PANDEX_CONFIG", cartella / "pandex.conf");
    // Instances left on this thread by an earlier test would hold another configuration. They are
    // dropped after PANDEX_CONFIG is set, so that the next use reads the bad file.
    pandex::AzzeraGlobali();

    zefa::test::RispostaRegistrata parser;
    // Getting the instance must not throw even though the file is bad; the error comes out at each
    // operation below.
    auto& comunicazione = pandex::ComunicazioneGlobale();
    auto attesoErroreConfigurazione = [](const std::function<void()>& operazione) {
        try {
            operazione();
            ADD_FAILURE() << "nessun errore";
        } catch (const ErrorePandex& e) {
            EXPECT_EQ(e.Numero(), pandex::errori::Configurazione);
            EXPECT_NE(std::string(e.what()).find("porta"), std::string::npos) << e.what();
        }
    };
    // The error has to be the configuration one, naming "porta", and not a failed connection to
    // this address. The parser's call count is checked further down.
    attesoErroreConfigurazione([&] { comunicazione.InviaRichiesta("127.0.0.1:1", "VB0002", {"a", ""}, parser); });
    attesoErroreConfigurazione([&] { comunicazione.EseguiComando("127.0.0.1:1", "x"); });
    attesoErroreConfigurazione([&] { comunicazione.RiceviFile("127.0.0.1:1", "/a", cartella / "a"); });
    attesoErroreConfigurazione([&] { pandex::AmbienteGlobale().CartellaLavoro(); });
    EXPECT_EQ(&pandex::ComunicazioneGlobale(), &comunicazione);  // the same instance each time
    EXPECT_EQ(parser.chiamate, 0);

    // Once the file is fixed, dropping the instances makes the next use read it again.
    ScriviFile(cartella / "pandex.conf", "porta = 9090\ncartella_lavoro = " + (cartella / "lavoro").string() + "\n");
    // Correcting the file does not touch the living instance, which still shows the default port
    // because "novanta" could not be read.
    EXPECT_EQ(pandex::ComunicazioneGlobale().Config().porta, 8642);
    // From here on comunicazione must not be used, as the instance it refers to has been dropped.
    pandex::AzzeraGlobali();
    EXPECT_EQ(pandex::ComunicazioneGlobale().Config().porta, 9090);
    EXPECT_EQ(pandex::AmbienteGlobale().CartellaLavoro(), cartella / "lavoro");
    // Later tests on this thread must not inherit port 9090 or a work folder that belongs to this
    // test.
    pandex::AzzeraGlobali();
}

TEST(PandexGlobali, UnaIstanzaPerThread) {
    pandex::AzzeraGlobali();
    auto* qui = &pandex::ComunicazioneGlobale();
    auto* ambienteQui = &pandex::AmbienteGlobale();
    const pandex::Comunicazione* altrove = nullptr;
    const pandex::Ambiente* ambienteAltrove = nullptr;
    // The join comes before the comparisons, so both pointers are written by then. They are
    // compared and not dereferenced, because the thread that obtained them has ended.
    std::thread([&] {
        altrove = &pandex::ComunicazioneGlobale();
        ambienteAltrove = &pandex::AmbienteGlobale();
    }).join();
    // This thread's instances are still alive while the other thread makes its own, so equal
    // addresses could only mean a shared instance.
    EXPECT_NE(qui, altrove);
    EXPECT_NE(ambienteQui, ambienteAltrove);
    // The other thread's use and end leave this thread's instance in place.
    EXPECT_EQ(qui, &pandex::ComunicazioneGlobale());
    pandex::AzzeraGlobali();
}

}  // namespace
