// The DOM node handed to the reply classes: name, typed value and children of every kind.
// Documents are parsed with the options the client uses for replies.
#include <gtest/gtest.h>

#include <pandex/Nodo.h>

namespace {

using pandex::Nodo;

// The buffer is copied by pugixml, so the returned document does not depend on the string. A parse
// error is reported with EXPECT because the ASSERT macros can't be used in a function that returns
// a value; the test then goes on with whatever was parsed.
pugi::xml_document Carica(const std::string& xml) {
    pugi::xml_document documento;
    auto esito = documento.load_buffer(
        xml.data(), xml.size(), pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_fragment,
        pugi::encoding_utf8);
    EXPECT_TRUE(esito) << esito.description() << " in " << xml;
    return documento;
}

struct CasoValore {
    const char* xml;
    const char* valore;
};

class PandexValoreNodo : public ::testing::TestWithParam<CasoValore> {};

// The expected text is that of the element's text and CDATA descendants, joined in document order
// with their spaces kept. Comments, processing instructions and attributes add nothing: "a", CDATA
// "b", comment or instruction, "d" would read "abd".
TEST_P(PandexValoreNodo, EIlTestoConcatenatoDeiDiscendentiSenzaRifilare) {
    auto documento = Carica(GetParam().xml);
    EXPECT_EQ(Nodo(documento.document_element()).Valore(), GetParam().valore) << GetParam().xml;
}

// In the nested case the walk takes "x", goes down for "y" and "z", then climbs back for "w",
// giving "xyzw". Character references come out as UTF-8: &#233; becomes the two bytes c3 a9.
INSTANTIATE_TEST_SUITE_P(
    Pandex, PandexValoreNodo,
    ::testing::Values(CasoValore{"<A>testo</A>", "testo"}, CasoValore{"<A>  con spazi  </A>", "  con spazi  "},
                      CasoValore{"<A></A>", ""}, CasoValore{"<A/>", ""},
                      CasoValore{"<A><![CDATA[<non & markup>]]></A>", "<non & markup>"},
                      CasoValore{"<A>uno<!-- commento -->due</A>", "unodue"},
                      CasoValore{"<A>x<B>y<C>z</C></B>w</A>", "xyzw"},
                      CasoValore{"<A>a<![CDATA[b]]>c<?pi dati?>d</A>", "abcd"},
                      CasoValore{"<A>&lt;&amp;&gt;&#233;&#x20AC;</A>", "<&>\xc3\xa9\xe2\x82\xac"},
                      CasoValore{"<A attr=\"non conta\">v</A>", "v"}, CasoValore{"<A><B/><C></C></A>", ""},
                      CasoValore{"<A>\xc3\xa0\xc3\xa8\xe2\x82\xac</A>", "\xc3\xa0\xc3\xa8\xe2\x82\xac"}));

TEST(PandexNodo, NomeDegliElementiComeScrittoEVuotoPerGliAltriNodi) {
    auto documento = Carica("<Radice><TipoMessaggio>OK</TipoMessaggio>testo<!--c--><![CDATA[d]]><?pi x?></Radice>");
    Nodo radice(documento.document_element());
    EXPECT_EQ(radice.NomeNodo(), "Radice");
    auto figli = radice.Figli();
    ASSERT_EQ(figli.size(), 5u);
    EXPECT_EQ(figli[0].NomeNodo(), "TipoMessaggio");
    EXPECT_TRUE(figli[0].Elemento());
    // From index 1 on come text, comment, CDATA and instruction. The instruction does have a
    // target, "pi", in pugixml, but NomeNodo must still be empty, since names are reserved to
    // elements.
    for (std::size_t i = 1; i < figli.size(); ++i) {
        EXPECT_EQ(figli[i].NomeNodo(), "") << i;
        EXPECT_FALSE(figli[i].Elemento()) << i;
    }
}

TEST(PandexNodo, FigliDiOgniTipoInOrdineDiDocumento) {
    auto documento = Carica("<R>a<B>b</B><!--c--><![CDATA[d]]><E/>f</R>");
    auto figli = Nodo(documento.document_element()).Figli();
    ASSERT_EQ(figli.size(), 6u);
    const pugi::xml_node_type attesi[] = {pugi::node_pcdata, pugi::node_element, pugi::node_comment,
                                          pugi::node_cdata,  pugi::node_element, pugi::node_pcdata};
    for (std::size_t i = 0; i < figli.size(); ++i) EXPECT_EQ(figli[i].Grezzo().type(), attesi[i]) << i;
    EXPECT_EQ(figli[0].Valore(), "a");
    EXPECT_EQ(figli[1].Valore(), "b");
    // Asked directly, a comment gives its own text, although it is left out of the value of an
    // element that contains it.
    EXPECT_EQ(figli[2].Valore(), "c");
    EXPECT_EQ(figli[3].Valore(), "d");
    EXPECT_EQ(figli[5].Valore(), "f");
}

TEST(PandexNodo, HaFigliContaOgniTipoDiNodo) {
    struct Caso {
        const char* xml;
        bool figli;
    };
    // The odd pair is "<A></A>" against an empty CDATA section: neither holds any text, but the
    // section is a node and so counts as a child.
    for (const Caso& caso :
         {Caso{"<A/>", false}, Caso{"<A></A>", false}, Caso{"<A>t</A>", true}, Caso{"<A><!--c--></A>", true},
          Caso{"<A><![CDATA[]]></A>", true}, Caso{"<A><B/></A>", true}}) {
        auto documento = Carica(caso.xml);
        EXPECT_EQ(Nodo(documento.document_element()).HaFigli(), caso.figli) << caso.xml;
    }
}

TEST(PandexNodo, NodoNulloNonHaNomeValoreNeFigli) {
    // A default-constructed node refers to nothing; every accessor must answer with an empty
    // result instead of failing.
    Nodo nullo;
    EXPECT_TRUE(nullo.Nullo());
    EXPECT_EQ(nullo.NomeNodo(), "");
    EXPECT_EQ(nullo.Valore(), "");
    EXPECT_FALSE(nullo.HaFigli());
    EXPECT_TRUE(nullo.Figli().empty());
}

TEST(PandexNodo, ValoreDiUnSottoalberoNonEsceDalSottoalbero) {
    // The walk climbs back through parents: it must stop at the node it started from and not
    // run on into its following siblings.
    auto documento = Carica("<R><A><B>dentro</B></A><C>fuori</C></R>");
    Nodo a(documento.document_element().first_child());
    EXPECT_EQ(a.Valore(), "dentro");
}

TEST(PandexNodo, CentomilaLivelliDiAnnidamentoSenzaEsaurireLoStack) {
    const int livelli = 100000;
    std::string xml;
    // Each level takes 7 bytes, 3 to open and 4 to close, so the text is 700005 bytes and fits the
    // 800000 reserved.
    xml.reserve(livelli * 8);
    for (int i = 0; i < livelli; ++i) xml += "<A>";
    xml += "fondo";
    for (int i = 0; i < livelli; ++i) xml += "</A>";
    auto documento = Carica(xml);
    Nodo radice(documento.document_element());
    // A walk that recursed would need one stack frame per level, 100000 of them; this is why
    // Valore has to move through parent links instead.
    EXPECT_EQ(radice.Valore(), "fondo");
    EXPECT_TRUE(radice.HaFigli());
    EXPECT_EQ(radice.Figli().size(), 1u);
}

}  // namespace
