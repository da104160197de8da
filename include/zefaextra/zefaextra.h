/* ZefaExtra: the component a host accounting application loads to record extra treasury
 * movements. This header stands alone: C99 for the C ABI, C++17 or later for the class.
 *
 * One call opens the modal entry window and blocks until it closes. Its result is one text:
 *   "chiudi"  the window was closed (after an insert run, whatever it registered)
 *   "error"   the call failed; the user has seen why in a box, or standard error says it
 *   ""        a modification moved the movement to another registration (series, number
 *             or fiscal year): the account below gives the new one
 *   otherwise the host's answer to a modification.
 * What the call did (registrations, changes of registration, the replication's and the
 * database write test's outcomes) is in the account of the last call, read after it.
 *
 * Threads: the first thread that calls the component owns its windows; a call from another
 * thread returns "error" at once. A host application with its own Qt must run a QApplication
 * (widgets) on that thread; without one the component creates it. With no display, the call
 * returns "error" and says why on standard error.
 *
 * Environment: ZEFAEXTRA_CARICATORE names the database loader (default libcaricatoredb2.so.1
 * beside libzefaextra, then the system's library search); ZEFAEXTRA_DIAGNOSTICA ("1" or a
 * file) reports failed exchanges; ZEFAEXTRA_CONFIG names the replication's settings (default
 * ~/.config/zefaextra/zefaextra.conf); PANDEX_CONFIG names the host access configuration,
 * which otherwise is ~/.config/pandex/pandex.conf over /etc/pandex/pandex.conf (the user's
 * keys win). The replica's data source is an ODBC one (odbc.ini).
 *
 * C ABI, for host applications that link or dlopen libzefaextra.so.1: texts are UTF-8; the
 * result is owned by the caller and freed with zefaextra_libera_testo. */
#ifndef ZEFAEXTRA_ZEFAEXTRA_H
#define ZEFAEXTRA_ZEFAEXTRA_H

#include <stddef.h>

#if defined(__GNUC__)
#define ZEFAEXTRA_API __attribute__((visibility("default")))
#else
#define ZEFAEXTRA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zefaextra_reg zefaextra_reg;

ZEFAEXTRA_API zefaextra_reg* zefaextra_crea(void);
/* Runs one call with the parameter string; at worst "error", NULL only when out of memory. */
ZEFAEXTRA_API char* zefaextra_esegui(zefaextra_reg* reg, const char* parametri_utf8);
ZEFAEXTRA_API void zefaextra_libera_testo(char* testo);
ZEFAEXTRA_API void zefaextra_distruggi(zefaextra_reg* reg);

/* The account of the last zefaextra_esegui on this handle, empty before the first and at the
 * start of each call (a refused call too). Every text is UTF-8, owned by the handle and valid
 * until its next zefaextra_esegui or zefaextra_distruggi; never NULL. */
typedef enum zefaextra_esito {
    ZEFAEXTRA_NON_RICHIESTA = 0, /* the call had nothing for it to do */
    ZEFAEXTRA_RIUSCITA = 1,
    ZEFAEXTRA_FALLITA = 2 /* the reason is the text the user was shown */
} zefaextra_esito;

/* A movement's registration on the host, as the host gives it. */
typedef struct zefaextra_movimento {
    const char* serie;
    const char* numero;
    const char* esercizio;
} zefaextra_movimento;

/* The movements the call registered, in order. */
ZEFAEXTRA_API size_t zefaextra_registrazioni(const zefaextra_reg* reg);
/* Fills *movimento with registration `indice`; 0, or -1 (nothing written) past the end. */
ZEFAEXTRA_API int zefaextra_registrazione(const zefaextra_reg* reg, size_t indice, zefaextra_movimento* movimento);
/* The modifications that moved a movement to another registration, in order. */
ZEFAEXTRA_API size_t zefaextra_cambi_registrazione(const zefaextra_reg* reg);
/* Fills *prima and *dopo with change `indice`; 0, or -1 (nothing written) past the end. */
ZEFAEXTRA_API int zefaextra_cambio_registrazione(const zefaextra_reg* reg, size_t indice, zefaextra_movimento* prima,
                                                 zefaextra_movimento* dopo);
/* The replication's and the write test's outcomes; *motivo (when not NULL) gets the reason of
 * a failure, "" otherwise. A reason is one line, with no CR or LF: the lines of the box the
 * user was shown, joined by a space, an em dash (U+2014, UTF-8 E2 80 94) and a space, empty
 * lines left out. */
ZEFAEXTRA_API zefaextra_esito zefaextra_esito_replica(const zefaextra_reg* reg, const char** motivo);
ZEFAEXTRA_API zefaextra_esito zefaextra_esito_test_scrittura(const zefaextra_reg* reg, const char** motivo);

#ifdef __cplusplus
} /* extern "C" */

#include <string>
#include <vector>

namespace zefa {

/* The public entry class. It holds no state: the state of a call lives in the calling
 * thread's session, which outlives the call. */
class ZEFAEXTRA_API ZefaExtraReg {
public:
    struct Registrazione {
        std::string Serie;
        std::string Numero;
        std::string Esercizio;
    };
    struct CambioRegistrazione {
        Registrazione Prima;
        Registrazione Dopo;
    };
    enum class Esito { NonRichiesta, Riuscita, Fallita };
    struct EsitoConMotivo {
        Esito Stato = Esito::NonRichiesta;
        std::string Motivo;  // of a failure, as the user was shown it, its lines as the box had them
    };
    struct Resoconto {
        std::vector<Registrazione> Registrazioni;
        std::vector<CambioRegistrazione> CambiRegistrazione;
        EsitoConMotivo Replica;
        EsitoConMotivo TestScrittura;
    };

    ZefaExtraReg();
    ~ZefaExtraReg();
    std::string EseguiZefaExtra(std::string parametriDaZefa);
    /* The account of the last call on this thread (a copy), empty before the first. */
    Resoconto UltimaChiamata() const;
};

}  // namespace zefa

#endif /* __cplusplus */

#endif /* ZEFAEXTRA_ZEFAEXTRA_H */
