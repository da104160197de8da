// zefaextra: a minimal host application. It passes one parameter string to the component and
// prints the result. With "-" the string is read from standard input, so that a database
// password need not show in the process list.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include <zefaextra/zefaextra.h>

namespace {

constexpr const char* Aiuto = R"(uso: zefaextra "PARAMETRI"
     zefaextra - < file-parametri     (la stringa da standard input: la password non compare
                                       nell'elenco dei processi)
     zefaextra --help | --versione

Apre la finestra del movimento extra e stampa il risultato: "chiudi", "error" o la risposta
dell'host a una modifica. Stato di uscita 1 quando il risultato è "error", 2 per un uso errato.
Quando la replica della chiamata non è riuscita o è stata annullata, ne scrive il motivo in
una riga su standard error; il risultato resta quello della finestra.

Parametri (separati da un solo spazio; le opzioni valgono in maiuscolo e minuscolo):
  -D X                    codice azienda
  -H X                    host: nome, indirizzo, indirizzo:porta o [ipv6]:porta
  /I  /M                  inserimento di un movimento, o modifica di quello di -S -N -E
  -S X  -N X  -E X        serie, numero, esercizio del movimento da modificare
  -DB2SOURCE X  -DB2USER X  -DB2PASS X  -DB2SCHEMA X
                          connessione al database della replica
  -T TEST                 prova di scrittura sul database prima della finestra

Esempio: zefaextra "-D 504 -H 127.0.0.1:8642 /I -DB2SOURCE zefa_replica -DB2USER zefa -DB2PASS x"
)";

int Uso() {
    std::fputs("uso: zefaextra \"PARAMETRI\"   oppure   zefaextra - < file-parametri   (zefaextra --help)\n", stderr);
    return 2;
}

// A platform without a screen shows boxes nobody can answer: the tool would wait for ever.
bool SenzaSchermo() {
    const char* piattaforma = std::getenv("QT_QPA_PLATFORM");
    if (piattaforma == nullptr) return false;
    const std::string nome(piattaforma);
    const bool senza = nome.rfind("offscreen", 0) == 0 || nome.rfind("minimal", 0) == 0;
    const char* consentito = std::getenv("ZEFAEXTRA_SENZA_SCHERMO");
    return senza && !(consentito != nullptr && std::strcmp(consentito, "1") == 0);
}

// The window's result says nothing of the replication (closing gives "chiudi" whatever it did),
// and its box may have gone unread: whoever runs the tool from a terminal or a script learns
// here that the replica did not follow, and why.
void DiciReplicaFallita(const zefaextra_reg* reg) {
    const char* motivo = nullptr;
    if (zefaextra_esito_replica(reg, &motivo) == ZEFAEXTRA_FALLITA)
        std::fprintf(stderr, "zefaextra: replica non riuscita: %s\n", motivo);
}

std::string LeggiIngresso() {
    std::string testo((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    // The line end a shell or a file adds is not part of the string.
    if (!testo.empty() && testo.back() == '\n') testo.pop_back();
    if (!testo.empty() && testo.back() == '\r') testo.pop_back();
    return testo;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return Uso();
    if (std::strcmp(argv[1], "--help") == 0) {
        std::fputs(Aiuto, stdout);
        return 0;
    }
    if (std::strcmp(argv[1], "--versione") == 0) {
        std::printf("zefaextra %s\n", ZEFAEXTRA_VERSIONE);
        return 0;
    }
    // The parameter string never starts with "--": such an argument is a mistyped option.
    if (std::strncmp(argv[1], "--", 2) == 0) {
        std::fprintf(stderr, "zefaextra: opzione sconosciuta %s\n", argv[1]);
        return Uso();
    }
    if (SenzaSchermo()) {
        std::fputs(
            "zefaextra: la piattaforma grafica (QT_QPA_PLATFORM) non ha uno schermo: nessuno potrebbe "
            "rispondere alle finestre. Usare un display (per esempio Xvfb) o togliere QT_QPA_PLATFORM.\n",
            stderr);
        return 1;
    }
    const std::string parametri = std::strcmp(argv[1], "-") == 0 ? LeggiIngresso() : argv[1];

    // A person at a terminal wants to know why an exchange failed.
    ::setenv("ZEFAEXTRA_DIAGNOSTICA", "1", 0);
    zefaextra_reg* reg = zefaextra_crea();
    if (reg == nullptr) return 1;
    char* risultato = zefaextra_esegui(reg, parametri.c_str());
    const std::string testo = risultato != nullptr ? risultato : "error";
    zefaextra_libera_testo(risultato);
    DiciReplicaFallita(reg);
    zefaextra_distruggi(reg);

    std::cout << testo << std::endl;
    return testo == "error" ? 1 : 0;
}
