// The same requests on a SQLite store and on a PostgreSQL store give the same export: the
// same files with the same rows in the same order, the same journal positions and the same
// Rimosso rows, for the complete export and for the changes after a position. Only what
// belongs to one store or one moment differs: its identity, the instant, the change times.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "HostSuPostgres.h"

namespace zefa::test::host {
namespace {

namespace fs = std::filesystem;

// The five files of an export folder, with the store's identity and the times masked.
std::map<std::string, std::string> FileNormalizzati(const fs::path& cartella) {
    static const std::regex variabili(R"~~((istante|archivio|punto|origine)="[^"]*"|<Modificato>[^<]*</Modificato>)~~");
    std::map<std::string, std::string> file;
    for (const auto& voce : fs::directory_iterator(cartella)) {
        const std::string nome = voce.path().filename().string();
        if (nome == "Manifesto.txt") continue;  // digests of the unmasked files
        file[nome] = std::regex_replace(LeggiFile(voce.path()), variabili, "*");
    }
    return file;
}

// The journal position an export reached: "<store>:<last sequence>:<point>", from a file's head.
std::string PosizioneRaggiunta(const fs::path& cartella) {
    const std::string testa = LeggiFile(cartella / "EventiContabili.xml").substr(0, 400);
    std::smatch archivio, a, punto;
    EXPECT_TRUE(std::regex_search(testa, archivio, std::regex(R"~~(archivio="([0-9a-f]+)")~~"))) << testa;
    EXPECT_TRUE(std::regex_search(testa, a, std::regex(R"~~( a="([0-9]+)")~~"))) << testa;
    EXPECT_TRUE(std::regex_search(testa, punto, std::regex(R"~~( punto="([0-9a-f]+)")~~"))) << testa;
    return archivio[1].str() + ":" + a[1].str() + ":" + punto[1].str();
}

fs::path Esporta(HostProva& h, const std::string& posizione = "") {
    pandex::OpzioniRichiesta opzioni;
    if (!posizione.empty()) opzioni.membri["posizione"] = posizione;
    Risposta r;
    ClientPredefinito().InviaRichiesta(h.Indirizzo(), "DB2CON", {"504", "EXTRA", "", "", "", "", "EXTRAMOD", ""},
                                       opzioni, r);
    EXPECT_FALSE(r["MSGDIRECTORY"].empty()) << r["MESSAGGIO"];
    return r["MSGDIRECTORY"];
}

void Ok(HostProva& h, const std::vector<std::string>& parametri) {
    Risposta r = Chiedi(h.Indirizzo(), parametri);
    ASSERT_EQ(r["TIPOMESSAGGIO"], "OK") << parametri[1] << ": " << r["MESSAGGIO"];
}

// Registrations in both years, a modification in place and one that moves a movement to the
// next year (its old registration becomes a tombstone), one refusal in between.
void PrimiCambiamenti(HostProva& h) {
    for (const char* data : {"20260402", "20270105", "20260918"}) {
        CampiRegistrazione c;
        c.data = data;
        c.scadenza = data;
        c.descrizione = std::string("Uguale su entrambi ") + data;
        Ok(h, c.Array());
    }
    CampiRegistrazione rifiutata;
    rifiutata.dare = "7099999";  // no such account
    EXPECT_EQ(Chiedi(h.Indirizzo(), rifiutata.Array())["TIPOMESSAGGIO"], "ERRORE");
    CampiModifica m;
    m.numero = "40001";
    Ok(h, m.Array());
    CampiModifica sposta;
    sposta.numero = "40002";
    sposta.data = "20270210";
    Ok(h, sposta.Array());
}

void AltriCambiamenti(HostProva& h) {
    CampiModifica m;
    m.numero = "40003";
    m.descrizione = "Dopo la prima esportazione";
    Ok(h, m.Array());
    CampiModifica sposta;
    sposta.esercizio = "027";
    sposta.numero = "40001";
    sposta.data = "20260301";
    Ok(h, sposta.Array());
    CampiRegistrazione c;
    c.descrizione = "Ultima registrazione";
    Ok(h, c.Array());
}

TEST(HostDueArchivi, StesseRichiesteStessaEsportazioneSuSqliteESuPostgres) {
    ZEFA_SERVER_POSTGRES_O_SALTA(server);
    DatabasePostgres db(*server, "pandexd_due_archivi");
    HostProva sqlite([](pandexd::Configurazione& c) { c.archivio.clear(); });
    HostProva postgres([&](pandexd::Configurazione& c) { ImpostaArchivio(c, db); });

    std::vector<std::map<std::string, std::string>> complete, modifiche;
    for (HostProva* h : {&sqlite, &postgres}) {
        SCOPED_TRACE(h == &sqlite ? "SQLite" : "PostgreSQL");
        ASSERT_NO_FATAL_FAILURE(PrimiCambiamenti(*h));
        const fs::path prima = Esporta(*h);
        complete.push_back(FileNormalizzati(prima));
        const std::string posizione = PosizioneRaggiunta(prima);
        ASSERT_NO_FATAL_FAILURE(AltriCambiamenti(*h));
        modifiche.push_back(FileNormalizzati(Esporta(*h, posizione)));
    }
    ASSERT_EQ(complete[0].size(), 5u);
    for (const auto& [nome, testo] : complete[0]) EXPECT_EQ(complete[1][nome], testo) << "completa: " << nome;
    ASSERT_EQ(modifiche[0].size(), 5u);
    for (const auto& [nome, testo] : modifiche[0]) EXPECT_EQ(modifiche[1][nome], testo) << "modifiche: " << nome;
    // The changes export is one (not a complete one again) and carries the tombstone.
    EXPECT_NE(modifiche[0]["EventiContabili.xml"].find("tipo=\"modifiche\""), std::string::npos)
        << modifiche[0]["EventiContabili.xml"].substr(0, 300);
    EXPECT_NE(modifiche[0]["EventiContabili.xml"].find("<Rimosso>"), std::string::npos);
}

}  // namespace
}  // namespace zefa::test::host
