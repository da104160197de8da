// The store layer on PostgreSQL: the placeholder rewrite, the migrations under their lock,
// the journal and the export against SQLite's, registration numbers across two stores on one
// database, broken connections, conflicts retried, and the configuration's refusals; the
// generator's store against SQLite's, and the remote command's answer when the store fails.
// The cases that need a server take the test command's (ZEFA_PG_*), one fresh database each.
#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/stat.h>

#include <atomic>
#include <barrier>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "ArchivioConfigurato.h"
#include "db2con/Esportazione.h"
#include "programmi/vb0002/Comune.h"
#include "store/Migrazioni.h"
#include "store/postgresql/MigrazioniPostgresql.h"
#include "store/postgresql/Segnaposto.h"
#include "SupportoHost.h"
#include "support/AvviaPandexd.h"
#include "support/PostgresDiProva.h"

namespace zefa::test::host {
namespace {

#define ZEFA_SERVER_O_SALTA(variabile)                                                            \
    auto variabile = ::zefa::test::ServerPostgres::DallAmbiente();                                \
    if (!variabile) {                                                                             \
        if (::zefa::test::ServerPostgres::Richiesto()) FAIL() << "ZEFA_PG_* non impostate";       \
        GTEST_SKIP() << "nessun server PostgreSQL (ZEFA_PG_HOST, ZEFA_PG_PORTA, ZEFA_PG_UTENTE)"; \
    }

// A store on `db` as a host opens it from its configuration.
std::unique_ptr<pandexd::Magazzino> ApriSu(const DatabasePostgres& db, const std::filesystem::path& dati) {
    pandexd::Configurazione c;
    c.cartellaDati = dati;
    c.archivio = db.Uri();
    c.filePasswordArchivio = db.FilePassword();
    return pandexd::ApriArchivio(c);
}

// Every row of a query, its columns (as many as the SELECT's commas say, at the top level
// of these simple texts) joined by '|', rows by '\n'.
std::string Righe(pandexd::Magazzino& m, const std::string& sql) {
    const std::string elenco = sql.substr(0, sql.find(" FROM "));
    int colonne = 1, profondita = 0;
    for (char ch : elenco) {
        profondita += ch == '(' ? 1 : ch == ')' ? -1 : 0;
        if (ch == ',' && profondita == 0) ++colonne;
    }
    return m.Leggi([&](pandexd::Connessione& db) {
        std::string r;
        auto q = db.Prepara(sql);
        while (q.Passo()) {
            for (int c = 0; c < colonne; ++c) {
                if (c > 0) r += '|';
                r += q.Vista(c);
            }
            r += '\n';
        }
        return r;
    });
}

TEST(HostMagazzinoPostgres, ISegnapostoDiventanoDollariFuoriDalleCitazioni) {
    struct Caso {
        const char* sql;
        const char* atteso;
        int parametri;
    };
    const Caso casi[] = {
        {"SELECT ?, ?", "SELECT $1, $2", 2},
        {"WHERE a = ?1 AND b = ?1 OR c = ?2", "WHERE a = $1 AND b = $1 OR c = $2", 2},
        {"VALUES (?3, ?, ?1)", "VALUES ($3, $4, $1)", 4},  // a bare ? follows the highest
        {"SELECT '?', \"a?\", ? -- ?\n, ?", "SELECT '?', \"a?\", $1 -- ?\n, $2", 2},
        {"SELECT 'it''s ?', ?", "SELECT 'it''s ?', $1", 1},
        {"SELECT /* ? */ ?", "SELECT /* ? */ $1", 1},
        {"DO $x$ SELECT ? $x$; SELECT ?", "DO $x$ SELECT ? $x$; SELECT $1", 1},
        {"SELECT $1, ?", "SELECT $1, $1", 1},
        {"SELECT ?12", "SELECT $12", 12},
        {"SELECT 1", "SELECT 1", 0},
    };
    for (const Caso& k : casi) {
        const pandexd::TestoPostgresql t = pandexd::RiscriviSegnaposto(k.sql);
        EXPECT_EQ(t.sql, k.atteso) << k.sql;
        EXPECT_EQ(t.parametri, k.parametri) << k.sql;
    }
    const auto lacuna = pandexd::RiscriviSegnaposto("SELECT ?1, ?3");
    EXPECT_EQ(lacuna.usati, (std::vector<bool>{true, false, true}));
}

TEST(HostMagazzinoPostgres, LaFineDiUnPrefissoSuperaOgniTestoCheLoInizia) {
    struct Caso {
        std::string prefisso, fine;
    };
    const Caso casi[] = {
        {"", ""},
        {"A", "B"},
        {"AZ", "A["},
        {"\x7F", "\xC2\x80"},
        {"CITT\xC3\x80", "CITT\xC3\x81"},      // À -> Á
        {"\xED\x9F\xBF", "\xEE\x80\x80"},      // U+D7FF -> U+E000, past the surrogates
        {"\xEF\xBF\xBF", "\xF0\x90\x80\x80"},  // U+FFFF -> U+10000
        {"A\xF4\x8F\xBF\xBF", "B"},            // nothing above U+10FFFF: the one before
        {"\xF4\x8F\xBF\xBF", ""},
    };
    for (const Caso& k : casi) EXPECT_EQ(pandexd::vb0002::FinePrefisso(k.prefisso), k.fine) << k.prefisso;
}

TEST(HostMagazzinoPostgres, LaConfigurazioneRifiutaPasswordNellUriEAltriArchivi) {
    CartellaTemporanea c;
    struct Caso {
        std::string archivio;
        const char* parola;  // in the refusal
    };
    const Caso casi[] = {
        {"postgresql://zefa:segreta@127.0.0.1/db", "file_password_archivio"},
        {"postgresql://127.0.0.1/db?password=segreta", "file_password_archivio"},
        {"mysql://127.0.0.1/db", "postgresql://"},
        {"/srv/pandexd.sqlite", "postgresql://"},
    };
    for (const Caso& k : casi) {
        pandexd::Configurazione conf;
        conf.archivio = k.archivio;
        try {
            conf.Verifica();
            ADD_FAILURE() << "accettato " << k.archivio;
        } catch (const pandexd::ErroreConfigurazione& e) {
            EXPECT_NE(std::string(e.what()).find(k.parola), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("segreta"), std::string::npos) << e.what();
        }
    }
    // The password file: its owner's only, like the token.
    const auto file = c / "password";
    std::ofstream(file) << "segreta\n";
    ::chmod(file.c_str(), 0640);
    pandexd::Configurazione conf;
    conf.archivio = "postgresql://127.0.0.1/db";
    conf.filePasswordArchivio = file;
    conf.Verifica();
    EXPECT_THROW(conf.LeggiPasswordArchivio(), pandexd::ErroreConfigurazione);
    ::chmod(file.c_str(), 0600);
    EXPECT_EQ(conf.LeggiPasswordArchivio(), "segreta");
}

TEST(HostMagazzinoPostgres, UnServerIrraggiungibileEUnErroreTemporaneo) {
    CartellaTemporanea c;
    // A port nobody listens on: the one of a socket bound and closed at once is free for a while.
    pandexd::OpzioniMagazzino o;
    o.archivio = "postgresql://zefa@127.0.0.1:1/nessuno?connect_timeout=5";
    o.passwordArchivio = "segreta";
    try {
        pandexd::Magazzino m(c.Percorso(), o);
        ADD_FAILURE() << "aperto";
    } catch (const pandexd::ErroreMagazzino& e) {
        EXPECT_EQ(e.Tipo(), pandexd::TipoErrore::Irraggiungibile) << e.what();
        EXPECT_TRUE(e.Temporaneo());
        EXPECT_EQ(std::string(e.what()).find("segreta"), std::string::npos) << e.what();
    }
}

TEST(HostMagazzinoPostgres, HostCheApronoInsiemeMigranoUnaVolta) {
    ZEFA_SERVER_O_SALTA(server);
    DatabasePostgres db(*server);
    CartellaTemporanea c;
    constexpr int Host = 4;
    std::vector<std::unique_ptr<pandexd::Magazzino>> aperti(Host);
    std::vector<std::string> errori(Host);
    std::barrier via(Host);
    std::vector<std::thread> t;
    for (int i = 0; i < Host; ++i) {
        t.emplace_back([&, i] {
            via.arrive_and_wait();
            try {
                aperti[i] = ApriSu(db, c / std::to_string(i));
            } catch (const std::exception& e) {
                errori[i] = e.what();
            }
        });
    }
    for (auto& x : t) x.join();
    for (int i = 0; i < Host; ++i) ASSERT_TRUE(aperti[i]) << errori[i];
    EXPECT_EQ(aperti[0]->VersioneSchema(), pandexd::VersioneAttuale());
    EXPECT_EQ(aperti[0]->DialettoSql(), pandexd::Dialetto::Postgresql);
    EXPECT_TRUE(aperti[0]->Percorso().empty());
    EXPECT_EQ(Righe(*aperti[0], "SELECT count(*), count(DISTINCT versione) FROM storia_schema"),
              std::to_string(pandexd::MigrazioniPostgresql().size()) + "|" +
                  std::to_string(pandexd::MigrazioniPostgresql().size()) + "\n");
    EXPECT_EQ(pandexd::MigrazioniPostgresql().size(), pandexd::Migrazioni().size());
    // No data folder is made for a PostgreSQL store.
    EXPECT_FALSE(std::filesystem::exists(c / "0" / pandexd::Magazzino::NomeFile));
}

TEST(HostMagazzinoPostgres, UnoSchemaPiuNuovoVieneRifiutato) {
    ZEFA_SERVER_O_SALTA(server);
    DatabasePostgres db(*server);
    CartellaTemporanea c;
    ApriSu(db, c.Percorso())->Scrivi([](pandexd::Connessione& d) {
        d.Prepara("INSERT INTO storia_schema (versione, descrizione, applicata_il) VALUES (99, 'futura', '')").Esegui();
    });
    try {
        ApriSu(db, c.Percorso());
        ADD_FAILURE() << "aperto";
    } catch (const pandexd::ErroreMagazzino& e) {
        EXPECT_NE(std::string(e.what()).find("99"), std::string::npos) << e.what();
    }
}

// The same changes on a store: companies, ledgers, accounts (one renamed, one re-keyed, one
// removed), a fiscal year, movements (one moved, one removed), in separate writes.
void CambiaTutto(pandexd::Magazzino& m) {
    const auto scrivi = [&](const char* sql) { m.Scrivi([&](pandexd::Connessione& db) { db.Prepara(sql).Esegui(); }); };
    scrivi("INSERT INTO aziende (codice, ragione_sociale) VALUES ('900', 'Prova')");
    scrivi("INSERT INTO mastri (azienda, codice, descrizione, tipo) VALUES ('900', '10', 'Clienti', '')");
    scrivi("INSERT INTO mastri (azienda, codice, descrizione, tipo) VALUES ('900', '20', 'Banche', 'BANCA')");
    for (const char* conto : {"00001", "00002", "00003"}) {
        m.Scrivi([&](pandexd::Connessione& db) {
            db.Prepara(
                  "INSERT INTO conti (azienda, codice_mastro, codice_conto, descrizione, descrizione_maiuscola,"
                  " descrizione_normalizzata) VALUES ('900', '10', ?1, ?1, ?1, ?1)")
                .Lega(1, conto)
                .Esegui();
        });
    }
    scrivi("UPDATE conti SET descrizione = 'Rinominato' WHERE azienda = '900' AND codice_conto = '00001'");
    scrivi("UPDATE conti SET codice_conto = '00009' WHERE azienda = '900' AND codice_conto = '00002'");
    scrivi("DELETE FROM conti WHERE azienda = '900' AND codice_conto = '00003'");
    scrivi("UPDATE mastri SET descrizione = 'Banche e posta' WHERE azienda = '900' AND codice = '20'");
    scrivi(
        "INSERT INTO esercizi (azienda, codice, data_inizio, data_fine) VALUES ('900', '026', '20260101', '20261231')");
    for (int n = 1; n <= 3; ++n) {
        m.Scrivi([&](pandexd::Connessione& db) {
            db.Prepara(
                  "INSERT INTO movimenti_extra (azienda, serie, esercizio, numero, data, causale, conto_dare,"
                  " conto_avere, descrizione, importo, periodicita, creato_il, modificato_il)"
                  " VALUES ('900', 'G1', '026', ?, '20260301', '00001', '1000001', '1000009', 'Movimento', 100, 'M',"
                  " 't', 't')")
                .Lega(1, n)
                .Esegui();
        });
    }
    scrivi("UPDATE movimenti_extra SET numero = 7 WHERE azienda = '900' AND numero = 2");
    scrivi("UPDATE movimenti_extra SET importo = 250 WHERE azienda = '900' AND numero = 1");
    scrivi("DELETE FROM movimenti_extra WHERE azienda = '900' AND numero = 3");
}

TEST(HostMagazzinoPostgres, IlGiornaleEQuelloDiSqlite) {
    ZEFA_SERVER_O_SALTA(server);
    DatabasePostgres db(*server);
    CartellaTemporanea c;
    auto pg = ApriSu(db, c / "pg");
    pandexd::Magazzino sqlite(c / "sqlite");
    CambiaTutto(*pg);
    CambiaTutto(sqlite);
    for (const char* sql : {
             "SELECT azienda, seq, tabella, chiave FROM lapidi ORDER BY azienda, seq, tabella, chiave",
             "SELECT azienda, ultima, potata_fino FROM sequenze ORDER BY azienda",
             "SELECT codice_mastro, codice_conto, descrizione, seq FROM conti ORDER BY codice_mastro, codice_conto",
             "SELECT codice, descrizione, seq FROM mastri ORDER BY codice",
             "SELECT codice, seq FROM esercizi ORDER BY codice",
             "SELECT serie, esercizio, numero, importo, seq FROM movimenti_extra ORDER BY numero",
         }) {
        EXPECT_EQ(Righe(*pg, sql), Righe(sqlite, sql)) << sql;
    }
    EXPECT_NE(Righe(*pg, "SELECT count(*) FROM lapidi"), "0\n");
    EXPECT_EQ(Righe(*pg, "SELECT length(id) FROM identita_archivio"), "32\n");
}

// The five files of an export, the attributes that name the moment and the store removed.
std::map<std::string, std::string> FileEsportati(const std::filesystem::path& cartella) {
    std::map<std::string, std::string> file;
    const std::regex variabili(R"re((istante|archivio|punto|origine)="[^"]*")re");
    for (const auto& voce : std::filesystem::directory_iterator(cartella)) {
        if (voce.path().filename() == pandexd::db2con::NomeManifesto) continue;
        std::ifstream in(voce.path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        file[voce.path().filename().string()] = std::regex_replace(s.str(), variabili, "$1=\"\"");
    }
    return file;
}

TEST(HostMagazzinoPostgres, LEsportazioneEQuellaDiSqlite) {
    ZEFA_SERVER_O_SALTA(server);
    DatabasePostgres db(*server);
    CartellaTemporanea c;
    auto pg = ApriSu(db, c / "pg");
    pandexd::Magazzino sqlite(c / "sqlite");
    for (pandexd::Magazzino* m : {pg.get(), &sqlite}) {
        PreparaArchivio(*m);
        // The demo's movements carry the second they were written in: the same one on both.
        m->Scrivi([](pandexd::Connessione& d) {
            d.Prepara("UPDATE movimenti_extra SET creato_il = 't', modificato_il = 't'").Esegui();
        });
        CambiaTutto(*m);
    }
    for (const char* azienda : {"504", "900"}) {
        const auto a = pandexd::db2con::Esporta(*pg, c / "area-pg", azienda);
        const auto b = pandexd::db2con::Esporta(sqlite, c / "area-sqlite", azienda);
        ASSERT_TRUE(a.aziendaTrovata && b.aziendaTrovata);
        EXPECT_EQ(a.movimenti, b.movimenti);
        const auto fa = FileEsportati(a.cartella), fb = FileEsportati(b.cartella);
        EXPECT_EQ(fa.size(), 5u);
        EXPECT_EQ(fa, fb) << azienda;
    }
    // The changes after a position: the rows changed and the Rimosso rows, alike.
    // A point of each store's history at sequence 5, as an export would have given it out.
    const auto posizione = [&](pandexd::Magazzino& m) {
        const std::string punto(32, 'c');
        m.Scrivi([&](pandexd::Connessione& d) {
            d.Prepara("INSERT INTO punti_storia (azienda, punto, seq, momento) VALUES ('900', ?1, 5, ?2)")
                .LegaTutti(punto, pandexd::IstanteUtc())
                .Esegui();
        });
        const std::string id = Righe(m, "SELECT id FROM identita_archivio");
        return id.substr(0, id.size() - 1) + ":5:" + punto;
    };
    const auto a = pandexd::db2con::Esporta(*pg, c / "area-pg", "900", posizione(*pg));
    const auto b = pandexd::db2con::Esporta(sqlite, c / "area-sqlite", "900", posizione(sqlite));
    ASSERT_TRUE(a.modifiche && b.modifiche);
    const auto fa = FileEsportati(a.cartella);
    EXPECT_EQ(fa, FileEsportati(b.cartella));
    EXPECT_NE(fa.at("ContiContabili.xml").find("Rimosso"), std::string::npos);
    EXPECT_NE(fa.at("EventiContabili.xml").find("Rimosso"), std::string::npos);
}

TEST(HostMagazzinoPostgres, UnaLetturaDentroUnaLetturaInCorso) {
    ZEFA_SERVER_O_SALTA(server);
    DatabasePostgres db(*server);
    CartellaTemporanea c;
    auto m = ApriSu(db, c.Percorso());
    const auto [righe, somma] = m->Leggi([](pandexd::Connessione& d) {
        std::int64_t n = 0, s = 0;
        auto fuori = d.Prepara("SELECT g FROM generate_series(1, 5000) g ORDER BY g");
        while (fuori.Passo()) {
            ++n;
            if (n % 1000 == 1) {
                // Another statement while the first one's rows are still coming.
                auto dentro = d.Prepara("SELECT ?1 + 1");
                dentro.Lega(1, fuori.Intero(0));
                EXPECT_TRUE(dentro.Passo());
                s += dentro.Intero(0);
            }
            EXPECT_EQ(fuori.Intero(0), n);
        }
        // A statement left half-read leaves the connection usable.
        auto lasciata = d.Prepara("SELECT g FROM generate_series(1, 100000) g");
        EXPECT_TRUE(lasciata.Passo());
        return std::pair{n, s};
    });
    EXPECT_EQ(righe, 5000);
    EXPECT_EQ(somma, 2 + 1002 + 2002 + 3002 + 4002);
    EXPECT_EQ(Righe(*m, "SELECT 1"), "1\n");
}

TEST(HostMagazzinoPostgres, NumeriUniciESenzaBuchiDaDueHostInsieme) {
    ZEFA_SERVER_O_SALTA(server);
    DatabasePostgres db(*server);
    CartellaTemporanea c;
    auto a = ApriSu(db, c / "a");
    auto b = ApriSu(db, c / "b");
    PreparaArchivio(*a);
    const std::int64_t primo =
        std::stoll(Righe(*a, "SELECT ultimo_numero FROM numeratori WHERE esercizio = '026' AND serie = 'G1'")) + 1;
    constexpr int Thread = 16, Giri = 25;
    std::mutex mutex;
    std::vector<std::int64_t> dati;
    std::vector<std::thread> t;
    for (int i = 0; i < Thread; ++i) {
        t.emplace_back([&, i] {
            pandexd::Magazzino& m = i % 2 == 0 ? *a : *b;
            for (int g = 0; g < Giri; ++g) {
                const bool fallisce = (i + g) % 4 == 0;
                try {
                    const std::int64_t n = m.Scrivi([&](pandexd::Connessione& d) {
                        const std::int64_t numero = pandexd::vb0002::ProssimoNumero(d, "504", "G1", "026", 40001);
                        if (fallisce) throw std::runtime_error("rifiutata dopo il numero");
                        return numero;
                    });
                    std::lock_guard g2(mutex);
                    dati.push_back(n);
                } catch (const std::runtime_error&) {
                }
            }
        });
    }
    for (auto& x : t) x.join();
    std::sort(dati.begin(), dati.end());
    ASSERT_FALSE(dati.empty());
    for (std::size_t k = 0; k < dati.size(); ++k) ASSERT_EQ(dati[k], primo + static_cast<std::int64_t>(k)) << k;
    EXPECT_EQ(Righe(*b, "SELECT ultimo_numero FROM numeratori WHERE esercizio = '026' AND serie = 'G1'"),
              std::to_string(dati.back()) + "\n");
}

TEST(HostMagazzinoPostgres, UnoStalloSiRisolveRipetendo) {
    ZEFA_SERVER_O_SALTA(server);
    DatabasePostgres db(*server);
    CartellaTemporanea c;
    auto a = ApriSu(db, c / "a");
    PreparaArchivio(*a);
    a->Scrivi([](pandexd::Connessione& d) {
        d.Prepara("INSERT INTO aziende (codice, ragione_sociale) VALUES ('901', 'Seconda')").Esegui();
    });
    // The hosts' batches never deadlock each other (they take turns), but another session of
    // the database can: the host takes one company's row, the other session the other, then
    // each wants the other's. The other session waits longer before looking for a deadlock,
    // so the server ends the host's transaction (40P01); the store runs that batch again.
    std::barrier presi(2);
    std::atomic<int> tentativi{0};
    std::string erroreHost, erroreAltra;
    std::thread host([&] {
        try {
            a->Scrivi([&](pandexd::Connessione& d) {
                const bool prima = tentativi.fetch_add(1) == 0;
                d.Prepara("UPDATE aziende SET ragione_sociale = ragione_sociale WHERE codice = '504'").Esegui();
                if (prima) presi.arrive_and_wait();
                d.Prepara("UPDATE aziende SET ragione_sociale = ragione_sociale WHERE codice = '901'").Esegui();
            });
        } catch (const std::exception& e) {
            erroreHost = e.what();
        }
    });
    std::thread altra([&] {
        try {
            auto s = db.Connetti();
            s->Esegui("BEGIN", {});
            s->Esegui("SET LOCAL deadlock_timeout = '30s'", {});
            s->Esegui("UPDATE aziende SET ragione_sociale = ragione_sociale WHERE codice = '901'", {});
            presi.arrive_and_wait();
            s->Esegui("UPDATE aziende SET ragione_sociale = ragione_sociale WHERE codice = '504'", {});
            s->Esegui("COMMIT", {});
        } catch (const std::exception& e) {
            erroreAltra = e.what();
        }
    });
    host.join();
    altra.join();
    EXPECT_EQ(erroreHost, "");
    EXPECT_EQ(erroreAltra, "");
    EXPECT_EQ(tentativi.load(), 2);  // the host's batch ran twice
}

TEST(HostMagazzinoPostgres, UnaConnessioneCadutaVieneRiaperta) {
    ZEFA_SERVER_O_SALTA(server);
    DatabasePostgres db(*server);
    CartellaTemporanea c;
    auto m = ApriSu(db, c.Percorso());
    PreparaArchivio(*m);
    EXPECT_EQ(Righe(*m, "SELECT count(*) FROM mastri WHERE azienda = '504'"), "18\n");
    // Every connection of the store ends, as when the database server restarts.
    auto admin = db.Connetti();
    admin->Esegui(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = $1 AND pid <> pg_backend_pid()",
        {db.Nome()});
    EXPECT_EQ(Righe(*m, "SELECT count(*) FROM mastri WHERE azienda = '504'"), "18\n");
    m->Scrivi([](pandexd::Connessione& d) {
        d.Prepara("UPDATE aziende SET ragione_sociale = 'Dopo' WHERE codice = '504'").Esegui();
    });
    EXPECT_EQ(Righe(*m, "SELECT ragione_sociale FROM aziende WHERE codice = '504'"), "Dopo\n");
}

// The generator the build made: in ZEFA_BUILD_DIR, else in the build folder of this test
// (BUILD/tests/host/test_...), as ctest does not pass its variables to these tests.
std::filesystem::path EseguibileGenera() {
    const char* build = std::getenv("ZEFA_BUILD_DIR");
    const std::filesystem::path cartella =
        build != nullptr ? std::filesystem::path(build)
                         : std::filesystem::read_symlink("/proc/self/exe").parent_path() / ".." / "..";
    return cartella / "host" / "strumenti" / "pandexd-genera";
}

// pandexd-genera as a user runs it; its exit code, its output in `log`.
int Genera(const std::vector<std::string>& argomenti, const std::filesystem::path& log);

// The same generated store twice, on SQLite in c/sqlite and on PostgreSQL in db.
void GeneraSuEntrambi(const DatabasePostgres& db, const CartellaTemporanea& c, const std::vector<std::string>& quanti) {
    std::vector<std::string> suSqlite{"--dati", (c / "sqlite").string()};
    std::vector<std::string> suPostgres{"--archivio", db.Uri(), "--file-password-archivio", db.FilePassword().string()};
    suSqlite.insert(suSqlite.end(), quanti.begin(), quanti.end());
    suPostgres.insert(suPostgres.end(), quanti.begin(), quanti.end());
    ASSERT_EQ(Genera(suSqlite, c / "sqlite.log"), 0) << CodaDelFile(c / "sqlite.log");
    ASSERT_EQ(Genera(suPostgres, c / "pg.log"), 0) << CodaDelFile(c / "pg.log");
}

int Genera(const std::vector<std::string>& argomenti, const std::filesystem::path& log) {
    std::vector<std::string> a{EseguibileGenera().string()};
    a.insert(a.end(), argomenti.begin(), argomenti.end());
    ProcessoFiglio p(a, log);
    return p.Attendi(std::chrono::minutes(5));
}

// Every table of the store, each row with every column the generator or the journal fills.
const char* const TabelleGenerate[] = {
    "SELECT codice, ragione_sociale FROM aziende ORDER BY codice",
    "SELECT azienda, codice, descrizione, tipo, seq FROM mastri ORDER BY azienda, codice",
    "SELECT azienda, codice_mastro, codice_conto, descrizione, descrizione_maiuscola, descrizione_normalizzata,"
    " utilizzabile, seq FROM conti ORDER BY azienda, codice_mastro, codice_conto",
    "SELECT azienda, codice, data_inizio, data_fine, seq FROM esercizi ORDER BY azienda, codice",
    "SELECT azienda, esercizio, serie, impegnata, primo_numero FROM impostazioni_serie ORDER BY azienda, esercizio",
    "SELECT azienda, serie, esercizio, ultimo_numero FROM numeratori ORDER BY azienda, serie, esercizio",
    "SELECT id, azienda, serie, esercizio, numero, data, causale, conto_dare, conto_avere, conto_banca, descrizione,"
    " scadenza, importo, periodicita, mesi, creato_il, modificato_il, seq FROM movimenti_extra ORDER BY id",
    "SELECT azienda, ultima, potata_fino FROM sequenze ORDER BY azienda",
    "SELECT azienda, seq, tabella, chiave FROM lapidi ORDER BY azienda, seq, tabella, chiave",
    "SELECT azienda, tabella, righe FROM conteggi ORDER BY azienda, tabella",
    "SELECT count(*) FROM modifiche_in_sospeso",
    "SELECT versione FROM storia_schema ORDER BY versione",
};

TEST(HostMagazzinoPostgres, IlGeneratoreFaLoStessoArchivioDiSqlite) {
    ZEFA_SERVER_O_SALTA(server);
    DatabasePostgres db(*server);
    CartellaTemporanea c;
    // More accounts and movements than one statement carries, so that full batches and the
    // last, shorter one all meet SQLite's rows.
    const std::vector<std::string> quanti{"--conti", "1205", "--movimenti", "2503", "--seme", "17"};
    ASSERT_NO_FATAL_FAILURE(GeneraSuEntrambi(db, c, quanti));

    auto pg = ApriSu(db, c / "pg");
    pandexd::Magazzino sqlite(c / "sqlite");
    EXPECT_EQ(Righe(*pg, "SELECT count(*) FROM movimenti_extra"), "2503\n");
    for (const char* sql : TabelleGenerate) EXPECT_EQ(Righe(*pg, sql), Righe(sqlite, sql)) << sql;

    // The journal works again afterwards: later changes take the next sequences, alike.
    for (pandexd::Magazzino* m : {pg.get(), &sqlite}) {
        m->Scrivi([](pandexd::Connessione& d) {
            d.Prepara(
                 "UPDATE conti SET descrizione = 'Rinominato' WHERE codice_mastro = '03' AND codice_conto = '00007'")
                .Esegui();
            d.Prepara("DELETE FROM movimenti_extra WHERE esercizio = '026' AND numero = 5").Esegui();
            d.Prepara("UPDATE mastri SET descrizione = 'Clienti' WHERE codice = '03'").Esegui();
        });
    }
    for (const char* sql : TabelleGenerate) EXPECT_EQ(Righe(*pg, sql), Righe(sqlite, sql)) << sql;
    EXPECT_NE(Righe(*pg, "SELECT count(*) FROM lapidi"), "0\n");
}

// A change set of more than half the company's movements is exported whole, on PostgreSQL as
// on SQLite (the rule counts only past 10,000 changes: 24,000 movements).
TEST(HostMagazzinoPostgres, UnaGranParteCambiataSiEsportaCompletaComeSuSqlite) {
    ZEFA_SERVER_O_SALTA(server);
    DatabasePostgres db(*server);
    CartellaTemporanea c;
    const std::vector<std::string> quanti{"--conti", "60", "--movimenti", "24000"};
    ASSERT_NO_FATAL_FAILURE(GeneraSuEntrambi(db, c, quanti));
    auto pg = ApriSu(db, c / "pg");
    pandexd::Magazzino sqlite(c / "sqlite");
    for (pandexd::Magazzino* m : {pg.get(), &sqlite}) {
        SCOPED_TRACE(m == &sqlite ? "SQLite" : "PostgreSQL");
        const std::string id = Righe(*m, "SELECT id FROM identita_archivio");
        const std::int64_t ultima = m->Leggi([](pandexd::Connessione& d) {
            auto q = d.Prepara("SELECT ultima FROM sequenze WHERE azienda = '504'");
            return q.Passo() ? q.Intero(0) : -1;
        });
        // A point of the store's history there, as an export would have given it out.
        const std::string punto(32, 'd');
        m->Scrivi([&](pandexd::Connessione& d) {
            d.Prepara("INSERT INTO punti_storia (azienda, punto, seq, momento) VALUES ('504', ?1, ?2, ?3)")
                .LegaTutti(punto, ultima, pandexd::IstanteUtc())
                .Esegui();
        });
        const std::string inizio = id.substr(0, id.size() - 1) + ":" + std::to_string(ultima) + ":" + punto;
        // `righe` movements changed, from the `dopo`-th by id.
        const auto cambia = [&](int dopo, int righe) {
            m->Scrivi([&](pandexd::Connessione& d) {
                d.Prepara(
                     "UPDATE movimenti_extra SET descrizione = descrizione || ' *' WHERE id IN (SELECT id FROM "
                     "movimenti_extra WHERE azienda = '504' ORDER BY id LIMIT ?1 OFFSET ?2)")
                    .LegaTutti(static_cast<std::int64_t>(righe), static_cast<std::int64_t>(dopo))
                    .Esegui();
            });
        };
        cambia(0, 11900);
        EXPECT_TRUE(pandexd::db2con::Esporta(*m, c / "area", "504", inizio).modifiche);
        cambia(11900, 200);
        EXPECT_FALSE(pandexd::db2con::Esporta(*m, c / "area", "504", inizio).modifiche);
    }
}

// The answer to POST /pandex/v1/comandi.
struct RispostaComando {
    int stato = 0;
    std::string corpo;
};
RispostaComando Comanda(HostProva& h) {
    httplib::Client client("127.0.0.1", h.Porta());
    client.set_read_timeout(60, 0);
    auto r = client.Post("/pandex/v1/comandi", "rm -f /tmp/EXTRAMOD", "text/plain");
    if (!r) return {0, httplib::to_string(r.error())};
    return {r->status, r->body};
}

// Whether the log line of the refused command, after the first `prima` lines, carries `parola`.
// The store's error is logged before the answer, the request's line after it: both are new.
bool RegistroHa(const HostProva& h, std::size_t prima, const std::string& parola) {
    const auto righe = h.RegistroDiAlmeno(prima + 2);
    for (std::size_t i = prima; i < righe.size(); ++i) {
        if (righe[i].find("/pandex/v1/comandi") != std::string::npos && righe[i].find(parola) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// One pending modification per movement, for the command to clear.
void ModificheInSospeso(pandexd::Magazzino& m) {
    m.Scrivi([](pandexd::Connessione& d) {
        d.Prepara(
             "INSERT INTO modifiche_in_sospeso (azienda, operazione, id_movimento, serie, esercizio, numero,"
             " serie_precedente, esercizio_precedente, numero_precedente, momento)"
             " SELECT azienda, 'MODIFICA', id, serie, esercizio, numero, serie, esercizio, numero, 't'"
             " FROM movimenti_extra")
            .Esegui();
    });
    ASSERT_GT(ContaRighe(m, "modifiche_in_sospeso"), 0);
}

TEST(HostMagazzinoPostgres, UnComandoSullArchivioInDifficoltaERifiutatoConIlMotivo) {
    ZEFA_SERVER_O_SALTA(server);
    DatabasePostgres db(*server);
    HostProva h([&](pandexd::Configurazione& c) { ImpostaArchivio(c, db); });
    ModificheInSospeso(h.Archivio());
    // The command's DELETE fails with the SQLSTATE a row of stato_di_prova holds, as the
    // server reports a conflict, a lock not granted, a shutdown or a bad value.
    auto admin = db.Connetti();
    admin->Esegui("CREATE TABLE stato_di_prova (stato TEXT)");
    admin->Esegui(
        "CREATE FUNCTION rifiuta() RETURNS trigger LANGUAGE plpgsql AS $$ DECLARE s TEXT; BEGIN"
        " SELECT stato INTO s FROM stato_di_prova; RAISE EXCEPTION 'rifiutata per prova' USING ERRCODE = s; END $$");
    admin->Esegui(
        "CREATE TRIGGER rifiuta BEFORE DELETE ON modifiche_in_sospeso FOR EACH STATEMENT EXECUTE FUNCTION rifiuta()");
    struct Caso {
        const char* statoSql;
        int stato;
        const char* motivo;
        const char* esito;  // in the log line
    };
    const Caso casi[] = {
        {"40001", 503, "Archivio conteso da altre scritture: riprovare", "CONFLITTO"},
        {"40P01", 503, "Archivio conteso da altre scritture: riprovare", "CONFLITTO"},
        {"55P03", 503, "Archivio occupato, riprovare", "OCCUPATO"},
        {"57P01", 503, "Archivio non raggiungibile: riprovare più tardi", "IRRAGGIUNGIBILE"},
        {"22023", 500, "Errore interno dell'host (archivio)", "ERRORE_ARCHIVIO"},
    };
    for (const Caso& k : casi) {
        admin->Esegui("DELETE FROM stato_di_prova");
        admin->Esegui("INSERT INTO stato_di_prova VALUES ($1)", {k.statoSql});
        const std::size_t prima = h.Registro().size();
        const RispostaComando r = Comanda(h);
        EXPECT_EQ(r.stato, k.stato) << k.statoSql << ": " << r.corpo;
        EXPECT_NE(r.corpo.find(k.motivo), std::string::npos) << k.statoSql << ": " << r.corpo;
        EXPECT_TRUE(RegistroHa(h, prima, k.esito)) << k.statoSql;
    }
    admin->Esegui("DROP TRIGGER rifiuta ON modifiche_in_sospeso");
    EXPECT_EQ(Comanda(h).stato, 204);
    EXPECT_EQ(ContaRighe(h.Archivio(), "modifiche_in_sospeso"), 0);
}

TEST(HostMagazzinoPostgres, UnComandoConIlServerFermoERifiutatoEPoiRiesce) {
    if (CartellaProgrammiPostgres().empty()) GTEST_SKIP() << "PostgreSQL non installato";
    ServerPostgresPrivato privato;
    DatabasePostgres db(privato.Server(), "pandexd_comando");
    HostProva h([&](pandexd::Configurazione& c) { ImpostaArchivio(c, db); });
    ModificheInSospeso(h.Archivio());
    privato.Ferma();
    const std::size_t prima = h.Registro().size();
    const RispostaComando r = Comanda(h);
    EXPECT_EQ(r.stato, 503) << r.corpo;
    EXPECT_NE(r.corpo.find("Archivio non raggiungibile: riprovare più tardi"), std::string::npos) << r.corpo;
    EXPECT_TRUE(RegistroHa(h, prima, "IRRAGGIUNGIBILE"));
    privato.Avvia();
    // The same host, with no restart, once the server is back.
    EXPECT_EQ(Comanda(h).stato, 204);
    EXPECT_EQ(ContaRighe(h.Archivio(), "modifiche_in_sospeso"), 0);
}

}  // namespace
}  // namespace zefa::test::host
