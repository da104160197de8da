// DB2CON "EXTRA" through the real client against the real pandexd on loopback: the answer,
// the five files (well-formed for a strict parser, equal to the store), the snapshot under
// concurrent registrations, the XML text rule, downloads, retention, bad requests.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "Supporto.h"
#include "XmlRigoroso.h"

namespace provadb2con {
namespace {

using namespace std::chrono_literals;

// Same names in the same order as the list inside VerificaManifesto, which keeps its own copy: a
// file added to the export has to be added in both. Each name without ".xml" is also the root
// element of that file, as the first test checks.
const std::vector<std::string> NomiFile = {"ContiContabili.xml", "EventiContabili.xml", "MovimentiContabili.xml",
                                           "TipiEventiContabili.xml", "EserciziContabili.xml"};

// Reads in binary, so the text can be compared byte for byte. A file that cannot be opened gives
// an empty string, not a failure; where the result is compared with a non-empty text, the missing
// file shows up as a mismatch.
std::string Leggi(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Turns the store's date form into the one of the XML files: "20260105" gives "2026-01-05". Empty
// stays empty, which covers a movement without Scadenza, since Righe reads NULL as "". Any other
// input is expected to have eight digits; fewer than six characters would make substr throw.
std::string Iso(const std::string& yyyymmdd) {
    if (yyyymmdd.empty()) return "";
    return yyyymmdd.substr(0, 4) + "-" + yyyymmdd.substr(4, 2) + "-" + yyyymmdd.substr(6, 2);
}

// The values of a row's fields, in document order.
std::vector<std::string> Valori(pugi::xml_node riga) {
    std::vector<std::string> v;
    // text().get() gives "" for an empty element, never null, so an empty field compares equal to
    // an empty or NULL column as Righe returns it.
    for (auto c : riga.children()) v.emplace_back(c.text().get());
    return v;
}

// Exports through the client and downloads the five files with RiceviFile into a fresh
// local folder. Returns the host folder.
std::string EsportaEScarica(HostDiProva& h, const fs::path& locale, const std::string& azienda = "504") {
    RispostaGenerica r = h.Invia("DB2CON", RichiestaExtra(azienda));
    const std::string cartella = r.Campo("MSGDIRECTORY");
    // EXPECT and not ASSERT, because a fatal gtest assertion needs a function that returns void.
    // After a refused export the downloads below still run and fail as well; a caller that cannot
    // go on without the folder has to check the returned value.
    EXPECT_FALSE(cartella.empty()) << r.Campo("MESSAGGIO");
    fs::create_directories(locale);
    for (const auto& nome : NomiFile) {
        // RiceviFile reports through the string it returns, and "" is what the tests take as
        // success. The '/' is added here because the folder in the answer has none at its end.
        EXPECT_EQ(h.Client().RiceviFile(h.Indirizzo(), cartella + "/" + nome, (locale / nome).string()), "");
    }
    return cartella;
}

// gtest builds a new fixture object for each test, so every test has its own temporary folder and
// its own store from Piccolo() (60 accounts, 40 movements). The host is not started here: a test
// first adds its rows or folders, then calls Avvia. When the fixture goes away, HostDiProva's
// destructor stops the host and checks its exit status.
class DB2CON : public ::testing::Test {
protected:
    HostDiProva h;
};

// Follows one export from the answer to the folder, the manifest, the downloads and then the rows
// of each file, which are compared with queries on the same store. Nothing is registered
// meanwhile, so the store read after the export still holds what the export saw.
TEST_F(DB2CON, EsportazioneRispondeConLaCartellaEIFileCorrispondonoAlloStore) {
    // A second company whose data must not leak into the export of 504.
    h.Sql("INSERT INTO aziende (codice) VALUES ('777')");
    h.Sql("INSERT INTO mastri (azienda, codice, descrizione, tipo) VALUES ('777', '01', 'Altro mastro', '')");
    // Ledger 01 plus account 00001 makes 0100001, a code the tests also use for company 504. A
    // join on codes that left the company out would mix the two sets, and the comparison of
    // ContiContabili.xml would show it.
    h.Sql(
        "INSERT INTO conti (azienda, codice_mastro, codice_conto, descrizione, descrizione_maiuscola, utilizzabile) "
        "VALUES ('777', '01', '00001', 'Conto altrui', 'CONTO ALTRUI', 1)");
    h.Sql(
        "INSERT INTO esercizi (azienda, codice, data_inizio, data_fine) VALUES ('777', '026', '20260101', '20261231')");
    h.Sql(
        "INSERT INTO movimenti_extra (azienda, serie, esercizio, numero, data, causale, conto_dare, conto_avere,"
        " descrizione, importo, periodicita, mesi, creato_il, modificato_il) VALUES ('777', 'EX', '026', 1,"
        " '20260105', '00001', '0100001', '0100001', 'Altrui', 500, 'M', '1', '2026-01-05T10:00:00Z',"
        " '2026-01-05T10:00:00Z')");
    h.Avvia();

    RispostaGenerica r = h.Invia("DB2CON", RichiestaExtra("504"));
    EXPECT_EQ(r.radice, "RISPOSTA");
    // The field must come exactly once: Campo alone would not reveal a repeated one.
    EXPECT_EQ(r.occorrenze["MSGDIRECTORY"], 1);
    const std::string cartella = r.Campo("MSGDIRECTORY");
    ASSERT_FALSE(cartella.empty());
    EXPECT_EQ(cartella.front(), '/');
    EXPECT_EQ(cartella.find('\\'), std::string::npos);
    EXPECT_NE(cartella.back(), '/');
    // canonical resolves links on the expected side, so the answer has to be the resolved absolute
    // path of a folder placed directly in the export area.
    EXPECT_EQ(fs::path(cartella).parent_path(), fs::canonical(h.Esportazioni()));
    // For example "20260105T100000Z-504-a1B2c3": date and time, company, six letters or digits.
    // The retention test depends on the same shape, where a suffix of five characters is enough
    // for a folder to be left alone.
    EXPECT_TRUE(
        std::regex_match(fs::path(cartella).filename().string(), std::regex(R"(\d{8}T\d{6}Z-504-[A-Za-z0-9]{6})")));

    // Exactly the five files and the manifest, and what RiceviFile brings is byte for byte
    // what is there.
    std::set<std::string> presenti;
    // Directory order is unspecified, hence the sets. Comparing them for equality also catches
    // anything extra left in the published folder, not just a missing file.
    for (const auto& e : fs::directory_iterator(cartella)) presenti.insert(e.path().filename().string());
    std::set<std::string> previsti(NomiFile.begin(), NomiFile.end());
    previsti.insert("Manifesto.txt");
    EXPECT_EQ(presenti, previsti);
    fs::create_directories(h.Locale());
    ASSERT_EQ(
        h.Client().RiceviFile(h.Indirizzo(), cartella + "/Manifesto.txt", (h.Locale() / "Manifesto.txt").string()), "");
    EXPECT_EQ(Leggi(h.Locale() / "Manifesto.txt"), Leggi(fs::path(cartella) / "Manifesto.txt"));
    for (const auto& nome : NomiFile) {
        const fs::path locale = h.Locale() / nome;
        fs::create_directories(h.Locale());
        EXPECT_EQ(h.Client().RiceviFile(h.Indirizzo(), cartella + "/" + nome, locale.string()), "");
        EXPECT_EQ(Leggi(locale), Leggi(fs::path(cartella) / nome)) << nome;
        EXPECT_EQ(ErroreXmlRigoroso(locale), "") << nome;
    }

    // The manifest describes the downloads exactly: five lines, one per file, in order.
    const std::string manifesto = Leggi(h.Locale() / "Manifesto.txt");
    // Hashes and sizes are computed on the downloaded copies, so this ties the manifest to what
    // the client received and not only to what lies in the host's folder.
    EXPECT_EQ(VerificaManifesto(manifesto, h.Locale()), "");
    // Fixes the written form apart from the helper that builds the expected text: lower-case hex,
    // a size without leading zeros, one space between the parts and a line feed after each of the
    // five lines.
    EXPECT_TRUE(std::regex_match(manifesto, std::regex("([0-9a-f]{64} (0|[1-9][0-9]*) [A-Za-z]+\\.xml\n){5}")))
        << manifesto;

    // The map only points at the documents; `tenuti` owns them. Each sits behind a unique_ptr, so
    // the pointers stay valid when the vector grows, and the pugi nodes taken below stay valid as
    // long as their document lives.
    std::map<std::string, FileEsportato*> file;
    std::vector<std::unique_ptr<FileEsportato>> tenuti;
    std::set<std::string> istanti;
    for (const auto& nome : NomiFile) {
        tenuti.push_back(std::make_unique<FileEsportato>(h.Locale() / nome));
        FileEsportato& f = *tenuti.back();
        ASSERT_TRUE(f.esito) << nome << ": " << f.esito.description();
        // Dropping the four characters of ".xml" gives the root's name: "ContiContabili.xml" has
        // the root ContiContabili.
        EXPECT_EQ(f.Radice().name(), nome.substr(0, nome.size() - 4));
        EXPECT_STREQ(f.Radice().attribute("versione").value(), "1");
        EXPECT_STREQ(f.Radice().attribute("azienda").value(), "504");
        istanti.insert(f.Radice().attribute("istante").value());
        file[nome] = &f;
    }
    // Five files feeding a set that ends with one element means they all carry the same instant,
    // that of a single snapshot.
    ASSERT_EQ(istanti.size(), 1u);
    EXPECT_TRUE(std::regex_match(*istanti.begin(), std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)")));

    // Accounts: every account of 504 with its ledger, by code.
    {
        // The columns are selected in the order of the fields in the file, so a whole row can be
        // compared at once. ORDER BY 1 sorts on ledger code and account code joined, for example
        // "01" and "00001" as "0100001".
        auto attese = h.Righe(
            "SELECT c.codice_mastro || c.codice_conto, c.codice_mastro, c.codice_conto, c.descrizione,"
            " m.descrizione, m.tipo, c.utilizzabile FROM conti c JOIN mastri m"
            " ON m.azienda = c.azienda AND m.codice = c.codice_mastro WHERE c.azienda = '504' ORDER BY 1");
        auto righe = file["ContiContabili.xml"]->Righe();
        ASSERT_EQ(righe.size(), attese.size());
        // 60 is the number of accounts asked for in Piccolo(). Without a fixed count, a query and
        // a file that were both empty would agree and the loop would check nothing.
        ASSERT_EQ(righe.size(), 60u);
        for (std::size_t i = 0; i < righe.size(); ++i) {
            EXPECT_STREQ(righe[i].name(), "Conto");
            EXPECT_EQ(NomiCampi(righe[i]),
                      (std::vector<std::string>{"Codice", "CodiceMastro", "CodiceConto", "Descrizione",
                                                "DescrizioneMastro", "TipoMastro", "Utilizzabile"}));
            EXPECT_EQ(Valori(righe[i]), attese[i]);
        }
    }

    // Events and lines: every movement of 504 in identity order, two lines each.
    {
        // The positions matter below: a[4] and a[7] are dates and pass through Iso, a[11] and
        // a[12] are the debit and credit accounts, a[13] the bank account, a[14] the amount. A
        // column added in the middle shifts every index after it.
        auto attesi = h.Righe(
            "SELECT azienda, serie, esercizio, numero, data, causale, descrizione, scadenza, periodicita, mesi,"
            " modificato_il, conto_dare, conto_avere, conto_banca, importo FROM movimenti_extra"
            " WHERE azienda = '504' ORDER BY serie, esercizio, numero");
        auto eventi = file["EventiContabili.xml"]->Righe();
        auto righe = file["MovimentiContabili.xml"]->Righe();
        ASSERT_EQ(attesi.size(), 40u);
        ASSERT_EQ(eventi.size(), attesi.size());
        ASSERT_EQ(righe.size(), 2 * attesi.size());
        for (std::size_t i = 0; i < attesi.size(); ++i) {
            const auto& a = attesi[i];
            EXPECT_STREQ(eventi[i].name(), "Evento");
            EXPECT_EQ(NomiCampi(eventi[i]),
                      (std::vector<std::string>{"Azienda", "Serie", "Esercizio", "Numero", "Data", "Causale",
                                                "Descrizione", "Scadenza", "Periodicita", "Mesi", "Modificato"}));
            EXPECT_EQ(Valori(eventi[i]), (std::vector<std::string>{a[0], a[1], a[2], a[3], Iso(a[4]), a[5], a[6],
                                                                   Iso(a[7]), a[8], a[9], a[10]}));
            for (int k = 0; k < 2; ++k) {
                // Event i owns rows 2i and 2i+1. For i = 3 these are row 6, with Riga 1, sign D
                // and the conto_dare account, and row 7, with Riga 2, sign A and conto_avere. Bank
                // account and amount are the same on both.
                const auto riga = righe[2 * i + static_cast<std::size_t>(k)];
                EXPECT_STREQ(riga.name(), "Movimento");
                EXPECT_EQ(NomiCampi(riga), (std::vector<std::string>{"Azienda", "Serie", "Esercizio", "Numero", "Riga",
                                                                     "Segno", "Conto", "ContoBanca", "Importo"}));
                EXPECT_EQ(Valori(riga),
                          (std::vector<std::string>{a[0], a[1], a[2], a[3], k == 0 ? "1" : "2", k == 0 ? "D" : "A",
                                                    k == 0 ? a[11] : a[12], a[13], a[14]}));
            }
        }
    }

    // Causals: always the nine.
    {
        // Written out here and not read from the store: the list does not depend on the company,
        // and the next test gets the same nine rows for a company without data.
        const std::vector<std::vector<std::string>> attese = {{"00001", "Uscite operative addizionali"},
                                                              {"00002", "Entrate operative addizionali"},
                                                              {"00003", "Rientro crediti scaduti"},
                                                              {"00004", "Pagamento debiti scaduti"},
                                                              {"00005", "Disinvestimenti"},
                                                              {"00006", "Investimenti"},
                                                              {"00007", "Entrate finanziarie M/L"},
                                                              {"00008", "Uscite finanziarie M/L"},
                                                              {"00009", "Previsioni di anticipo"}};
        auto righe = file["TipiEventiContabili.xml"]->Righe();
        ASSERT_EQ(righe.size(), attese.size());
        for (std::size_t i = 0; i < righe.size(); ++i) {
            EXPECT_STREQ(righe[i].name(), "TipoEvento");
            EXPECT_EQ(NomiCampi(righe[i]), (std::vector<std::string>{"Codice", "Descrizione"}));
            EXPECT_EQ(Valori(righe[i]), attese[i]);
        }
    }

    // Fiscal years with their ranges.
    {
        auto righe = file["EserciziContabili.xml"]->Righe();
        // Company 777 was given a year 026 as well, so a count of 2 also shows that the years are
        // filtered by company. The rows come by code, 025 before 026.
        ASSERT_EQ(righe.size(), 2u);
        EXPECT_EQ(NomiCampi(righe[0]), (std::vector<std::string>{"Azienda", "Codice", "DataInizio", "DataFine"}));
        EXPECT_EQ(Valori(righe[0]), (std::vector<std::string>{"504", "025", "2025-01-01", "2025-12-31"}));
        EXPECT_EQ(Valori(righe[1]), (std::vector<std::string>{"504", "026", "2026-01-01", "2026-12-31"}));
    }

    // Nothing of company 777 anywhere.
    for (const auto& nome : NomiFile) EXPECT_EQ(Leggi(h.Locale() / nome).find("777"), std::string::npos) << nome;
}

TEST_F(DB2CON, AziendaSenzaDatiDaFileVuotiMaBenFormati) {
    // A row in aziende is all this company has, and that is enough for an export to succeed. A
    // code that is refused, such as 505, is covered by RichiesteRifiutateNonCreanoCartelle.
    h.Sql("INSERT INTO aziende (codice) VALUES ('999')");
    h.Avvia();
    const std::string cartella = EsportaEScarica(h, h.Locale(), "999");
    ASSERT_FALSE(cartella.empty());
    for (const auto& nome : NomiFile) {
        EXPECT_EQ(ErroreXmlRigoroso(h.Locale() / nome), "") << nome;
        FileEsportato f(h.Locale() / nome);
        ASSERT_TRUE(f.esito) << nome;
        // The event types are not tied to a company, so their file has its nine rows even here;
        // the other four have a root element without children.
        EXPECT_EQ(f.Righe().size(), nome == "TipiEventiContabili.xml" ? 9u : 0u) << nome;
    }
}

// What the store holds -> what a reader of the file gets. The store may hold anything (an
// older host, a hand edit): the file must stay well-formed for a strict XML 1.0 parser.
TEST_F(DB2CON, TestiConMetacaratteriECaratteriDiControlloRestanoBenFormati) {
    const std::string S = "\xEF\xBF\xBD";  // U+FFFD
    // Each byte that is not valid UTF-8 becomes one U+FFFD, so ED A0 80 gives three, while a
    // decoded character that XML 1.0 forbids, such as U+FFFE, gives one. Tab, line feed, carriage
    // return and 7F are allowed and stay. A carriage return survives only if written as a
    // character reference, because parsers turn a raw one into a line feed. Some literals are
    // split because a letter such as 'b' after "\x01" would be read as part of the escape. '@'
    // stays '@': the export does not translate it.
    const std::vector<std::pair<std::string, std::string>> casi = {
        {"Fattura 12 & 13 <urgente> \"saldo\" 'acconto'", "Fattura 12 & 13 <urgente> \"saldo\" 'acconto'"},
        {"]]> e <![CDATA[ e &amp; e &#x41;", "]]> e <![CDATA[ e &amp; e &#x41;"},
        {"riga1\r\nriga2\rriga3\n\tfine", "riga1\r\nriga2\rriga3\n\tfine"},
        {std::string("a\x01") + "b\x08" + "c\x1F" + "d\x0B" + "e\x0C", "a" + S + "b" + S + "c" + S + "d" + S + "e" + S},
        {std::string("zero\0zero", 9), "zero" + S + "zero"},
        {"x\xFF\xFEy", "x" + S + S + "y"},
        {"troncato \xC3", "troncato " + S},
        {"lungo \xC0\xAF", "lungo " + S + S},
        {"surrogato \xED\xA0\x80", "surrogato " + S + S + S},
        {"non carattere \xEF\xBF\xBE\xEF\xBF\xBF", "non carattere " + S + S},
        {"Città àèìòù € 𝄞 \x7F", "Città àèìòù € 𝄞 \x7F"},
        {"virgole@come@le@salva@l'host", "virgole@come@le@salva@l'host"},
    };
    for (std::size_t i = 0; i < casi.size(); ++i) {
        // Series ZZ sets these rows apart from the generated ones, and Numero i + 1 links each row
        // to its case. Sql binds a text with its length, so the description with a NUL in the
        // middle reaches the store whole.
        h.Sql(
            "INSERT INTO movimenti_extra (azienda, serie, esercizio, numero, data, causale, conto_dare,"
            " conto_avere, descrizione, importo, periodicita, mesi, creato_il, modificato_il) VALUES"
            " ('504', 'ZZ', '026', ?, '20260301', '00002', '0100001', '0200001', ?, 100, 'M', '', ?, ?)",
            {std::to_string(i + 1), casi[i].first, "2026-03-01T10:00:00Z", "2026-03-01T10:00:00Z"});
    }
    // Accounts and ledgers go through the same rule.
    h.Sql(
        "INSERT INTO mastri (azienda, codice, descrizione, tipo) VALUES ('504', '99', 'Mastro <prova> & \"C\"\x02', "
        "'')");
    h.Sql(
        "INSERT INTO conti (azienda, codice_mastro, codice_conto, descrizione, descrizione_maiuscola, utilizzabile) "
        "VALUES ('504', '99', '00001', 'Rossi & C. <S.n.c.>\r', 'X', 1)");
    h.Avvia();

    EsportaEScarica(h, h.Locale());
    for (const auto& nome : NomiFile) EXPECT_EQ(ErroreXmlRigoroso(h.Locale() / nome), "") << nome;

    FileEsportato eventi(h.Locale() / "EventiContabili.xml");
    ASSERT_TRUE(eventi.esito);
    std::map<std::string, std::string> perNumero;
    for (auto e : eventi.Righe()) {
        if (std::string(e.child("Serie").text().get()) == "ZZ")
            perNumero[e.child("Numero").text().get()] = e.child("Descrizione").text().get();
    }
    // Compared before the texts: a row that was lost, or two rows under one number, would leave
    // fewer entries than cases. The operator[] below would then add an empty text for a number
    // that is not there.
    ASSERT_EQ(perNumero.size(), casi.size());
    for (std::size_t i = 0; i < casi.size(); ++i) EXPECT_EQ(perNumero[std::to_string(i + 1)], casi[i].second) << i;

    FileEsportato conti(h.Locale() / "ContiContabili.xml");
    ASSERT_TRUE(conti.esito);
    // Accounts are written in order of code, and ledger 99 was chosen to come after the generated
    // ones, so the added account is the last row. The check on "9900001" confirms it before the
    // texts are compared.
    auto ultimo = conti.Righe().back();
    EXPECT_STREQ(ultimo.child("Codice").text().get(), "9900001");
    EXPECT_EQ(std::string(ultimo.child("Descrizione").text().get()), "Rossi & C. <S.n.c.>\r");
    EXPECT_EQ(std::string(ultimo.child("DescrizioneMastro").text().get()), "Mastro <prova> & \"C\"" + S);
}

// Commas typed by the user travel as '@'; the store and the export hold the commas, for a
// registration and for a modification alike.
TEST_F(DB2CON, LeChioccioleRicevuteArrivanoNellEsportazioneComeVirgole) {
    h.Avvia();
    // Registers one movement dated 20260320 and returns the answer. Series, year and number are
    // assigned by the host, so the rest of the test takes them from the answer and never assumes
    // them.
    auto registra = [&](const std::string& descrizione) {
        RispostaGenerica r = h.Invia("VB0002", {"504", "EXTRAREGISTRAZIONE", "20260320", "00001", "0100001", "0300001",
                                                descrizione, "", "00000000", "5", "00", "A", "0", ""});
        EXPECT_EQ(r.Campo("TIPOMESSAGGIO"), "OK") << r.Campo("MOTIVO");
        return r;
    };
    const RispostaGenerica registrata = registra("Incasso fattura 12@ Rossi");
    const RispostaGenerica daModificare = registra("Prima della modifica");
    // The movement is first registered with a different text, so "Storno, nota 3, Bianchi" can
    // reach the store only by way of the modification. Its key comes from the answer to the
    // registration.
    RispostaGenerica modificata =
        h.Invia("VB0002", {"504", "EXTRASCRIVIMODIFICA", daModificare.Campo("SERIE"), daModificare.Campo("ESERCIZIO"),
                           daModificare.Campo("NUMERO"), "20260321", "00002", "0100001", "0300001",
                           "Storno@ nota 3@ Bianchi", "", "00000000", "7", "50", ""});
    ASSERT_EQ(modificata.Campo("TIPOMESSAGGIO"), "OK") << modificata.Campo("MESSAGGIO");

    const std::map<std::string, std::string> attese = {{registrata.Campo("NUMERO"), "Incasso fattura 12, Rossi"},
                                                       {daModificare.Campo("NUMERO"), "Storno, nota 3, Bianchi"}};
    for (const auto& [numero, descrizione] : attese) {
        // Series and year of the first registration serve for both movements: both were registered
        // with the same date, so they differ only in their number.
        auto righe = h.Righe("SELECT descrizione FROM movimenti_extra WHERE serie = ? AND esercizio = ? AND numero = ?",
                             {registrata.Campo("SERIE"), registrata.Campo("ESERCIZIO"), numero});
        ASSERT_EQ(righe.size(), 1u) << numero;
        EXPECT_EQ(righe[0][0], descrizione);
    }

    EsportaEScarica(h, h.Locale());
    FileEsportato eventi(h.Locale() / "EventiContabili.xml");
    ASSERT_TRUE(eventi.esito);
    std::map<std::string, std::string> esportate;
    for (auto e : eventi.Righe()) {
        // Numbers start again from 1 in each series and year, so the number alone could pick up a
        // generated movement. All three parts of the key are needed.
        if (std::string(e.child("Serie").text().get()) == registrata.Campo("SERIE") &&
            std::string(e.child("Esercizio").text().get()) == registrata.Campo("ESERCIZIO") &&
            attese.count(e.child("Numero").text().get()))
            esportate[e.child("Numero").text().get()] = e.child("Descrizione").text().get();
    }
    EXPECT_EQ(esportate, attese);
    // The generated movements of the store carry commas too: no '@' anywhere in the file.
    EXPECT_EQ(Leggi(h.Locale() / "EventiContabili.xml").find('@'), std::string::npos);
}

// Registrations committed while exports run: each export shows one instant of the store.
TEST(DB2CONConcorrenza, RegistrazioniDuranteLEsportazioneNonSpezzanoIMovimenti) {
    // 3000 movements instead of 40 give each export more to read and write while the registrations
    // go on. The final count at the end of the test relies on this same figure.
    auto o = HostDiProva::Piccolo();
    o.movimenti = 3000;
    HostDiProva h(o);
    h.Avvia({"--thread", "8"});

    std::atomic<bool> basta{false};
    std::atomic<int> registrate{0};
    std::atomic<int> fallite{0};
    std::vector<std::thread> clienti;
    for (int t = 0; t < 4; ++t) {
        clienti.emplace_back([&, t] {
            // Every thread has its own client. HostDiProva::Client() creates one shared object on
            // first use without a lock, so it must not be called from these threads; Indirizzo()
            // only reads.
            pandex::Comunicazione client{pandex::Configurazione{}};
            while (!basta) {
                RispostaGenerica r;
                try {
                    // Odd threads register in 2026 and even ones in 2025, so two separate runs of
                    // numbers grow at the same time and both are checked for holes below.
                    client.InviaRichiesta(
                        h.Indirizzo(), "VB0002",
                        {"504", "EXTRAREGISTRAZIONE", t % 2 ? "20260615" : "20250615", "00003", "0100001", "0200001",
                         "Concorrente@ " + std::to_string(t), "1100001", "00000000", "12", "34", "M", "1", ""},
                        r);
                } catch (const std::exception&) {
                    // Counted and not rethrown, because an exception leaving a thread function
                    // ends the whole process. The count has to be 0 at the end, so a failure is
                    // still reported.
                    ++fallite;
                    continue;
                }
                if (r.Ha("NUMERO"))
                    ++registrate;
                else
                    ++fallite;
            }
        });
    }

    // Exports from two threads at once, each checked on its own.
    std::vector<std::string> cartelle;
    std::mutex mutexCartelle;
    std::vector<std::thread> esportatori;
    for (int e = 0; e < 2; ++e) {
        esportatori.emplace_back([&] {
            pandex::Comunicazione client{pandex::Configurazione{}};
            for (int i = 0; i < 4; ++i) {
                RispostaGenerica r;
                client.InviaRichiesta(h.Indirizzo(), "DB2CON", RichiestaExtra("504"), r);
                // Taken only after the answer has arrived: the lock guards the vector, and the two
                // exports themselves can still overlap.
                std::lock_guard g(mutexCartelle);
                cartelle.push_back(r.Campo("MSGDIRECTORY"));
            }
        });
    }
    // The order matters. The exporters are waited for first, so registrations keep coming through
    // all eight exports; then the flag stops the registering threads, and only after their join
    // are the two counters final.
    for (auto& t : esportatori) t.join();
    basta = true;
    for (auto& t : clienti) t.join();
    EXPECT_EQ(fallite, 0);
    EXPECT_GT(registrate, 0);

    ASSERT_EQ(cartelle.size(), 8u);
    // Exports made within the same second for the same company share the first part of the name,
    // so the suffix alone has to keep them apart.
    EXPECT_EQ(std::set<std::string>(cartelle.begin(), cartelle.end()).size(), cartelle.size());
    for (const auto& c : cartelle) {
        ASSERT_FALSE(c.empty());
        EXPECT_EQ(VerificaManifesto(Leggi(fs::path(c) / "Manifesto.txt"), c), "") << c;
        FileEsportato eventi(fs::path(c) / "EventiContabili.xml");
        FileEsportato righe(fs::path(c) / "MovimentiContabili.xml");
        ASSERT_TRUE(eventi.esito && righe.esito) << c;
        using Chiave = std::tuple<std::string, std::string, long>;
        // Counts the lines found for each event. An event enters with 0 and each of its lines adds
        // one, which must also be the line's own Riga: 1, then 2. A line without an event, or a
        // count other than 2, would mean that the two files show different instants.
        std::map<Chiave, int> numeroRighe;
        std::map<std::pair<std::string, std::string>, std::vector<long>> numeri;
        for (auto e : eventi.Righe()) {
            Chiave k{e.child("Serie").text().get(), e.child("Esercizio").text().get(),
                     e.child("Numero").text().as_llong()};
            EXPECT_EQ(numeroRighe.count(k), 0u) << "evento doppio in " << c;
            numeroRighe[k] = 0;
            // Kept in file order, not sorted, so the check further down proves that the events are
            // in ascending order as well as complete.
            numeri[{std::get<0>(k), std::get<1>(k)}].push_back(std::get<2>(k));
        }
        for (auto r : righe.Righe()) {
            Chiave k{r.child("Serie").text().get(), r.child("Esercizio").text().get(),
                     r.child("Numero").text().as_llong()};
            auto it = numeroRighe.find(k);
            ASSERT_NE(it, numeroRighe.end()) << "riga senza evento in " << c << ": numero " << std::get<2>(k);
            ++it->second;
            EXPECT_EQ(r.child("Riga").text().as_int(), it->second);
        }
        for (const auto& [k, n] : numeroRighe) EXPECT_EQ(n, 2) << "evento " << std::get<2>(k) << " in " << c;
        // Numbers are handed out in commit order: a snapshot sees 1..n without a hole.
        for (const auto& [serieAnno, v] : numeri) {
            // The first number must be 1, the second 2 and so on. A run 1, 2, 4 fails at index 2,
            // where 3 is expected.
            for (std::size_t i = 0; i < v.size(); ++i) ASSERT_EQ(v[i], static_cast<long>(i + 1)) << c;
        }
    }

    // Afterwards an export has every answered registration.
    RispostaGenerica r = h.Invia("DB2CON", RichiestaExtra("504"));
    FileEsportato finale(fs::path(r.Campo("MSGDIRECTORY")) / "EventiContabili.xml");
    ASSERT_TRUE(finale.esito);
    // No registration is running any more, so the total is exact: with 120 answered registrations
    // the file must hold 3120 events. It holds only because `fallite` is 0, since a request that
    // failed on the client's side might still have been committed.
    EXPECT_EQ(finale.Righe().size(), static_cast<std::size_t>(3000 + registrate));
}

// A host killed in the middle of an export publishes nothing; the next export, once the
// retention has passed, clears what the dead one left.
TEST(DB2CONInterruzione, HostUccisoDuranteLEsportazioneNonPubblicaNulla) {
    auto o = HostDiProva::Piccolo();
    // Makes 120000 lines in MovimentiContabili.xml, enough for the polling below to find the file
    // while it is still being written.
    o.movimenti = 60000;
    HostDiProva h(o);
    h.Avvia({"--conservazione-esportazioni", "1"});
    // The address is taken here: the host object goes away with the kill below.
    std::thread richiesta([indirizzo = h.Indirizzo()] {
        // Runs in a thread because the call blocks until the host answers or dies. The client is
        // the thread's own: Uccidi destroys the one that belongs to HostDiProva.
        pandex::Comunicazione client{pandex::Configurazione{}};
        RispostaGenerica r;
        EXPECT_THROW(client.InviaRichiesta(indirizzo, "DB2CON", RichiestaExtra("504"), r), pandex::ErrorePandex);
    });
    // Wait until the export is writing its largest file, then kill the host.
    fs::path lavoro;
    const auto limite = std::chrono::steady_clock::now() + 60s;
    // Polls without a pause so as not to miss the moment, with the 60 seconds as a way out. Until
    // the area exists, the iterator built with `ec` is simply empty.
    while (lavoro.empty() && std::chrono::steady_clock::now() < limite) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(h.Esportazioni(), ec)) {
            const auto righe = e.path() / "MovimentiContabili.xml";
            // The prefix marks a folder still being worked on. A movements file that already has
            // some bytes shows that the export is in the middle of writing and not just starting.
            if (e.path().filename().string().starts_with(".in-corso-") && fs::exists(righe, ec) &&
                fs::file_size(righe, ec) > 0)
                lavoro = e.path();
        }
    }
    ASSERT_FALSE(lavoro.empty()) << "the export ended before it could be interrupted";
    h.Uccidi();
    richiesta.join();
    // CartelleEsportate lists everything in the area, working folders included. Finding only the
    // ".in-corso-" name means that the dead host never gave the folder its published name.
    EXPECT_EQ(h.CartelleEsportate(), std::vector<std::string>{lavoro.filename().string()});
    EXPECT_FALSE(fs::exists(lavoro / "Manifesto.txt"));  // written last, after every file

    h.Avvia({"--conservazione-esportazioni", "1"});
    // A retention of 1 would spare a folder this recent, so its date is moved back two minutes
    // before the export that does the clearing. A lock held by the killed process went away with
    // it, unlike the one on .in-corso-dddddd in the next test.
    fs::last_write_time(lavoro, fs::file_time_type::clock::now() - 2min);
    const std::string nuova = h.Invia("DB2CON", RichiestaExtra("504")).Campo("MSGDIRECTORY");
    ASSERT_FALSE(nuova.empty());
    EXPECT_EQ(h.CartelleEsportate(), std::vector<std::string>{fs::path(nuova).filename().string()});
    EXPECT_EQ(ErroreXmlRigoroso(fs::path(nuova) / "MovimentiContabili.xml"), "");
    EXPECT_EQ(VerificaManifesto(Leggi(fs::path(nuova) / "Manifesto.txt"), nuova), "");
}

TEST_F(DB2CON, ConservazioneRimuoveSoloLeEsportazioniScaduteEAbbandonate) {
    const fs::path area = h.Esportazioni();
    fs::create_directories(area);
    const auto vecchio = fs::file_time_type::clock::now() - 5min;
    const auto crea = [&](const std::string& nome, bool datato) {
        fs::create_directories(area / nome);
        std::ofstream(area / nome / "EventiContabili.xml") << "<EventiContabili/>";
        // The date is set last because creating a file inside a folder updates the folder's own
        // time. Set earlier, it would be overwritten and the folder would look recent.
        if (datato) fs::last_write_time(area / nome, vecchio);
    };
    crea("20250101T000000Z-504-aaaaaa", true);   // expired: removed
    crea("20250101T000001Z-504-bbbbbb", false);  // recent: kept
    crea(".in-corso-cccccc", true);              // abandoned working folder: removed
    crea(".in-corso-dddddd", true);              // still being written (locked below): kept
    crea("20250101T000004Z-50_4-gggggg", true);  // expired, company with odd characters: removed
    crea("copia-di-sicurezza", true);            // not ours: kept
    crea("20250101T000005Z-504-hhhhh", true);    // not one of our names (suffix of 5): kept
    // A link with an export's name, to a folder outside: neither it nor its target is touched.
    CartellaTemporanea fuori;
    std::ofstream(fuori / "prezioso.txt") << "x";
    fs::create_directory_symlink(fuori.Percorso(), area / "20250101T000002Z-504-eeeeee");
    // The time is set on the folder behind the link, so it looks expired to anyone who follows the
    // link. The link has to be spared because of what it is, not because of its age.
    fs::last_write_time(fuori.Percorso(), vecchio);
    // A plain file with an export's name.
    std::ofstream(area / "20250101T000003Z-504-ffffff") << "x";
    // Old and correctly named, so the one thing that keeps it is that it is not a folder.
    fs::last_write_time(area / "20250101T000003Z-504-ffffff", vecchio);

    // Two working folders have the same old date; only the lock tells .in-corso-dddddd from the
    // abandoned .in-corso-cccccc. flock belongs to the open descriptor, so `fd` must stay open
    // until the export has answered.
    const int fd = ::open((area / ".in-corso-dddddd").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);

    h.Avvia({"--conservazione-esportazioni", "1"});
    RispostaGenerica r = h.Invia("DB2CON", RichiestaExtra("504"));
    ::close(fd);
    const std::string nuova = fs::path(r.Campo("MSGDIRECTORY")).filename().string();
    ASSERT_FALSE(nuova.empty());

    std::vector<std::string> attese = {".in-corso-dddddd",
                                       "20250101T000001Z-504-bbbbbb",
                                       "20250101T000002Z-504-eeeeee",
                                       "20250101T000003Z-504-ffffff",
                                       "20250101T000005Z-504-hhhhh",
                                       "copia-di-sicurezza",
                                       nuova};
    // CartelleEsportate returns its names sorted, so the expected list has to be sorted as well;
    // the place of the new name depends on the current date.
    std::sort(attese.begin(), attese.end());
    EXPECT_EQ(h.CartelleEsportate(), attese);
    EXPECT_TRUE(fs::exists(fuori / "prezioso.txt"));
}

TEST_F(DB2CON, ConservazioneZeroTieneLUltimaEQuelleDellUltimoMinuto) {
    h.Avvia({"--conservazione-esportazioni", "0"});
    const std::string vecchia = h.Invia("DB2CON", RichiestaExtra("504")).Campo("MSGDIRECTORY");
    ASSERT_TRUE(fs::exists(vecchia));
    // Even with a retention of 0, a folder from the last minute is kept. Two minutes put the first
    // export beyond that limit, so the second one removes it.
    fs::last_write_time(vecchia, fs::file_time_type::clock::now() - std::chrono::minutes(2));
    const std::string recente = h.Invia("DB2CON", RichiestaExtra("504")).Campo("MSGDIRECTORY");
    ASSERT_TRUE(fs::exists(recente));
    EXPECT_FALSE(fs::exists(vecchia));
    // Published a moment ago, maybe still being downloaded by another client: it stays.
    const std::string ultima = h.Invia("DB2CON", RichiestaExtra("504")).Campo("MSGDIRECTORY");
    ASSERT_FALSE(ultima.empty());
    EXPECT_TRUE(fs::exists(recente));
    // The second and the third export, both less than a minute old. The first was removed earlier.
    EXPECT_EQ(h.CartelleEsportate().size(), 2u);
    for (const auto& nome : NomiFile) EXPECT_TRUE(fs::exists(fs::path(ultima) / nome)) << nome;
}

TEST_F(DB2CON, ArrayMalformatoE400SenzaCartella) {
    // These arrays have the wrong shape: the host answers 400 and the client throws. The next test
    // has arrays that are refused for what they say, with an ordinary answer of type ERRORE. The
    // two outcomes must not be swapped.
    const std::vector<std::vector<std::string>> casi = {
        {},
        {"504"},
        {"504", "EXTRA", "", "", "", "", "EXTRAMOD"},          // one short
        {"504", "EXTRA", "", "", "", "", "EXTRAMOD", "", ""},  // one more
        {"504", "EXTRA", "", "", "", "", "EXTRAMOD", "x"},     // last not empty
        {"504", "EXTRA", "x", "", "", "", "EXTRAMOD", ""},     // reserved elements not empty
        {"504", "EXTRA", "", "", "", "../..", "EXTRAMOD", ""},
    };
    h.Avvia();
    for (const auto& parametri : casi) {
        RispostaGenerica r;
        try {
            h.Client().InviaRichiesta(h.Indirizzo(), "DB2CON", parametri, r);
            ADD_FAILURE() << "accettato un array di " << parametri.size() << " elementi";
        } catch (const pandex::ErrorePandex& e) {
            EXPECT_EQ(e.Numero(), pandex::errori::RispostaHttp) << e.what();
            EXPECT_NE(std::string(e.what()).find("400"), std::string::npos) << e.what();
        }
    }
    // The listing would show a working folder too, so the requests were turned down before
    // anything was created on disk.
    EXPECT_TRUE(h.CartelleEsportate().empty());
}

TEST_F(DB2CON, RichiesteRifiutateNonCreanoCartelle) {
    // The first element would do harm if it were pasted into a query or into a folder name. The
    // text of 1048576 letters checks the limit on the length of the message. "extra" shows that
    // case counts, and the array of three elements that the required length applies to EXTRA, not
    // to every request.
    const std::vector<std::vector<std::string>> casi = {
        {"", "EXTRA", "", "", "", "", "EXTRAMOD", ""},
        {"505", "EXTRA", "", "", "", "", "EXTRAMOD", ""},
        {"504' OR '1'='1", "EXTRA", "", "", "", "", "EXTRAMOD", ""},
        {"../../etc", "EXTRA", "", "", "", "", "EXTRAMOD", ""},
        {std::string(1 << 20, 'A'), "EXTRA", "", "", "", "", "EXTRAMOD", ""},
        {"504", "EXTRA", "", "", "", "", "TUTTO", ""},
        {"504", "EXTRA", "", "", "", "", "", ""},
        {"504", "ALTRO", ""},
        {"504", "extra", "", "", "", "", "EXTRAMOD", ""},
    };
    h.Avvia();
    for (const auto& parametri : casi) {
        RispostaGenerica r = h.Invia("DB2CON", parametri);
        // Only the first 20 characters are printed, or a failure on the 1 MiB case would flood the
        // output. Every case has at least two elements, so both indexes are valid.
        EXPECT_FALSE(r.Ha("MSGDIRECTORY")) << parametri[0].substr(0, 20) << " " << parametri[1];
        EXPECT_EQ(r.Campo("TIPOMESSAGGIO"), "ERRORE");
        EXPECT_FALSE(r.Campo("MESSAGGIO").empty());
        EXPECT_LT(r.Campo("MESSAGGIO").size(), 200u) << "the reply must not echo the request";
    }
    EXPECT_TRUE(h.CartelleEsportate().empty());
}

TEST_F(DB2CON, AreaNonScrivibileEUnFallimentoENonUnSuccesso) {
    h.Avvia();
    // The export area becomes a plain file while the host runs: nothing can be created in it.
    fs::remove_all(h.Esportazioni());
    std::ofstream(h.Esportazioni()) << "x";
    RispostaGenerica r;
    try {
        h.Client().InviaRichiesta(h.Indirizzo(), "DB2CON", RichiestaExtra("504"), r);
        ADD_FAILURE() << "esportazione riuscita senza area";
    } catch (const pandex::ErrorePandex& e) {
        // The failure has to arrive as an HTTP error, which the client throws, and not as an
        // answer that looks like a success with an unusable folder.
        EXPECT_EQ(e.Numero(), pandex::errori::RispostaHttp) << e.what();
    }
    EXPECT_FALSE(r.Ha("MSGDIRECTORY"));
    // The host is still there, and exports again once the area is back.
    fs::remove(h.Esportazioni());
    // Only the plain file was removed and the folder was not made again, so the host has to create
    // the area by itself during this request.
    RispostaGenerica dopo = h.Invia("DB2CON", RichiestaExtra("504"));
    EXPECT_TRUE(fs::is_directory(dopo.Campo("MSGDIRECTORY")));
    EXPECT_EQ(h.CartelleEsportate().size(), 1u);
}

// A write that fails in the middle of a movements file (the host may not write files past
// 1 MiB, inherited from this process) fails the export: 500, no folder published or left
// behind, and the host goes on serving.
TEST(DB2CONScritturaFallita, FileTroppoGrandeNonPubblicaNullaEIlHostContinua) {
    auto o = HostDiProva::Piccolo();
    o.movimenti = 20000;  // event and line files of several MB each
    // The store is generated before the limit is set, so its own files are not held to 1 MiB.
    HostDiProva h(o);
    struct rlimit prima {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &prima), 0);
    // By default SIGXFSZ ends a process that writes past the limit. When it is ignored, the write
    // fails with EFBIG, which is the error path under test. An ignored signal stays ignored across
    // exec, so the child starts that way.
    auto segnale = ::signal(SIGXFSZ, SIG_IGN);  // the child inherits both
    struct rlimit limite = prima;
    // Only the soft limit is lowered. The hard one stays as it was, so this process may raise its
    // own limit again right after the start; the child keeps the value it was started with.
    limite.rlim_cur = 1 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limite), 0);
    h.Avvia();
    ::setrlimit(RLIMIT_FSIZE, &prima);
    ::signal(SIGXFSZ, segnale);

    RispostaGenerica r;
    try {
        h.Client().InviaRichiesta(h.Indirizzo(), "DB2CON", RichiestaExtra("504"), r);
        ADD_FAILURE() << "esportazione riuscita oltre il limite dei file";
    } catch (const pandex::ErrorePandex& e) {
        EXPECT_EQ(e.Numero(), pandex::errori::RispostaHttp) << e.what();
        // 500 and not 400: the request is well formed, and it is the host that could not complete
        // it.
        EXPECT_NE(std::string(e.what()).find("500"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(r.Ha("MSGDIRECTORY"));
    EXPECT_TRUE(h.CartelleEsportate().empty());
    // A different request on the same host: an OK shows that the failed write neither ended the
    // process nor stopped it from answering.
    EXPECT_EQ(h.Invia("VB0002", {"504", "EXTRAMASTRI", "", ""}).Campo("TIPOMESSAGGIO"), "OK");
}

}  // namespace
}  // namespace provadb2con
