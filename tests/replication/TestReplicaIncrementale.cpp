// The replication asks for the changes only: the replica's position goes with the DB2CON
// request, the real host answers with the changes after it, and a changes export that does
// not continue the replica is replaced by a complete one before the user hears of it.
#include <gtest/gtest.h>

#include <QDate>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <regex>
#include <string>
#include <vector>

#include <common/Sessione.h>
#include <pandex/Comunicazione.h>
#include <replication/Caricatore.h>
#include <replication/Replica.h>
#include "support/CartellaTemporanea.h"
#include "support/DatabaseDiProva.h"
#include "support/Impronta.h"
#include "support/PandexdDiProva.h"
#include "support/RispostaRegistrata.h"
#include "support/SessioneDiProva.h"

using namespace zefa;
using provadb::Motore;
namespace fs = std::filesystem;

namespace {

const char* const Nomi[] = {"ContiContabili.xml", "EventiContabili.xml", "MovimentiContabili.xml",
                            "TipiEventiContabili.xml", "EserciziContabili.xml"};
const char* const Tabelle[] = {"ContiContabili", "EventiContabili", "MovimentiContabili", "TipiEventiContabili",
                               "EserciziContabili"};

using Contenuto = std::map<std::string, std::vector<std::vector<std::string>>>;

// The five replica tables, rows sorted.
Contenuto LeggiReplica(Motore m) {
    auto c = provadb::Ambiente::Get().Connetti(m);
    Contenuto t;
    for (const char* tabella : Tabelle) {
        auto righe = provadb::Righe(*c, std::string("SELECT * FROM ") + tabella);
        std::sort(righe.begin(), righe.end());
        t[tabella] = std::move(righe);
    }
    return t;
}

std::string Posizione(Motore m) {
    return CaricatoreDB2::Crea()->PosizioneReplica(provadb::Ambiente::Get().RigaComando(m), "504");
}

// The work folder's file root attribute, as the last replication downloaded it.
std::string AttributoRadice(const fs::path& file, const char* nome) {
    pugi::xml_document doc;
    if (!doc.load_file(file.c_str())) return "<illeggibile>";
    return doc.document_element().attribute(nome).value();
}

// The loader's environment for every test here: the real loader, a work folder of its own.
class ConCaricatore {
public:
    explicit ConCaricatore(const fs::path& cartella) {
        fs::create_directories(cartella / "lavoro");
        std::ofstream(cartella / "pandex.conf") << "cartella_lavoro = " << (cartella / "lavoro").string() << "\n";
        ::setenv("PANDEX_CONFIG", (cartella / "pandex.conf").c_str(), 1);
        ::setenv("ZEFAEXTRA_CARICATORE", ZEFA_CARICATORE, 1);
        ::setenv("ZEFAEXTRA_CONFIG", (cartella / "zefaextra.conf").c_str(), 1);
        pandex::AzzeraGlobali();
    }
    ~ConCaricatore() {
        ::unsetenv("ZEFAEXTRA_CARICATORE");
        ::unsetenv("ZEFAEXTRA_CONFIG");
        pandex::AzzeraGlobali();
    }
};

void SessioneSu(const std::string& indirizzo, Motore m) {
    auto& s = test::NuovaSessione(indirizzo);
    const auto& db = provadb::Ambiente::Get();
    s.DB2Source = db.Dsn(m);
    s.DB2User = db.Utente(m);
    s.DB2Pass = db.Password(m);
}

// ---- Against the real host ----

class ReplicaIncrementale : public testing::TestWithParam<Motore> {
protected:
    void SetUp() override {
        if (!host.Pronto()) GTEST_SKIP() << host.Errore();
        SessioneSu(host.Indirizzo(), GetParam());
    }
    fs::path Lavoro() const { return temporanea.Percorso() / "lavoro" / "DB2CON"; }

