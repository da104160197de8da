// The database loader on a large export written by pandexd's own DB2CON code from a store
// made by the generator, each figure beside a baseline measured in the same run, in
// alternating rounds (the median of each):
//   - the load into SQLite through ODBC, rows per second, beside the sqlite3 shell importing
//     the same rows from CSV files into the same tables, with the durability the loader has
//     (the SQLite ODBC driver runs with synchronous=NORMAL, the shell's default is FULL: the
//     shell is set to NORMAL too, journal_mode=DELETE on both sides);
//   - the load into PostgreSQL through ODBC, beside psql's \copy of the same rows into the
//     same server (only when the server of scripts/postgres-temporaneo.sh is named by
//     ZEFA_PG_*): that server runs with fsync=off, synchronous_commit=off and
//     full_page_writes=off, for both;
//   - the loader's peak memory for the small export beside the sqlite3 shell's peak on the
//     same import, and for the large export beside the small one: each the peak of the
//     program from its own exec (comune/Processo.h);
//   - a large change set (replica.modifiche_grandi_*): on a store of --archivio-modifiche
//     movements, a replica loaded from its complete export, then --modificati movements
//     changed and --spostati moved to the other fiscal year (a row under its new key and a
//     tombstone of the old one each), as another tool would change them with SQL; the changes
//     export the host writes from the replica's position loaded over that replica, beside the
//     complete export of the same final state loaded over the same replica. Both loads start
//     from the replica at the position (loaded again, untimed, before each).
// Every run (loader or baseline) starts from empty tables in a transaction of its own, but
// those of the large change set, which start from the replica at its position.
//
//   bench_caricatore [--movimenti 1000000] [--piccolo 100000] [--giri 3] [--cartella DIR]
//                    [--strumento-prima PATH] [--archivio-modifiche 170000]
//                    [--modificati 42606] [--spostati 18000]
// --strumento-prima: another build of the load tool (the one before a change), measured in the
// same rounds; its lines end in "_prima".
#include <CLI/CLI.hpp>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "caricatoredb2/CaricatoreDB2.h"
#include "comune/ArchivioGenerato.h"
#include "comune/ConvertitoreCsv.h"
#include "comune/Misura.h"
#include "comune/Processo.h"
#include "db2con/Esportazione.h"
#include "store/Magazzino.h"

