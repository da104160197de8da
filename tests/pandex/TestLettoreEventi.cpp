// The reading of a reply as events, for the reply classes that implement them: a plain
// document gives exactly the elements and texts of the parsed document, in order, and its body
// is released; any other document goes through Parse as before, with the same checks and
// messages, and what the events built is dropped.
#include <gtest/gtest.h>

#include <pandex/Comunicazione.h>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "LimitiRisposta.h"
#include "Risposta.h"

namespace {

// One line per event: "<nome", "'testo'", ">".
using Eventi = std::vector<std::string>;

// The events the parsed document stands for: every element and every text or CDATA node, in
// document order, as Nodo shows them.
void Cammina(pugi::xml_node nodo, Eventi& eventi) {
    for (pugi::xml_node figlio = nodo.first_child(); figlio; figlio = figlio.next_sibling()) {
        if (figlio.type() == pugi::node_element) {
            eventi.push_back(std::string("<") + figlio.name());
            Cammina(figlio, eventi);
            eventi.emplace_back(">");
        } else if (figlio.type() == pugi::node_pcdata || figlio.type() == pugi::node_cdata) {
            eventi.push_back("'" + std::string(figlio.value()) + "'");
        }
    }
}

Eventi DalDocumento(std::string testo) {
    pugi::xml_document documento;
    EXPECT_TRUE(documento.load_buffer_inplace(testo.data(), testo.size(), pandex::OpzioniXml, pugi::encoding_utf8));
    Eventi eventi;
    eventi.push_back(std::string("<") + documento.document_element().name());
    Cammina(documento.document_element(), eventi);
    eventi.emplace_back(">");
    return eventi;
}

// Records how it was read: the events it confirmed, or the tree Parse was given.
class Registra : public pandex::XMLParser, public pandex::XMLEventi {
public:
    void Parse(const pandex::Nodo& nodo) override {
        ++analisi;
        albero.push_back(std::string("<") + nodo.Grezzo().name());
        Cammina(nodo.Grezzo(), albero);
        albero.emplace_back(">");
    }
    void IniziaEventi(std::size_t) override { inCorso.clear(); }
    void ApreElemento(std::string_view nome) override { inCorso.push_back("<" + std::string(nome)); }
    void Testo(std::string_view testo) override { inCorso.push_back("'" + std::string(testo) + "'"); }
    void ChiudeElemento() override { inCorso.emplace_back(">"); }
    void ConfermaEventi() override {
        ++conferme;
        confermati = inCorso;
    }
    void AnnullaEventi() override {
        ++annullati;
        inCorso.clear();
    }

