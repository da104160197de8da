// caricatoredb2-carica CARTELLA [--pausa-dopo TABELLA] [--memoria]
// caricatoredb2-carica --posizione AZIENDA
// caricatoredb2-carica --ricarica AZIENDA
// caricatoredb2-carica --verifica AZIENDA
//
// Loads the export in CARTELLA into the database named by the loader command line, which is
// read from the first line of standard input ("-DB2SOURCE x -DB2USER y -DB2PASS z"): a
// password never appears among a process's arguments. Prints the summary (exit 0) or the
// error (exit 1). Progress goes to standard error, one "tabella righe" line per batch.
//
// --pausa-dopo TABELLA: once the first batch of TABELLA is in the database (transaction
// still open), prints "PAUSA" on standard error and waits for standard input to close;
// this is how the interruption tests stop a load in a known place.
// --posizione AZIENDA: prints where the replica stands for that company ("<archivio>:<sequenza>",
// an empty line when it holds nothing for it) instead of loading anything.
// --ricarica AZIENDA: forgets where the replica stands for that company (its rows stay), so
// that the next replication loads a complete export.
// --verifica AZIENDA: counts the company's rows in the replica and compares them with those the
// last load left; when they differ (another program changed the replica) forgets the position,
// as --ricarica does, and exits 1.
// --memoria: prints the process's peak resident memory (VmHWM, KiB) on standard output at
// the end.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include <util/PiccoMemoria.h>

#include "caricatoredb2/CaricatoreDB2.h"

namespace {

struct Stato {
    std::string pausaDopo;
    bool inPausa = false;
};

void Avanzamento(void* contesto, const char* tabella, long long righe) {
    auto* s = static_cast<Stato*>(contesto);
    std::fprintf(stderr, "%s %lld\n", tabella, righe);
    if (!s->inPausa && righe > 0 && s->pausaDopo == tabella) {
        s->inPausa = true;
        std::fprintf(stderr, "PAUSA\n");
        std::fflush(stderr);
        std::string resto;
        while (std::getline(std::cin, resto)) {
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Stato stato;
    std::string cartella;
    std::optional<std::string> posizione;
    std::optional<std::string> ricarica;
    std::optional<std::string> verifica;
    bool memoria = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pausa-dopo") == 0 && i + 1 < argc)
            stato.pausaDopo = argv[++i];
        else if (std::strcmp(argv[i], "--posizione") == 0 && i + 1 < argc)
            posizione = argv[++i];
        else if (std::strcmp(argv[i], "--ricarica") == 0 && i + 1 < argc)
            ricarica = argv[++i];
        else if (std::strcmp(argv[i], "--verifica") == 0 && i + 1 < argc)
            verifica = argv[++i];
        else if (std::strcmp(argv[i], "--memoria") == 0)
            memoria = true;
        else
            cartella = argv[i];
    }
    if (!cartella.empty() + posizione.has_value() + ricarica.has_value() + verifica.has_value() != 1) {
        std::fprintf(stderr,
                     "uso: caricatoredb2-carica CARTELLA [--pausa-dopo TABELLA] [--memoria] < riga-comando\n"
                     "     caricatoredb2-carica --posizione AZIENDA < riga-comando\n"
                     "     caricatoredb2-carica --ricarica AZIENDA < riga-comando\n"
                     "     caricatoredb2-carica --verifica AZIENDA < riga-comando\n");
        return 2;
    }
    std::string rigaComando;
    std::getline(std::cin, rigaComando);
    CaricatoreDB2* c = caricatoredb2_crea();
    if (!c) return 1;
    if (posizione || ricarica) {
        char* testo = nullptr;
        const int esito = posizione
                              ? caricatoredb2_posizione_replica(c, rigaComando.c_str(), posizione->c_str(), &testo)
                              : caricatoredb2_dimentica_posizione(c, rigaComando.c_str(), ricarica->c_str(), &testo);
        caricatoredb2_distruggi(c);
        std::printf("%s\n", testo ? testo : "memoria esaurita");
        caricatoredb2_libera_testo(testo);
        return esito == 0 ? 0 : 1;
    }
    caricatoredb2_imposta_avanzamento(c, &Avanzamento, &stato);
    char* testo = nullptr;
    const int esito = caricatoredb2_carica_file_xml(c, rigaComando.c_str(), cartella.c_str(), &testo);
    caricatoredb2_distruggi(c);
    std::printf("%s\n", testo ? testo : "memoria esaurita");
    caricatoredb2_libera_testo(testo);
    if (memoria) std::fputs(zefa::memoria::RigaPicco(zefa::memoria::PiccoKiB()).c_str(), stdout);
    return esito == 0 ? 0 : 1;
}
