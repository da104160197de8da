// Host forms of dates, amounts and descriptions, and the character-counting helpers.
#include <gtest/gtest.h>

#include <common/Errori.h>
#include <hostmsg/CodificheHost.h>
#include <common/Testo.h>

using namespace zefa;

// Pins pure text conversions by exact output, with no session and no host. Dates and amounts go to
// the host form and back through separate functions, so the two directions are checked on their
// own tables. Malformed input is part of the contract: some of it gets a fixed odd result, and
// some raises ErroreZefa.
TEST(DataPerHost, Casi) {
    const std::vector<std::pair<std::string, std::string>> casi = {
        {"5/3/2008", "20080305"},   {"05/03/08", "20080305"}, {"05/03/1998", "19980305"},
        {"", "00000000"},           {"05/03/98", "20980305"},  // no century window
        {"1/2/3/4", "30201"},        // further parts ignored; a one-character year stays as it is
        {" 5/03/2008", "200803 5"},  // a blank counts as a character: no leading zero
        {"00000000", "00000000"},    // a movement read without a due date goes back as it came
    };
    for (const auto& [data, atteso] : casi) EXPECT_EQ(DataPerHost(data), atteso) << data;
}

TEST(DataPerHost, SenzaDueBarreSolleva) {
    // Fewer than two slashes is an error, yet the empty text and "00000000" in the table above
    // pass without a slash.
    for (const std::string d : {" ", "15012008", "15/01"}) {
        EXPECT_THROW(DataPerHost(d), ErroreZefa) << d;
    }
}

TEST(DataDaHost, Casi) {
    // The year pivots at 50: "50" gives 2050, "51" gives 1951. The day is the last two characters
    // and the month the third and fourth, so "0803" reads its "03" twice and gives 03/03/2008.
    const std::vector<std::pair<std::string, std::string>> casi = {
        {"080305", "05/03/2008"}, {"500305", "05/03/2050"}, {"510305", "05/03/1951"}, {"", "00000000"},
        {"081028", "28/10/2008"}, {"0803", "03/03/2008"},   {"9", "9//199"},
    };
    for (const auto& [data, atteso] : casi) EXPECT_EQ(DataDaHost(data), atteso) << data;
}

TEST(SeparaImporto, Casi) {
    struct Caso {
        std::string importo, intero, decimali;
    };
    // A single decimal digit is padded ("12,5" gives "50") and three are kept. A missing separator
    // gives "00", but a trailing comma gives empty decimals. With both signs present the comma
    // splits.
    const std::vector<Caso> casi = {
        {"12,5", "12", "50"}, {"12.5", "12", "50"},     {"12", "12", "00"},          {"1,234", "1", "234"},
        {",5", "", "50"},     {"", "", "00"},           {"1.234,56", "1.234", "56"}, {"12,", "12", ""},
        {"-3,5", "-3", "50"}, {"1500,5", "1500", "50"}, {" 7 ", " 7 ", "00"},
    };
    for (const auto& c : casi) {
        // Both start as "x" so that an output left unwritten shows up, even where the expected
        // text is empty.
        std::string intero = "x", decimali = "x";
        SeparaImporto(c.importo, intero, decimali);
        EXPECT_EQ(intero, c.intero) << c.importo;
        EXPECT_EQ(decimali, c.decimali) << c.importo;
    }
}

TEST(SostituisciVirgole, OgniVirgola) {
    EXPECT_EQ(SostituisciVirgole("a,b,,c"), "a@b@@c");
    EXPECT_EQ(SostituisciVirgole("però, sì"), "però@ sì");
}

TEST(ImportoDaHost, CentesimiConLaVirgola) {
    EXPECT_EQ(ImportoDaHost("12345"), "123,45");
    EXPECT_EQ(ImportoDaHost("150000"), "1500,00");
    // The last two digits are the cents, and no zero is put before the comma. One digit is too
    // short and throws.
    EXPECT_EQ(ImportoDaHost("05"), ",05");
    EXPECT_THROW(ImportoDaHost("5"), ErroreZefa);
    EXPECT_THROW(ImportoDaHost(""), ErroreZefa);
}

TEST(Testo, CaratteriNonByte) {
    EXPECT_EQ(testo::Lunghezza("però"), 4u);
    EXPECT_EQ(testo::Sinistra("èèè", 2), "èè");
    EXPECT_EQ(testo::Sinistra("ab", 5), "ab");
    EXPECT_EQ(testo::Destra("aèb", 2), "èb");
    EXPECT_EQ(testo::Mezzo("abcdef", 3, 2), "cd");
    EXPECT_EQ(testo::Mezzo("ab", 5, 2), "");
    EXPECT_EQ(testo::MaiuscoloUnicode("città perché"), "CITTÀ PERCHÉ");
    EXPECT_EQ(testo::MaiuscoloAscii("città"), "CITTà");
    // The literal is split because "\xffb" would be read as one longer hex escape.
    const std::string rotto =
        "a\xff"
        "b";
    EXPECT_EQ(testo::Lunghezza(rotto), 3u);
    EXPECT_EQ(testo::MaiuscoloUnicode(rotto),
              "A\xff"
              "B");
    EXPECT_FALSE(testo::Utf8Valido(rotto));
    EXPECT_EQ(testo::SenzaControlli(" a\tb\x01 c"), "abc");
}