namespace {

namespace fs = std::filesystem;
using namespace zefa::bench;

struct Esportazione {
    fs::path cartella;
    fs::path csv;
    long long righe = 0;
};

Esportazione Prepara(const fs::path& base, long movimenti) {
    Esportazione e;
    const fs::path dati = base / ("dati-" + std::to_string(movimenti));
    pandexd::strumenti::Genera(OpzioniArchivio(dati, movimenti));
    {
        pandexd::Magazzino m(dati);
        e.cartella = pandexd::db2con::Esporta(m, base / ("esportazioni-" + std::to_string(movimenti)), "504").cartella;
    }
    e.csv = base / ("csv-" + std::to_string(movimenti));
    fs::create_directories(e.csv);
    for (const auto& t : Tabelle)
        e.righe += ConvertitoreCsv::Converti(e.cartella / (std::string(t.tabella) + ".xml"),
                                             e.csv / (std::string(t.tabella) + ".csv"), t.aziendaDallaRadice);
    return e;
}

// The large change set: the complete export at the replica's position, the changes the host
// writes from there after the store was changed, and the complete export of the same final
// state.
struct CambioGrande {
    fs::path iniziale, modifiche, finale;
};

// The position a replica holds once it has loaded the export in `cartella`: its root's
// archivio, a and punto.
std::string Posizione(const fs::path& cartella) {
    std::ifstream f(cartella / "EventiContabili.xml");
    std::string intestazione, radice;
    std::getline(f, intestazione);
    std::getline(f, radice);
    const auto attributo = [&](const std::string& nome) {
        const auto inizio = radice.find(" " + nome + "=\"");
        if (inizio == std::string::npos) Fallisci("esportazione senza " + nome);
        const auto valore = inizio + nome.size() + 3;
        return radice.substr(valore, radice.find('"', valore) - valore);
    };
    return attributo("archivio") + ":" + attributo("a") + ":" + attributo("punto");
}

std::string TipoEsportazione(const fs::path& cartella) {
    std::ifstream f(cartella / "EventiContabili.xml");
    std::string intestazione, radice;
    std::getline(f, intestazione);
    std::getline(f, radice);
    return radice.find("tipo=\"modifiche\"") != std::string::npos ? "modifiche" : "completa";
}

// The rows changed and moved are spread over the whole store (a scattered order of the ids),
// disjoint.
CambioGrande PreparaCambio(const fs::path& base, long movimenti, long modificati, long spostati) {
    const fs::path dati = base / "dati-modifiche";
    pandexd::strumenti::Genera(OpzioniArchivio(dati, movimenti));
    pandexd::Magazzino m(dati);
    const fs::path area = base / "esportazioni-modifiche";
    CambioGrande c;
    c.iniziale = pandexd::db2con::Esporta(m, area, "504").cartella;
    const std::string posizione = Posizione(c.iniziale);
    constexpr const char* Sparsi =
        "SELECT id FROM movimenti_extra WHERE azienda = '504' ORDER BY (id * 2654435761) % 1000003, id";
    m.Scrivi([&](pandexd::Connessione& db) {
        db.Prepara(std::string("UPDATE movimenti_extra SET descrizione = descrizione || ' (rivista)' WHERE id IN (") +
                   Sparsi + " LIMIT ?1)")
            .LegaTutti(static_cast<std::int64_t>(modificati))
            .Esegui();
        db.Prepara(std::string("UPDATE movimenti_extra SET esercizio = CASE esercizio WHEN '025' THEN '026' ELSE "
                               "'025' END, data = CASE esercizio WHEN '025' THEN '2026' ELSE '2025' END || "
                               "substr(data, 5), numero = numero + 1000000 WHERE id IN (") +
                   Sparsi + " LIMIT ?1 OFFSET ?2)")
            .LegaTutti(static_cast<std::int64_t>(spostati), static_cast<std::int64_t>(modificati))
            .Esegui();
    });
    c.modifiche = pandexd::db2con::Esporta(m, area, "504", posizione).cartella;
    c.finale = pandexd::db2con::Esporta(m, area, "504").cartella;
    if (TipoEsportazione(c.modifiche) != "modifiche")
        Fallisci("l'host ha scritto un'esportazione completa invece delle modifiche da " + posizione);
    std::uintmax_t byteModifiche = 0, byteFinale = 0;
    for (const auto& t : Tabelle) {
        byteModifiche += fs::file_size(c.modifiche / (std::string(t.tabella) + ".xml"));
        byteFinale += fs::file_size(c.finale / (std::string(t.tabella) + ".xml"));
    }
    std::fprintf(stderr,
                 "bench_caricatore: %ld movimenti, %ld modificati e %ld spostati: modifiche %.0f MB, completa %.0f "
                 "MB\n",
                 movimenti, modificati, spostati, static_cast<double>(byteModifiche) / 1e6,
                 static_cast<double>(byteFinale) / 1e6);
    return c;
}

// Empty tables made by the loader itself (its CambiaRegistrazione creates them), so that the
// baselines fill exactly the loader's tables.
void CreaTabelle(const std::string& rigaComando) {
    CaricatoreDB2* c = caricatoredb2_crea();
    char* testo = nullptr;
    const int esito = caricatoredb2_cambia_registrazione(c, rigaComando.c_str(), "504", "X", "X", "1", &testo);
    const std::string t = testo ? testo : "";
    caricatoredb2_libera_testo(testo);
    caricatoredb2_distruggi(c);
    if (esito != 0) Fallisci("creazione delle tabelle: " + t);
}

struct Caricamento {
    double secondi = 0;
    long piccoKiB = 0;
};

Caricamento CaricaConIlCaricatore(const std::string& strumento, const std::string& rigaComando,
                                  const fs::path& cartella) {
    const Processo p = Esegui({strumento, cartella.string(), "--memoria"}, rigaComando + "\n");
    if (!Riuscito(p)) Fallisci("caricamento: " + p.uscita);
    return {p.secondi, p.piccoKiB};
}

// The target as the line states it: ">= <limite>" (or "<= <limite>" for a figure that must
// stay below), and by how much and why when missed.
std::string Obiettivo(double rapporto, double limite, const std::string& perche, bool massimo = false) {
    char testo[160];
    std::snprintf(testo, sizeof testo, "%s %.1f", massimo ? "<=" : ">=", limite);
    std::string o = testo;
    if (massimo ? rapporto > limite : rapporto < limite) {
        std::snprintf(testo, sizeof testo, "; MANCATO di %.0f%%: ", std::abs(rapporto / limite - 1) * 100);
        o += testo + perche;
    }
    return o;
}

std::string Variabile(const char* nome) {
    const char* v = std::getenv(nome);
    return v ? v : "";
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"bench_caricatore"};
    long movimenti = 1000000, piccolo = 100000;
    int giri = 3;
    long archivioModifiche = 170000, modificati = 42606, spostati = 18000;
    std::string cartellaScelta, strumentoPrima;
    app.add_option("--movimenti", movimenti);
    app.add_option("--archivio-modifiche", archivioModifiche);
    app.add_option("--modificati", modificati);
    app.add_option("--spostati", spostati);
    app.add_option("--piccolo", piccolo);
    app.add_option("--giri", giri);
    app.add_option("--cartella", cartellaScelta);
    app.add_option("--strumento-prima", strumentoPrima);
    CLI11_PARSE(app, argc, argv);