    // A movement of this year registered on the host, as the entry window sends it.
    void Registra(const std::string& descrizione) {
        const std::string anno = std::to_string(QDate::currentDate().year());
        const std::vector<std::string> parametri = {
            "504",     "EXTRAREGISTRAZIONE", anno + "0315", "00001", "7000012", "1000003", descrizione,
            "2000002", anno + "0430",        "100",         "50",    "M",       "3",       ""};
        test::RispostaRegistrata risposta;
        pandex::ComunicazioneGlobale().InviaRichiesta(host.Indirizzo(), "VB0002", parametri, risposta);
        ASSERT_FALSE(risposta["NUMERO"].empty()) << host.Log();
    }

    test::PandexdDiProva host;
    test::RegistroMessaggi registro;
    test::CartellaTemporanea temporanea{"zefa-incrementale"};
    ConCaricatore caricatore{temporanea.Percorso()};
};

// A second replication brings only the changes, and they leave the replica exactly as a
// complete load into an empty one does.
TEST_P(ReplicaIncrementale, LaSecondaReplicaPortaSoloLeModificheEDaLaStessaReplica) {
    ZEFA_RICHIEDI_MOTORE(GetParam());
    ASSERT_EQ(RichiediReplica().rfind("Replica caricata", 0), 0u)
        << (registro.Testi().empty() ? "" : registro.Testi()[0]);
    EXPECT_EQ(AttributoRadice(Lavoro() / "EventiContabili.xml", "tipo"), "completa");
    const std::string prima = Posizione(GetParam());
    std::smatch parti;
    ASSERT_TRUE(std::regex_match(prima, parti, std::regex("([0-9a-f]{32}):([0-9]+)"))) << prima;
    const std::string archivio = parti[1];
    const long long sequenza = std::stoll(parti[2]);

    ASSERT_NO_FATAL_FAILURE(Registra("Arriva con le sole modifiche"));
    const std::string esito = RichiediReplica();
    ASSERT_EQ(esito.rfind("Modifiche caricate per l'azienda 504", 0), 0u) << esito;
    for (const char* nome : Nomi) {
        EXPECT_EQ(AttributoRadice(Lavoro() / nome, "tipo"), "modifiche") << nome;
        EXPECT_EQ(AttributoRadice(Lavoro() / nome, "da"), std::to_string(sequenza)) << nome;
    }
    const std::string dopo = Posizione(GetParam());
    ASSERT_TRUE(std::regex_match(dopo, parti, std::regex("([0-9a-f]{32}):([0-9]+)"))) << dopo;
    EXPECT_EQ(parti[1], archivio);
    EXPECT_GT(std::stoll(parti[2]), sequenza);
    const Contenuto incrementale = LeggiReplica(GetParam());
    bool trovato = false;
    for (const auto& riga : incrementale.at("EventiContabili"))
        trovato = trovato || std::find(riga.begin(), riga.end(), "Arriva con le sole modifiche") != riga.end();
    EXPECT_TRUE(trovato);

    provadb::Ambiente::Get().Azzera(GetParam());
    ASSERT_EQ(RichiediReplica().rfind("Replica caricata", 0), 0u);
    EXPECT_EQ(AttributoRadice(Lavoro() / "EventiContabili.xml", "tipo"), "completa");
    EXPECT_EQ(LeggiReplica(GetParam()), incrementale);
    EXPECT_EQ(Posizione(GetParam()), dopo);
    EXPECT_TRUE(registro.Testi().empty());
}

INSTANTIATE_TEST_SUITE_P(Motori, ReplicaIncrementale, testing::Values(Motore::SQLite, Motore::PostgreSQL),
                         provadb::NomeParametro);

// ---- Against the scripted host, which ignores the position ----

const std::string Archivio = "0123456789abcdef0123456789abcdef";

struct Radice {
    const char* tipo;
    long long da, a;
    const char* istante;
};

// The five files of an export with the given root and fiscal years (every other file empty),
// and its manifest, served by the host under cartella.
void ServiEsportazione(test::HostScriptato& host, const std::string& cartella, const Radice& r,
                       const std::vector<std::string>& esercizi) {
    std::string manifesto;
    for (const char* nome : Nomi) {
        const std::string radice = std::string(nome).substr(0, std::string(nome).find('.'));
        std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + radice + " versione=\"" +
                        (std::string(r.tipo) == "modifiche" ? "2" : "1") + "\" azienda=\"504\" istante=\"" + r.istante +
                        "\" tipo=\"" + r.tipo + "\" archivio=\"" + Archivio + "\" da=\"" + std::to_string(r.da) +
                        "\" a=\"" + std::to_string(r.a) + "\">\n";
        if (radice == "EserciziContabili")
            for (const auto& anno : esercizi)
                t += "<Esercizio><Azienda>504</Azienda><Codice>0" + anno.substr(2) + "</Codice><DataInizio>" + anno +
                     "-01-01</DataInizio><DataFine>" + anno + "-12-31</DataFine></Esercizio>\n";
        t += "</" + radice + ">\n";
        host.ServiFile(cartella + "/" + nome, t);
        manifesto += test::Sha256(t) + " " + std::to_string(t.size()) + " " + nome + "\n";
    }
    host.ServiFile(cartella + "/Manifesto.txt", manifesto);
}

// The scripted host answers the n-th DB2CON request with the n-th folder (the last one after).
void RispondiConCartelle(test::HostScriptato& host, std::vector<std::string> cartelle) {
    auto n = std::make_shared<std::size_t>(0);
    host.RispondiCon([cartelle, n](const test::RichiestaRegistrata&) {
        test::RispostaScriptata r;
        r.corpo =
            "<RISPOSTA><MSGDIRECTORY>" + cartelle[std::min(*n, cartelle.size() - 1)] + "</MSGDIRECTORY></RISPOSTA>";
        ++*n;
        return r;
    });
}

std::vector<nlohmann::json> CorpiDB2CON(const test::HostScriptato& host) {
    std::vector<nlohmann::json> corpi;
    for (const auto& r : host.Registrate())
        if (r.programma == "DB2CON") corpi.push_back(nlohmann::json::parse(r.corpo));
    return corpi;
}

class ReplicaNonAllineata : public test::SessioneDiProva {
protected:
    void SetUp() override {
        ZEFA_RICHIEDI_MOTORE(Motore::SQLite);
        SessioneSu(host.Indirizzo(), Motore::SQLite);
    }
    test::CartellaTemporanea temporanea{"zefa-non-allineata"};
    ConCaricatore caricatore{temporanea.Percorso()};
};

// A changes export that does not continue the replica: the component asks once more, without
// the position, and the user sees only the complete export's outcome.
TEST_F(ReplicaNonAllineata, UnaRichiestaCompletaSegueSenzaChiedereNullaAllUtente) {
    ServiEsportazione(host, "/e/iniziale", {"completa", 0, 5, "2026-03-14T10:00:00Z"}, {"2025"});
    ServiEsportazione(host, "/e/modifiche", {"modifiche", 3, 8, "2026-03-14T10:05:00Z"}, {"2026"});
    ServiEsportazione(host, "/e/completa", {"completa", 0, 9, "2026-03-14T10:06:00Z"}, {"2025", "2026"});
    RispondiConCartelle(host, {"/e/iniziale"});
    ASSERT_EQ(RichiediReplica().rfind("Replica caricata", 0), 0u) << host.Registrate().size();
    ASSERT_EQ(Posizione(Motore::SQLite), Archivio + ":5");

    host.Azzera();
    RispondiConCartelle(host, {"/e/modifiche", "/e/completa"});
    const std::string esito = RichiediReplica();
    EXPECT_EQ(esito.rfind("Replica caricata", 0), 0u) << esito;
    EXPECT_TRUE(registro.Testi().empty()) << registro.Testi().front();
    const auto corpi = CorpiDB2CON(host);
    ASSERT_EQ(corpi.size(), 2u);
    EXPECT_EQ(corpi[0].value("posizione", ""), Archivio + ":5");
    EXPECT_FALSE(corpi[1].contains("posizione")) << corpi[1].dump();
    EXPECT_EQ(corpi[1]["parametri"], corpi[0]["parametri"]);
    EXPECT_EQ(Posizione(Motore::SQLite), Archivio + ":9");
    EXPECT_EQ(LeggiReplica(Motore::SQLite).at("EserciziContabili").size(), 2u);
}

// When the complete export that follows fails too, its box is the one the user sees: one box.
TEST_F(ReplicaNonAllineata, SeAncheLaCompletaFallisceUnSoloBoxQuelloDellaCompleta) {
    ServiEsportazione(host, "/e/iniziale", {"completa", 0, 5, "2026-03-14T10:00:00Z"}, {"2025"});
    ServiEsportazione(host, "/e/modifiche", {"modifiche", 3, 8, "2026-03-14T10:05:00Z"}, {"2026"});
    RispondiConCartelle(host, {"/e/iniziale"});
    ASSERT_EQ(RichiediReplica().rfind("Replica caricata", 0), 0u);

    host.Azzera();
    RispondiConCartelle(host, {"/e/modifiche", "/e/assente"});
    EXPECT_EQ(RichiediReplica(), "error");
    ASSERT_EQ(registro.Testi().size(), 1u);
    EXPECT_EQ(registro.Testi()[0].rfind("Manifesto dell'esportazione non ricevuto: ", 0), 0u) << registro.Testi()[0];
    EXPECT_EQ(CorpiDB2CON(host).size(), 2u);
    EXPECT_EQ(Posizione(Motore::SQLite), Archivio + ":5");
}

// A host that answers every position with the same changes export never makes the component
// ask more than twice: the second refusal is the box.
TEST_F(ReplicaNonAllineata, UnaSolaRichiestaInPiu) {
    ServiEsportazione(host, "/e/iniziale", {"completa", 0, 5, "2026-03-14T10:00:00Z"}, {"2025"});
    ServiEsportazione(host, "/e/modifiche", {"modifiche", 3, 8, "2026-03-14T10:05:00Z"}, {"2026"});
    RispondiConCartelle(host, {"/e/iniziale"});
    ASSERT_EQ(RichiediReplica().rfind("Replica caricata", 0), 0u);

    host.Azzera();
    RispondiConCartelle(host, {"/e/modifiche"});
    EXPECT_EQ(RichiediReplica(), "error");
    ASSERT_EQ(registro.Testi().size(), 1u);
    EXPECT_EQ(registro.Testi()[0].rfind("Replica non allineata: ", 0), 0u) << registro.Testi()[0];
    EXPECT_EQ(CorpiDB2CON(host).size(), 2u);
}

// A host that ignores the position answers with a complete export: loaded at once, one
// request.
TEST_F(ReplicaNonAllineata, UnHostCheIgnoraLaPosizioneDaUnaCompletaCheSiCarica) {
    ServiEsportazione(host, "/e/iniziale", {"completa", 0, 5, "2026-03-14T10:00:00Z"}, {"2025"});
    ServiEsportazione(host, "/e/completa", {"completa", 0, 9, "2026-03-14T10:06:00Z"}, {"2025", "2026"});
    RispondiConCartelle(host, {"/e/iniziale"});
    ASSERT_EQ(RichiediReplica().rfind("Replica caricata", 0), 0u);

    host.Azzera();
    RispondiConCartelle(host, {"/e/completa"});
    EXPECT_EQ(RichiediReplica().rfind("Replica caricata", 0), 0u);
    EXPECT_TRUE(registro.Testi().empty());
    const auto corpi = CorpiDB2CON(host);
    ASSERT_EQ(corpi.size(), 1u);
    EXPECT_EQ(corpi[0].value("posizione", ""), Archivio + ":5");
    EXPECT_EQ(Posizione(Motore::SQLite), Archivio + ":9");
}

}  // namespace
