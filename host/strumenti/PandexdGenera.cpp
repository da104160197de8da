// pandexd-genera: creates a large store for benchmarks.
//
//   pandexd-genera (--dati DIR | --archivio postgresql://... [--file-password-archivio F])
//                  [--conti N] [--movimenti M] [--seme S] [--azienda CODICE] [--sovrascrivi]
//
// The store is then served as usual: pandexd --dati DIR (or --archivio ...).
#include <CLI/CLI.hpp>

#include "AiutoItaliano.h"

#include <cstdio>
#include <exception>

#include "Configurazione.h"
#include "strumenti/Generatore.h"

int main(int argc, char** argv) {
    pandexd::strumenti::OpzioniGeneratore o;
    CLI::App app{"Crea un archivio di pandexd con molti conti e movimenti, per le prove di carico", "pandexd-genera"};
    pandexd::AiutoInItaliano(app);
    std::string dati, filePassword;
    app.add_option("--dati", dati, "Cartella dei dati (riceve pandexd.sqlite)");
    app.add_option("--archivio", o.archivio,
                   "Archivio PostgreSQL (postgresql://host/database, senza password); predefinito pandexd.sqlite")
        ->type_name("URI");
    app.add_option("--file-password-archivio", filePassword,
                   "File con la password dell'archivio PostgreSQL (solo il proprietario può leggerlo)")
        ->type_name("FILE");
    app.add_option("--conti", o.conti, "Numero di conti")
        ->type_name("INTERO")
        ->check(pandexd::Intervallo(20, 999990))
        ->capture_default_str();
    app.add_option("--movimenti", o.movimenti, "Numero di movimenti extra")
        ->type_name("INTERO")
        ->check(pandexd::Intervallo(0, 100'000'000))
        ->capture_default_str();
    app.add_option("--seme", o.seme, "Seme del generatore casuale")->capture_default_str();
    app.add_option("--azienda", o.azienda, "Codice dell'azienda")->capture_default_str();
    app.add_flag("--sovrascrivi", o.sovrascrivi, "Sostituisce un archivio già presente");
    CLI11_PARSE(app, argc, argv);
    if (dati.empty() && o.archivio.empty()) {
        std::fprintf(stderr, "pandexd-genera: serve --dati CARTELLA o --archivio postgresql://...\n");
        return 2;
    }
    o.cartellaDati = dati;
    try {
        // The same checks as the host's: no password in the URI, a password file only its
        // owner reads.
        pandexd::Configurazione c;
        c.archivio = o.archivio;
        c.filePasswordArchivio = filePassword;
        c.Verifica();
        o.passwordArchivio = c.LeggiPasswordArchivio();
        const auto esito = pandexd::strumenti::Genera(o);
        std::fprintf(stderr, "pandexd-genera: %lld conti e %lld movimenti in %.1f s\n",
                     static_cast<long long>(esito.conti), static_cast<long long>(esito.movimenti), esito.secondi);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pandexd-genera: %s\n", e.what());
        return 1;
    }
}