    fs::path base;
    if (cartellaScelta.empty()) {
        std::string modello = (fs::temp_directory_path() / "zefa-bench-caricatore-XXXXXX").string();
        if (!::mkdtemp(modello.data())) Fallisci("mkdtemp");
        base = modello;
    } else {
        base = cartellaScelta;
        fs::create_directories(base);
    }
    struct Pulizia {
        fs::path p;
        bool togli;
        ~Pulizia() {
            std::error_code ec;
            if (togli) fs::remove_all(p, ec);
        }
    } pulizia{base, cartellaScelta.empty()};

    // The data sources of this run.
    const std::string pgHost = Variabile("ZEFA_PG_HOST"), pgPorta = Variabile("ZEFA_PG_PORTA"),
                      pgUtente = Variabile("ZEFA_PG_UTENTE"), pgPassword = Variabile("ZEFA_PG_PASSWORD");
    const bool postgres = !pgHost.empty() && !pgPorta.empty();
    const std::string databasePg = "zefa_bench_" + std::to_string(::getpid());
    {
        std::ofstream(base / "odbcinst.ini") << "";
        std::ofstream f(base / "odbc.ini");
        f << "[bench_sqlite]\nDriver = /usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\nDatabase = "
          << (base / "replica.sqlite").string() << "\nTimeout = 30000\n";
        if (postgres)
            f << "\n[bench_pg]\nDriver = /usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so\nServername = " << pgHost
              << "\nPort = " << pgPorta << "\nDatabase = " << databasePg << "\nDebug = 0\nCommLog = 0\n";
    }
    ::setenv("ODBCINI", (base / "odbc.ini").c_str(), 1);
    ::setenv("ODBCSYSINI", base.c_str(), 1);
    const std::string rigaSqlite = "-DB2SOURCE bench_sqlite -DB2USER  -DB2PASS ";
    const std::string rigaPg = "-DB2SOURCE bench_pg -DB2USER " + pgUtente + " -DB2PASS " + pgPassword;
    const std::vector<std::pair<std::string, std::string>> ambientePsql = {{"PGPASSWORD", pgPassword}};
    auto psql = [&](const std::string& database, const std::string& script) {
        return Esegui(
            {"psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", pgHost, "-p", pgPorta, "-U", pgUtente, "-d", database},
            script, ambientePsql);
    };
    auto azzeraSqlite = [&] {
        std::error_code ec;
        fs::remove(base / "replica.sqlite", ec);
        fs::remove(base / "replica.sqlite-journal", ec);
    };
    auto azzeraPg = [&] {
        const Processo p =
            psql("postgres", "DROP DATABASE IF EXISTS " + databasePg + " WITH (FORCE);\nCREATE DATABASE " + databasePg +
                                 " ENCODING 'UTF8' TEMPLATE template0;\n");
        if (!Riuscito(p)) Fallisci("psql: creazione del database");
    };

