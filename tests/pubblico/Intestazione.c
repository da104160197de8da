/* The public header as a C99 host application uses it, with only the component's include
 * folder on the path. */
#include <zefaextra/zefaextra.h>

int main(void) {
    zefaextra_reg* reg = zefaextra_crea();
    char* risultato = zefaextra_esegui(reg, "-D");
    zefaextra_movimento movimento;
    const char* motivo = 0;
    size_t n = zefaextra_registrazioni(reg);
    int esito = zefaextra_registrazione(reg, 0, &movimento);
    zefaextra_esito replica = zefaextra_esito_replica(reg, &motivo);
    zefaextra_libera_testo(risultato);
    zefaextra_distruggi(reg);
    return (int)n + esito + (int)replica;
}
