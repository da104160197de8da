// Bad input of every kind into every message type: the host answers 400 or a refusal,
// always well-formed, never crashes, never leaves a half-written movement.
#include <gtest/gtest.h>
#include <httplib.h>

#include <pugixml.hpp>
#include <set>

#include "programmi/vb0002/Comune.h"
#include "SupportoHost.h"

namespace zefa::test::host {
namespace {

// The request body with every byte of the values as given (also when not UTF-8).
std::string CorpoGrezzo(const std::vector<std::string>& parametri) {
    std::string s = "{\"parametri\": [";
    for (std::size_t i = 0; i < parametri.size(); ++i) {
        if (i) s += ", ";
        s += '"';
        for (unsigned char c : parametri[i]) {
            if (c == '"' || c == '\\') {
                s += '\\';
                s += static_cast<char>(c);
            } else if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                s += buf;
            } else {
                s += static_cast<char>(c);
            }
        }
        s += '"';
    }
    return s + "]}";
}

std::vector<std::vector<std::string>> Basi() {
    return {
        {"504", "EXTRAMASTRI", "", ""},
        {"504", "EXTRARICERCACONTO", "10", "ROSSI", "INIZIALE", "", ""},
        {"504", "EXTRACONTROLLACODICE", "1000003", "", ""},
        {"504", "EXTRALEGGIMODIFICA", "G1", "40001", "026", ""},
        CampiModifica{}.Array(),
        CampiRegistrazione{}.Array(),
    };
}

std::vector<std::string> ValoriCattivi() {
    return {
        std::string(1024 * 1024, 'A'),
        "'); DROP TABLE movimenti_extra; --",
        "504' OR '1'='1",
        "\" OR \"\"=\"",
        std::string("\0", 1),
        std::string("50\0"
                    "4",
                    4),
        "\x01\x02\x1f",
        "\x7f",
        "%",
        "_",
        "*",
        "\\",
        "]]><![CDATA[",
        "&amp;<x/>",
        "\xEF\xBF\xBE",      // U+FFFE
        "\xC2\x85",          // NEL, a C1 control
        "\xF0\x9F\x98\x80",  // outside the BMP
        "\xC3\x28",          // not UTF-8
        "\xC0\xAF",          // overlong
        "\xED\xA0\x80",      // surrogate
        "\xFF\xFE",          // not UTF-8
        "   ",
        "-1",
        "99999999999999999999999999999",
    };
}

TEST(HostIngressiErrati, OgniPosizioneDiOgniTipoConOgniValoreCattivo) {
    HostProva h([](pandexd::Configurazione& c) { c.dimensioneMassimaRichiesta = 4 * 1024 * 1024; });
    httplib::Client client("127.0.0.1", h.Porta());
    client.set_read_timeout(30);
    std::int64_t primaDi = ContaRighe(h.Archivio(), "movimenti_extra");
    int risposte200 = 0, risposte400 = 0;
    for (const auto& base : Basi()) {
        for (std::size_t posizione = 0; posizione + 1 < base.size(); ++posizione) {
            for (const std::string& valore : ValoriCattivi()) {
                auto p = base;
                p[posizione] = valore;
                auto r = client.Post("/pandex/v1/programmi/VB0002", CorpoGrezzo(p), "application/json");
                std::string dove =
                    base[1] + " [" + std::to_string(posizione) + "] " + pandexd::vb0002::Citazione(valore);
                ASSERT_TRUE(r) << dove;
                ASSERT_TRUE(r->status == 200 || r->status == 400) << dove << " -> " << r->status;
                if (r->status == 400) {
                    ++risposte400;
                    continue;
                }
                ++risposte200;
                pugi::xml_document doc;
                ASSERT_TRUE(doc.load_buffer(r->body.data(), r->body.size())) << dove << "\n" << r->body.substr(0, 300);
                // A value that is not an ordinary one is never accepted as a change.
                std::string tipo = doc.document_element().child_value("TIPOMESSAGGIO");
                if (base[1] == "EXTRAREGISTRAZIONE" || base[1] == "EXTRASCRIVIMODIFICA") {
                    // Only the description is free text: there, printable values up to 60
                    // characters are a fine description; anything else anywhere is refused.
                    static const std::set<std::string> descrizioniBuone = {"'); DROP TABLE movimenti_extra; --",
                                                                           "504' OR '1'='1",
                                                                           "\" OR \"\"=\"",
                                                                           "%",
                                                                           "_",
                                                                           "*",
                                                                           "\\",
                                                                           "]]><![CDATA[",
                                                                           "&amp;<x/>",
                                                                           "\xF0\x9F\x98\x80",
                                                                           "-1",
                                                                           "99999999999999999999999999999"};
                    std::size_t posizioneDescrizione = base[1] == "EXTRAREGISTRAZIONE" ? 6 : 9;
                    // Blanks around the parts of an amount are the window's own (an empty part is 0).
                    std::size_t primaParte = base[1] == "EXTRAREGISTRAZIONE" ? 9 : 12;
                    bool parteImporto = posizione == primaParte || posizione == primaParte + 1;
                    if (parteImporto && valore == "   ") continue;
                    if (posizione != posizioneDescrizione || !descrizioniBuone.count(valore)) {
                        EXPECT_EQ(tipo, "ERRORE") << dove;
                    }
                }
            }
        }
        // Wrong lengths and a last element that is not empty.
        auto corto = base;
        corto.pop_back();
        auto lungo = base;
        lungo.push_back("");
        auto coda = base;
        coda.back() = "x";
        for (const auto& p : {corto, lungo, coda}) {
            auto r = client.Post("/pandex/v1/programmi/VB0002", CorpoGrezzo(p), "application/json");
            ASSERT_TRUE(r);
            EXPECT_EQ(r->status, 400) << base[1] << " " << p.size();
        }
    }
    // A megabyte of two-byte characters in each element of a registration.
    std::string accentato;
    for (int i = 0; i < 512 * 1024; ++i) accentato += "é";
    auto base = CampiRegistrazione{}.Array();
    for (std::size_t posizione = 0; posizione + 1 < base.size(); ++posizione) {
        auto p = base;
        p[posizione] = accentato;
        auto r = client.Post("/pandex/v1/programmi/VB0002", CorpoGrezzo(p), "application/json");
        ASSERT_TRUE(r);
        ASSERT_TRUE(r->status == 200 || r->status == 400) << posizione;
        if (r->status == 200) {
            EXPECT_NE(r->body.find("<TIPOMESSAGGIO>ERRORE<"), std::string::npos) << posizione;
        }
    }
    EXPECT_GT(risposte200, 0);
    EXPECT_GT(risposte400, 0);

    // Still serving, the file sound, the tables all there, and each new movement whole.
    EXPECT_EQ(client.Get("/pandex/v1/stato")->status, 200);
    h.Archivio().Leggi([&](pandexd::Connessione& db) {
        if (!db.Postgresql()) {  // the server keeps its own files sound
            auto q = db.Prepara("PRAGMA integrity_check");
            q.Passo();
            EXPECT_EQ(q.Testo(0), "ok");
        }
        auto m = db.Prepara(
            "SELECT descrizione, conto_dare, conto_avere, conto_banca, data, scadenza, importo, causale"
            " FROM movimenti_extra WHERE id > 5");
        while (m.Passo()) {
            std::string d = m.Testo(0);
            EXPECT_TRUE(pandexd::vb0002::TestoAmmesso(d)) << d;
            EXPECT_LE(pandexd::vb0002::ContaCaratteri(d), 60u);
            EXPECT_TRUE(pandexd::vb0002::CercaConto(db, "504", m.Vista(1)).utilizzabile);
            EXPECT_TRUE(pandexd::vb0002::CercaConto(db, "504", m.Vista(2)).utilizzabile);
            EXPECT_TRUE(pandexd::vb0002::DataValida(m.Vista(4)));
            EXPECT_GT(m.Intero(6), 0);
        }
    });
    std::int64_t dopo = ContaRighe(h.Archivio(), "movimenti_extra");
    EXPECT_GE(dopo, primaDi);
    // The SQL text went in as a description, as text.
    auto cercato = h.Archivio().Leggi([](pandexd::Connessione& db) {
        auto q = db.Prepara("SELECT count(*) FROM movimenti_extra WHERE descrizione = ?");
        q.Lega(1, "'); DROP TABLE movimenti_extra; --");
        q.Passo();
        return q.Intero(0);
    });
    EXPECT_GE(cercato, 1);
}

}  // namespace
}  // namespace zefa::test::host