    std::fprintf(stderr, "bench_caricatore: preparo le esportazioni (%ld e %ld movimenti)...\n", piccolo, movimenti);
    const Esportazione grande = Prepara(base, movimenti);
    const Esportazione piccola = Prepara(base, piccolo);

    // SQLite: the shell's CSV import into the same, empty tables, in one transaction, with
    // the loader's durability.
    auto importaSqlite = [&](const Esportazione& e) {
        azzeraSqlite();
        CreaTabelle(rigaSqlite);
        std::string script = ".mode csv\nPRAGMA synchronous = NORMAL;\nBEGIN;\n";
        for (const auto& t : Tabelle)
            script += ".import " + (e.csv / (std::string(t.tabella) + ".csv")).string() + " " + t.tabella + "\n";
        script += "COMMIT;\n";
        const Processo p = Esegui({"sqlite3", "-bail", (base / "replica.sqlite").string()}, script);
        if (!Riuscito(p)) Fallisci("sqlite3 .import: " + p.uscita);
        return p;
    };
    const bool conPrima = !strumentoPrima.empty();
    const Giri turni{0, giri, 1};
    Caricamento sqlite;
    {
        std::vector<std::function<double()>> misure = {[&] { return grande.righe / importaSqlite(grande).secondi; },
                                                       [&] {
                                                           azzeraSqlite();
                                                           sqlite = CaricaConIlCaricatore(CARICATOREDB2_CARICA,
                                                                                          rigaSqlite, grande.cartella);
                                                           return grande.righe / sqlite.secondi;
                                                       }};
        if (conPrima)
            misure.push_back([&] {
                azzeraSqlite();
                return grande.righe / CaricaConIlCaricatore(strumentoPrima, rigaSqlite, grande.cartella).secondi;
            });
        const auto m = MedianeAGiri(turni, misure);
        StampaCifra("carica_sqlite_righe_al_secondo", m[1], "righe/s",
                    "sqlite3 .import CSV, synchronous=NORMAL come il driver ODBC", m[0],
                    Obiettivo(m[1] / m[0], 0.8,
                              "il driver ODBC passa ogni valore come testo legato a un parametro e lo converte, "
                              "il parser XML legge ogni byte; la shell legge CSV"));
        if (conPrima)
            StampaCifra("carica_sqlite_righe_al_secondo_prima", m[2], "righe/s", "sqlite3 .import CSV", m[0],
                        Obiettivo(m[2] / m[0], 0.8, "lo strumento di prima"));
    }

    if (postgres) {
        auto copia = [&] {
            azzeraPg();
            CreaTabelle(rigaPg);
            std::string script = "BEGIN;\n";
            for (const auto& t : Tabelle)
                script += "\\copy " + std::string(t.tabella) + " FROM '" +
                          (grande.csv / (std::string(t.tabella) + ".csv")).string() + "' WITH (FORMAT csv)\n";
            script += "COMMIT;\n";
            const Processo p = psql(databasePg, script);
            if (!Riuscito(p)) Fallisci("psql \\copy: " + p.uscita);
            return grande.righe / p.secondi;
        };
        auto carica = [&](const std::string& strumento) {
            azzeraPg();
            return grande.righe / CaricaConIlCaricatore(strumento, rigaPg, grande.cartella).secondi;
        };
        std::vector<std::function<double()>> misure = {copia, [&] { return carica(CARICATOREDB2_CARICA); }};
        if (conPrima) misure.push_back([&] { return carica(strumentoPrima); });
        const auto m = MedianeAGiri(turni, misure);
        const std::string confronto =
            "psql \\copy CSV, stesso server con fsync=off, synchronous_commit=off e full_page_writes=off";
        StampaCifra("carica_postgres_righe_al_secondo", m[1], "righe/s", confronto, m[0],
                    Obiettivo(m[1] / m[0], 0.5,
                              "il server inserisce le righe una a una da un vettore per colonna (INSERT ... SELECT "
                              "unnest), dove COPY le scrive a blocchi; la sola lettura XML dura quasi quanto \\copy"));
        if (conPrima)
            StampaCifra("carica_postgres_righe_al_secondo_prima", m[2], "righe/s", confronto, m[0],
                        Obiettivo(m[2] / m[0], 0.5, "lo strumento di prima"));
    } else {
        std::printf("carica_postgres_righe_al_secondo: non misurato (nessun server: ZEFA_PG_HOST, ZEFA_PG_PORTA)\n");
    }

