// The export files' writer on its own: what it writes across many buffers, the digest it
// computes while writing, and a write that fails in its writing thread.
#include <signal.h>
#include <sys/resource.h>

#include "db2con/ScrittoreFileXml.h"
#include "Supporto.h"

namespace provadb2con {
namespace {

std::string Leggi(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes `righe` rows with texts of every kind the rule handles; returns what the file must
// hold.
std::string ScriviRighe(pandexd::db2con::ScrittoreFileXml& f, int righe) {
    std::string atteso = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Radice versione=\"1\" azienda=\"5&amp;4\">\n";
    f.ApriRadice("Radice", {{"versione", "1"}, {"azienda", "5&4"}});
    for (int i = 0; i < righe; ++i) {
        const std::string n = std::to_string(i);
        f.ApriRiga("Riga");
        f.Campo("Numero", std::int64_t{i});
        f.Campo("Vuoto", "");
        f.Campo("Testo", "Caffè " + n + " & <C> \"x\" d'Angelo\r");
        f.Campo("Lungo", std::string(static_cast<std::size_t>(i % 3000), 'L'));
        f.ChiudiRiga("Riga");
        atteso += "<Riga><Numero>" + n + "</Numero><Vuoto/><Testo>Caffè " + n +
                  " &amp; &lt;C&gt; &quot;x&quot; d'Angelo&#13;</Testo>" +
                  (i % 3000 == 0 ? std::string("<Lungo/>")
                                 : "<Lungo>" + std::string(static_cast<std::size_t>(i % 3000), 'L') + "</Lungo>") +
                  "</Riga>\n";
    }
    f.ChiudiRadice("Radice");
    atteso += "</Radice>\n";
    return atteso;
}

TEST(ScrittoreFileXml, MoltiBlocchiScrittiInOrdineConLaLoroImpronta) {
    CartellaTemporanea c;
    for (int righe : {0, 1, 4000}) {  // nothing but the root; one row; some megabytes
        const fs::path p = c / ("righe-" + std::to_string(righe) + ".xml");
        pandexd::db2con::ScrittoreFileXml f(p);
        const std::string atteso = ScriviRighe(f, righe);
        f.Chiudi();
        const std::string scritto = Leggi(p);
        ASSERT_EQ(scritto.size(), atteso.size()) << righe;
        EXPECT_TRUE(scritto == atteso) << righe;
        EXPECT_EQ(f.ByteScritti(), atteso.size());
        EXPECT_EQ(pandexd::db2con::ImprontaEsadecimale(f.ImprontaFile()), Sha256DelFile(p)) << righe;
    }
}

TEST(ScrittoreFileXml, FileGiaPresenteNonVieneToccato) {
    CartellaTemporanea c;
    std::ofstream(c / "c'è.xml") << "prima";
    EXPECT_THROW(pandexd::db2con::ScrittoreFileXml(c / "c'è.xml"), pandexd::db2con::ErroreEsportazione);
    EXPECT_EQ(Leggi(c / "c'è.xml"), "prima");
}

// The limit on file size makes write() fail with EFBIG in the writing thread: the caller
// gets the failure, never a file taken as complete.
TEST(ScrittoreFileXml, ScritturaFallitaNelFiloDiScritturaEUnErrore) {
    CartellaTemporanea c;
    struct rlimit prima {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &prima), 0);
    auto segnale = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limite = prima;
    limite.rlim_cur = 512 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limite), 0);
    std::string errore;
    try {
        pandexd::db2con::ScrittoreFileXml f(c / "troppo.xml");
        ScriviRighe(f, 20000);
        f.Chiudi();
    } catch (const pandexd::db2con::ErroreEsportazione& e) {
        errore = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &prima);
    ::signal(SIGXFSZ, segnale);
    EXPECT_NE(errore.find("Errore di scrittura del file troppo.xml"), std::string::npos) << errore;
}

TEST(ScrittoreFileXml, AbbandonatoSenzaChiudereNonSiBlocca) {
    CartellaTemporanea c;
    {
        pandexd::db2con::ScrittoreFileXml f(c / "abbandonato.xml");
        ScriviRighe(f, 3000);
    }
    EXPECT_TRUE(fs::exists(c / "abbandonato.xml"));  // incomplete; the export removes its folder
}

}  // namespace
}  // namespace provadb2con