    int analisi = 0, conferme = 0, annullati = 0;
    Eventi inCorso, confermati, albero;
};

void Leggi(std::string corpo, Registra& r) {
    pandex::LeggiRisposta(corpo, "application/xml; charset=utf-8", 1000, "prova", r);
}

TEST(LettoreEventi, UnDocumentoSempliceDaGliStessiNodiDelDocumentoAnalizzato) {
    const char* casi[] = {
        "<R/>",
        "<R></R>",
        "<R > <A>1</A>\n  <B/> </R >",
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<R><M>ok</M></R>\n",
        "<RISPOSTA><MESSAGGIO>Trovati 2 conti</MESSAGGIO><TABELLACODICI><CONTO><CODICEMASTRO>10</CODICEMASTRO>"
        "<CODICECONTO>00001</CODICECONTO><DESCRIZIONECONTO>Caffè &amp; Società</DESCRIZIONECONTO></CONTO>"
        "<CONTO><CODICEMASTRO>10</CODICEMASTRO></CONTO></TABELLACODICI></RISPOSTA>",
        // Blanks: kept only as an element's only child.
        "<R><M> </M><N> <x/> </N><O>\r\n</O>\n\t</R>",
        // References and line ends, as the parser resolves them.
        "<R>&lt;b&gt; &quot;x&quot; &apos;y&apos; a&#13;b &#xE8; &#232; &#x1F600;</R>",
        "<R>uno\r\ndue\rtre\n</R>",
        "<R>a > b ]]> c</R>",
        "<R><a:b.c-d_e>x</a:b.c-d_e><città>y</città></R>",
    };
    for (const char* caso : casi) {
        SCOPED_TRACE(caso);
        Registra r;
        Leggi(caso, r);
        EXPECT_EQ(r.analisi, 0);
        EXPECT_EQ(r.annullati, 0);
        EXPECT_EQ(r.conferme, 1);
        EXPECT_EQ(r.confermati, DalDocumento(caso));
    }
}

// Anything else is parsed as it always was: Parse sees the same tree, after the events have
// been dropped.
TEST(LettoreEventi, UnDocumentoNonSempliceSiLeggeDalDocumentoAnalizzato) {
    const char* casi[] = {
        "<R a=\"1\"><M>x</M></R>",
        "<R><!-- nota --><M>x</M></R>",
        "<R><M><![CDATA[<b>]]></M></R>",
        "<R><?pi dati?><M>x</M></R>",
        "<!DOCTYPE R><R/>",
        "<!-- prima --><R/>",
        "<R>&nbsp;</R>",
        "<R>&#0;</R>",
        "<R>&#xD800;</R>",
        "<R>&#X41;</R>",
        "<R>a & b</R>",
        "<R/>x",
        "<R><M>uno</M>\n<?xml version=\"1.0\"?></R>",
    };
    for (const char* caso : casi) {
        SCOPED_TRACE(caso);
        Registra r;
        pugi::xml_document documento;
        std::string copia = caso;
        if (!documento.load_buffer_inplace(copia.data(), copia.size(), pandex::OpzioniXml, pugi::encoding_utf8)) {
            EXPECT_THROW(Leggi(caso, r), pandex::ErrorePandex);
            EXPECT_EQ(r.analisi, 0);
        } else {
            Leggi(caso, r);
            EXPECT_EQ(r.analisi, 1);
            EXPECT_EQ(r.albero, DalDocumento(caso));
        }
        EXPECT_EQ(r.conferme, 0);
        EXPECT_EQ(r.annullati, 1);
        EXPECT_TRUE(r.inCorso.empty());
    }
}

// A broken document is refused with the parser's own message, whatever the events had read.
TEST(LettoreEventi, UnDocumentoMalFormatoHaIlMessaggioDiSempre) {
    const struct {
        const char* xml;
        const char* messaggio;
    } casi[] = {
        {"<R><M>x</N></R>", "marcatore di chiusura mancante o non corrispondente"},
        {"<R><M>x</M>", "marcatore di chiusura mancante o non corrispondente"},
        {"<R><M>x</M></R><S/>", "più di un elemento radice"},
        {"<R></R>testo", "testo fuori dall'elemento radice"},
        {"<R><1/></R>", "marcatore"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.xml);
        Registra r;
        try {
            Leggi(c.xml, r);
            ADD_FAILURE() << "accettato";
        } catch (const pandex::ErrorePandex& e) {
            EXPECT_EQ(e.Numero(), pandex::errori::RispostaNonValida);
            EXPECT_NE(std::string(e.what()).find(c.messaggio), std::string::npos) << e.what();
        }
        EXPECT_EQ(r.conferme, 0);
        EXPECT_EQ(r.analisi, 0);
        EXPECT_TRUE(r.inCorso.empty());
    }
}

// Once the events are confirmed the body is no longer needed: it is released, not kept
// beside what was read from it.
TEST(LettoreEventi, IlCorpoSiRilasciaPrimaDellaConferma) {
    std::string corpo = "<R><M>" + std::string(100000, 'x') + "</M></R>";
    Registra r;
    pandex::LeggiRisposta(corpo, "application/xml", 1000, "prova", r);
    EXPECT_EQ(r.conferme, 1);
    EXPECT_EQ(corpo.capacity(), std::string().capacity());
}

// A parser that reads the tree only is given the tree, as before.
TEST(LettoreEventi, UnParserSenzaEventiRiceveIlDocumento) {
    struct SoloAlbero : pandex::XMLParser {
        void Parse(const pandex::Nodo& nodo) override { nome = nodo.NomeNodo(); }
        std::string nome;
    } p;
    std::string corpo = "<R><M>x</M></R>";
    pandex::LeggiRisposta(corpo, "", 1000, "prova", p);
    EXPECT_EQ(p.nome, "R");
}

}  // namespace
