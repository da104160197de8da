// Fixtures of the tests that run the real pandexd binary on a PostgreSQL store: the demo made
// with `pandexd demo --archivio`, hosts started on it, registrations answered by them, and the
// check that the store holds every answered one with numbers unique and without gaps.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SupportoHost.h"
#include "support/AvviaPandexd.h"
#include "support/PostgresDiProva.h"

namespace zefa::test::host {

// The suite's PostgreSQL server into `variabile`, or the test skipped (failed when
// ZEFA_PG_RICHIESTO=1).
#define ZEFA_SERVER_POSTGRES_O_SALTA(variabile)                                                   \
    auto variabile = ::zefa::test::ServerPostgres::DallAmbiente();                                \
    if (!variabile) {                                                                             \
        if (::zefa::test::ServerPostgres::Richiesto()) FAIL() << "ZEFA_PG_* non impostate";       \
        GTEST_SKIP() << "nessun server PostgreSQL (ZEFA_PG_HOST, ZEFA_PG_PORTA, ZEFA_PG_UTENTE)"; \
    }

// The demo's fiscal years: the current calendar year and the next, as "0yy" codes.
inline int AnnoCorrente() {
    const auto oggi = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    return static_cast<int>(std::chrono::year_month_day(oggi).year());
}
inline std::string CodiceEsercizio(int anno) {
    const std::string s = std::to_string(anno % 100);
    return "0" + std::string(s.size() < 2 ? "0" : "") + s;
}

// `pandexd demo` on the database; true when it succeeded (the log's end otherwise in *errore).
inline bool CreaDemo(const DatabasePostgres& db, const std::filesystem::path& cartella, std::string* errore) {
    std::vector<std::string> a{EseguibilePandexdPredefinito().string(), "demo", "--dati", (cartella / "demo").string()};
    for (const std::string& x : ArgomentiArchivio(db)) a.push_back(x);
    std::filesystem::create_directories(cartella);
    const auto log = cartella / "demo.log";
    ProcessoFiglio demo(a, log);
    if (demo.Attendi(std::chrono::seconds(120)) == 0) return true;
    *errore = CodaDelFile(log);
    return false;
}

// A pandexd on the database, its own data folder (and so its own export area) and log.
inline std::unique_ptr<PandexdFiglio> AvviaHostSu(const DatabasePostgres& db, const std::filesystem::path& cartella,
                                                  const std::vector<std::string>& altri = {}) {
    std::filesystem::create_directories(cartella);  // the log is opened before pandexd runs
    PandexdFiglio::Opzioni o;
    o.dati = cartella / "dati";
    o.fileLog = cartella / "pandexd.log";
    o.argomenti = ArgomentiArchivio(db);
    o.argomenti.insert(o.argomenti.end(), altri.begin(), altri.end());
    return std::make_unique<PandexdFiglio>(o);
}

struct Registrata {
    std::string esercizio;
    std::int64_t numero = 0;
    std::string descrizione;
};

// Every answered registration is in the store with its description, no number was answered
// twice, and per series and year the numbers run without gaps from the first to the counter.
inline void VerificaRegistrate(ConnessionePostgres& pg, const std::vector<Registrata>& risposte) {
    std::map<std::string, std::set<std::int64_t>> perEsercizio;
    for (const Registrata& r : risposte) {
        EXPECT_TRUE(perEsercizio[r.esercizio].insert(r.numero).second)
            << "numero dato due volte: " << r.esercizio << " " << r.numero;
        auto trovata = pg.Esegui(
            "SELECT descrizione FROM movimenti_extra WHERE azienda = '504' AND serie = 'G1' AND esercizio = $1"
            " AND numero = $2",
            {r.esercizio, std::to_string(r.numero)});
        ASSERT_EQ(trovata.size(), 1u) << "risposta ma non nell'archivio: " << r.descrizione;
        EXPECT_EQ(trovata[0][0], r.descrizione);
    }
    auto gruppi = pg.Esegui(
        "SELECT n.esercizio, n.ultimo_numero, max(m.numero), count(m.numero), count(DISTINCT m.numero), min(m.numero)"
        " FROM numeratori n JOIN movimenti_extra m ON m.azienda = n.azienda AND m.serie = n.serie"
        " AND m.esercizio = n.esercizio WHERE n.azienda = '504' AND n.serie = 'G1'"
        " GROUP BY n.esercizio, n.ultimo_numero ORDER BY n.esercizio");
    ASSERT_FALSE(gruppi.empty());
    for (const auto& g : gruppi) {
        const std::int64_t ultimo = std::stoll(g[1]), massimo = std::stoll(g[2]), quanti = std::stoll(g[3]),
                           distinti = std::stoll(g[4]), minimo = std::stoll(g[5]);
        EXPECT_EQ(ultimo, massimo) << g[0];
        EXPECT_EQ(quanti, distinti) << g[0];
        EXPECT_EQ(massimo - minimo + 1, quanti) << "numeri con buchi nell'esercizio " << g[0];
        EXPECT_EQ(minimo, 40001) << g[0];
    }
}

// Waits, within a bound, until `condizione` holds (the load of these tests is counted in
// replies, so there is nothing to be told of: polled).
template <class F>
bool AttendiFinche(F condizione, std::chrono::seconds limite = std::chrono::seconds(120)) {
    const auto fine = std::chrono::steady_clock::now() + limite;
    while (!condizione()) {
        if (std::chrono::steady_clock::now() > fine) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace zefa::test::host
