/* A host application in C: one call of the component with the parameter string given as the
 * first argument, then the result and the account of the call. Built through pkg-config
 * (Makefile beside it). */
#include <stdio.h>
#include <zefaextra/zefaextra.h>

static const char* NomeEsito(zefaextra_esito esito) {
    switch (esito) {
        case ZEFAEXTRA_RIUSCITA: return "riuscita";
        case ZEFAEXTRA_FALLITA: return "fallita";
        default: return "non richiesta";
    }
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fputs("uso: esempio-c \"PARAMETRI\"\n", stderr);
        return 2;
    }
    zefaextra_reg* reg = zefaextra_crea();
    if (reg == NULL) return 1;
    char* risultato = zefaextra_esegui(reg, argv[1]);
    if (risultato == NULL) {
        zefaextra_distruggi(reg);
        return 1;
    }
    printf("risultato: %s\n", risultato);
    zefaextra_libera_testo(risultato);

    size_t registrazioni = zefaextra_registrazioni(reg);
    printf("registrazioni: %zu\n", registrazioni);
    for (size_t i = 0; i < registrazioni; ++i) {
        zefaextra_movimento m;
        if (zefaextra_registrazione(reg, i, &m) == 0) printf("  %s %s %s\n", m.serie, m.numero, m.esercizio);
    }
    const char* motivo = NULL;
    zefaextra_esito replica = zefaextra_esito_replica(reg, &motivo);
    printf("replica: %s%s%s\n", NomeEsito(replica), *motivo != '\0' ? ": " : "", motivo);
    zefaextra_distruggi(reg);
    return 0;
}