    // The large change set on each engine: each round loads the replica at its position
    // (untimed), then times one load over it.
    {
        const CambioGrande cambio = PreparaCambio(base, archivioModifiche, modificati, spostati);
        const auto misuraCambio = [&](const std::string& motore, const std::string& riga,
                                      const std::function<void()>& azzera) {
            const auto sullaPosizione = [&](const std::string& strumento, const fs::path& cartella,
                                            const std::string& atteso) {
                azzera();
                const Processo iniziale = Esegui({CARICATOREDB2_CARICA, cambio.iniziale.string()}, riga + "\n");
                if (!Riuscito(iniziale)) Fallisci("caricamento iniziale: " + iniziale.uscita);
                const Processo p = Esegui({strumento, cartella.string()}, riga + "\n");
                if (!Riuscito(p) || p.uscita.rfind(atteso, 0) != 0) Fallisci("caricamento: " + p.uscita);
                return p.secondi;
            };
            std::vector<std::function<double()>> misure = {
                [&] { return sullaPosizione(CARICATOREDB2_CARICA, cambio.finale, "Replica caricata"); },
                [&] { return sullaPosizione(CARICATOREDB2_CARICA, cambio.modifiche, "Modifiche caricate"); }};
            if (conPrima)
                misure.push_back(
                    [&] { return sullaPosizione(strumentoPrima, cambio.modifiche, "Modifiche caricate"); });
            const auto m = MedianeAGiri(turni, misure);
            const std::string nome = "replica.modifiche_grandi_" + motore;
            const std::string confronto = "esportazione completa dello stesso stato finale, sulla stessa replica";
            StampaCifra(
                nome, m[1], "s", confronto, m[0],
                Obiettivo(m[1] / m[0], 1.2,
                          "ogni chiave delle modifiche è cancellata, a lotti, prima che la sua riga sia scritta; "
                          "l'esportazione completa svuota le righe dell'azienda in un colpo solo",
                          true),
                2);
            if (conPrima)
                StampaCifra(nome + "_prima", m[2], "s", confronto, m[0],
                            Obiettivo(m[2] / m[0], 1.2, "lo strumento di prima", true), 2);
        };
        misuraCambio("sqlite", rigaSqlite, azzeraSqlite);
        if (postgres) {
            misuraCambio("postgres", rigaPg, azzeraPg);
        } else {
            std::printf(
                "replica.modifiche_grandi_postgres: non misurato (nessun server: ZEFA_PG_HOST, ZEFA_PG_PORTA)\n");
        }
    }
    if (postgres) psql("postgres", "DROP DATABASE IF EXISTS " + databasePg + " WITH (FORCE);\n");

    const Processo importazionePiccola = importaSqlite(piccola);
    azzeraSqlite();
    const Caricamento memoriaPiccola = CaricaConIlCaricatore(CARICATOREDB2_CARICA, rigaSqlite, piccola.cartella);
    StampaCifra(("picco_memoria_caricatore_" + std::to_string(piccolo)).c_str(), memoriaPiccola.piccoKiB / 1024.0,
                "MiB", "sqlite3 .import delle stesse righe", importazionePiccola.piccoKiB / 1024.0, "<= 64 MiB", 1);
    StampaCifra(("picco_memoria_caricatore_" + std::to_string(movimenti)).c_str(), sqlite.piccoKiB / 1024.0, "MiB",
                "caricatore con " + std::to_string(piccolo) + " movimenti", memoriaPiccola.piccoKiB / 1024.0,
                "<= 64 MiB, ratio ~1", 1);
    return 0;
}
