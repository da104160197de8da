// What the DB2CON and generator tests share: a temporary folder, a generated store served by
// the real pandexd binary on loopback, the real client, and the reading of export files.
#pragma once

#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "strumenti/Generatore.h"
#include "pandex/Comunicazione.h"
#include "support/AvviaPandexd.h"
#include "support/CartellaTemporanea.h"
#include "support/Impronta.h"
#include "support/RispostaRegistrata.h"

namespace provadb2con {

namespace fs = std::filesystem;

using zefa::test::CartellaTemporanea;
using zefa::test::Sha256DelFile;
using RispostaGenerica = zefa::test::RispostaRegistrata;

inline std::vector<std::string> RichiestaExtra(const std::string& azienda) {
    return {azienda, "EXTRA", "", "", "", "", "EXTRAMOD", ""};
}

// A store made by the generator (and whatever the test adds to it before Avvia), served by
// a child pandexd.
class HostDiProva {
public:
    explicit HostDiProva(pandexd::strumenti::OpzioniGeneratore generatore = Piccolo()) {
        generatore.cartellaDati = Dati();
        pandexd::strumenti::Genera(generatore);
    }

    static pandexd::strumenti::OpzioniGeneratore Piccolo() {
        pandexd::strumenti::OpzioniGeneratore o;
        o.conti = 60;
        o.movimenti = 40;
        o.seme = 7;
        return o;
    }

    fs::path Dati() const { return cartella_.Percorso() / "dati"; }
    fs::path Esportazioni() const { return cartella_.Percorso() / "esportazioni"; }
    fs::path Locale() const { return cartella_.Percorso() / "locale"; }
    fs::path Store() const { return Dati() / "pandexd.sqlite"; }

    void Avvia(std::vector<std::string> argomenti = {}) {
        zefa::test::PandexdFiglio::Opzioni o;
        o.dati = Dati();
        o.fileLog = cartella_.Percorso() / "pandexd.log";
        o.argomenti = {"--sincronizzazione", "normale"};
        if (std::find(argomenti.begin(), argomenti.end(), "--esportazioni") == argomenti.end())
            o.argomenti.insert(o.argomenti.end(), {"--esportazioni", Esportazioni().string()});
        o.argomenti.insert(o.argomenti.end(), argomenti.begin(), argomenti.end());
        host_ = std::make_unique<zefa::test::PandexdFiglio>(o);
    }
    // Stops the host; it must end cleanly (SIGTERM handled, nothing left for the sanitizers
    // to report).
    void Ferma() {
        if (!host_) return;
        client_.reset();  // a kept-alive connection would hold the host's stop back
        const int stato = host_->Ferma();
        host_.reset();
        EXPECT_TRUE(WIFEXITED(stato) && WEXITSTATUS(stato) == 0) << "pandexd: stato " << stato << "\n" << CodaLog();
    }
    ~HostDiProva() { Ferma(); }

    // As a crash would end it.
    void Uccidi() {
        client_.reset();
        host_->Uccidi();
        host_.reset();
    }

    std::string CodaLog() const { return zefa::test::CodaDelFile(cartella_ / "pandexd.log"); }

    std::string Indirizzo() const { return host_->Indirizzo(); }
    pandex::Comunicazione& Client() {
        if (!client_) client_ = std::make_unique<pandex::Comunicazione>(pandex::Configurazione{});
        return *client_;
    }

    RispostaGenerica Invia(const std::string& programma, const std::vector<std::string>& parametri) {
        RispostaGenerica r;
        Client().InviaRichiesta(Indirizzo(), programma, parametri, r);
        return r;
    }

    // Runs SQL on the store directly (fixtures the host's own requests cannot make: invalid
    // UTF-8, control characters). Values are bound, in order, as text.
    void Sql(const std::string& sql, const std::vector<std::string>& valori = {}) const {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(Store().c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 10000);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        for (std::size_t i = 0; i < valori.size(); ++i) {
            sqlite3_bind_text(st, static_cast<int>(i + 1), valori[i].data(), static_cast<int>(valori[i].size()),
                              SQLITE_TRANSIENT);
        }
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(db);
        sqlite3_finalize(st);
        sqlite3_close(db);
    }

    // Rows of a query on the store, every column as text.
    std::vector<std::vector<std::string>> Righe(const std::string& sql,
                                                const std::vector<std::string>& valori = {}) const {
        std::vector<std::vector<std::string>> righe;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(Store().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return righe;
        sqlite3_busy_timeout(db, 10000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            for (std::size_t i = 0; i < valori.size(); ++i)
                sqlite3_bind_text(st, static_cast<int>(i + 1), valori[i].c_str(), -1, SQLITE_TRANSIENT);
            while (sqlite3_step(st) == SQLITE_ROW) {
                std::vector<std::string> r;
                for (int c = 0; c < sqlite3_column_count(st); ++c) {
                    const auto* t = sqlite3_column_text(st, c);
                    r.emplace_back(t ? std::string(reinterpret_cast<const char*>(t),
                                                   static_cast<std::size_t>(sqlite3_column_bytes(st, c)))
                                     : std::string());
                }
                righe.push_back(std::move(r));
            }
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return righe;
    }

    // Published export folders in the area, by name.
    std::vector<std::string> CartelleEsportate() const {
        std::vector<std::string> nomi;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(Esportazioni(), ec)) nomi.push_back(e.path().filename().string());
        std::sort(nomi.begin(), nomi.end());
        return nomi;
    }

private:
    CartellaTemporanea cartella_;
    std::unique_ptr<zefa::test::PandexdFiglio> host_;
    std::unique_ptr<pandex::Comunicazione> client_;
};

// One export file parsed whole (the files of these tests are small).
struct FileEsportato {
    pugi::xml_document documento;
    pugi::xml_parse_result esito;

    explicit FileEsportato(const fs::path& percorso)
        : esito(documento.load_file(percorso.c_str(), pugi::parse_default, pugi::encoding_utf8)) {}

    pugi::xml_node Radice() const { return documento.document_element(); }
    std::vector<pugi::xml_node> Righe() const {
        std::vector<pugi::xml_node> r;
        for (auto n : Radice().children()) r.push_back(n);
        return r;
    }
};

// "" when `manifesto` (the text of Manifesto.txt) lists exactly the five files of `cartella`
// in their order, each line "<sha256> <bytes> <name>" matching the file; otherwise what
// differs.
inline std::string VerificaManifesto(const std::string& manifesto, const fs::path& cartella) {
    static const std::vector<std::string> nomi = {"ContiContabili.xml", "EventiContabili.xml", "MovimentiContabili.xml",
                                                  "TipiEventiContabili.xml", "EserciziContabili.xml"};
    std::string atteso;
    for (const auto& nome : nomi) {
        atteso +=
            Sha256DelFile(cartella / nome) + " " + std::to_string(fs::file_size(cartella / nome)) + " " + nome + "\n";
    }
    if (manifesto == atteso) return "";
    return "manifesto:\n" + manifesto + "atteso:\n" + atteso;
}

// The field names of a row, in document order.
inline std::vector<std::string> NomiCampi(pugi::xml_node riga) {
    std::vector<std::string> nomi;
    for (auto c : riga.children()) nomi.emplace_back(c.name());
    return nomi;
}

}  // namespace provadb2con
