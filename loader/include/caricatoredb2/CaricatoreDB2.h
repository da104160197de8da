/* The database loader: replicates the five export files of the host into a relational
 * database through ODBC, and removes a registration that the host moved elsewhere.
 * A C interface, so that the library can be loaded at run time with dlopen; every text is
 * UTF-8. No C++ exception ever leaves these functions. */
#ifndef CARICATOREDB2_CARICATOREDB2_H
#define CARICATOREDB2_CARICATOREDB2_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define CARICATOREDB2_API __attribute__((visibility("default")))
#else
#define CARICATOREDB2_API
#endif

typedef struct CaricatoreDB2 CaricatoreDB2;

/* What the functions below return: 0 on success, otherwise why they failed, so that a caller
 * can act without reading the Italian text. A loader older than version 2 of this interface
 * returns 1 for every failure. */
#define CARICATOREDB2_RIUSCITO 0
/* Any other failure: the files, the database, the connection. */
#define CARICATOREDB2_FALLITO 1
/* The replica does not stand where the changes export starts, or after the changes it would
 * not hold the rows the host's store holds: nothing was loaded; a complete export puts it
 * right. */
#define CARICATOREDB2_NON_ALLINEATA 2
/* The export is older than what the replica holds already: nothing was loaded. */
#define CARICATOREDB2_PIU_VECCHIA 3
/* The caller's cancellation stopped the load: nothing was loaded. */
#define CARICATOREDB2_ANNULLATO 4
/* The database stayed locked by another writer: nothing was loaded; try again later. */
#define CARICATOREDB2_OCCUPATO 5

/* The version of this interface the library implements: 2 since the return codes above, the
 * history point of a position, the check of every load against the store's figures and the
 * functions caricatoredb2_ultima_completa, caricatoredb2_dimentica_posizione and
 * caricatoredb2_verifica. A library without this function is of version 1. */
CARICATOREDB2_API int caricatoredb2_versione_interfaccia(void);

/* NULL only when out of memory. */
CARICATOREDB2_API CaricatoreDB2* caricatoredb2_crea(void);
CARICATOREDB2_API void caricatoredb2_distruggi(CaricatoreDB2* caricatore);

/* Progress: the table being loaded (UTF-8) and the rows loaded into it so far. The function
 * may be NULL (no progress). It is called on the caller's thread, during the load. */
CARICATOREDB2_API void caricatoredb2_imposta_avanzamento(CaricatoreDB2* caricatore,
                                                         void (*avanzamento)(void* contesto, const char* tabella,
                                                                             long long righe),
                                                         void* contesto);

/* The company the export must be of: from now on a load refuses files whose "azienda" is
 * another company, before the database is touched ("Esportazione dell'azienda 999, attesa
 * 504: replica non aggiornata"). NULL or "" means any company (the command-line tool).
 * The text is copied. Returns 0, or non-zero when caricatore is NULL or memory ran out (the
 * setting is then unchanged). */
CARICATOREDB2_API int caricatoredb2_imposta_azienda(CaricatoreDB2* caricatore, const char* azienda);

/* Cancellation: during caricatoredb2_carica_file_xml the loader calls annullato(contesto)
 * often: at the start, every few tens of milliseconds while it reads the files, between
 * batches of rows, while it waits for the lock of another load on PostgreSQL, and right
 * before the commit; always on the thread that called caricatoredb2_carica_file_xml. When
 * it returns non-zero the load stops, rolls back (the database stays exactly as it was) and
 * fails with the text "Caricamento annullato". The function must be cheap and must not
 * block; when another thread decides the cancellation, the function reads that decision
 * safely (an atomic flag, say): that is the caller's side. NULL: no cancellation. It is not
 * called while the database runs one statement (the SQLite driver's own wait for a lock,
 * as long as its data source's Timeout, is one). */
CARICATOREDB2_API void caricatoredb2_imposta_annullamento(CaricatoreDB2* caricatore, int (*annullato)(void* contesto),
                                                          void* contesto);

/* rigaComando: "-DB2SOURCE x -DB2USER y -DB2PASS z". Returns CARICATOREDB2_RIUSCITO on
 * success, one of the other codes above on failure; *testo (when testo is not NULL) receives a text allocated with
 * malloc, to be freed with caricatoredb2_libera_testo: the summary on success, the Italian description of the failure
 * otherwise. No text ever holds the password. *testo is NULL only when out of memory. caricatoredb2_carica_file_xml
 * refuses, leaving the database as it was, an export older than the last one it loaded for the same company
 * (CARICATOREDB2_PIU_VECCHIA): by sequence when both come from the same store, by "istante" only when nothing else can
 * tell; a complete export that the host made for the position the replica still stands at (attribute "origine")
 * replaces the company's rows whatever its sequence. A changes export that does not continue the replica is refused
 * with CARICATOREDB2_NON_ALLINEATA. */
CARICATOREDB2_API int caricatoredb2_carica_file_xml(CaricatoreDB2* caricatore, const char* rigaComando,
                                                    const char* cartella, char** testo);
CARICATOREDB2_API int caricatoredb2_cambia_registrazione(CaricatoreDB2* caricatore, const char* rigaComando,
                                                         const char* azienda, const char* serie, const char* esercizio,
                                                         const char* numero, char** testo);

/* Where the replica stands for a company: 0 and *testo = "<archivio>:<sequenza>:<punto>"
 * (the store the last export loaded for it came from, the sequence it brought the replica to
 * and the point of the store's history that export named; ":<punto>" is left out for an
 * export that named none), or "" when the replica holds nothing for that company, rows of a
 * loader that kept no position, or a position forgotten on purpose; non-zero and the reason
 * on failure. It only reads: the replica is not changed. *testo is to be freed with
 * caricatoredb2_libera_testo. */
CARICATOREDB2_API int caricatoredb2_posizione_replica(CaricatoreDB2* caricatore, const char* rigaComando,
                                                      const char* azienda, char** testo);

/* When the last complete export was loaded for a company, by this machine's clock:
 * 0 and *testo = "yyyy-mm-ddThh:mm:ssZ" (UTC), or "" when none was loaded by a loader that
 * keeps it; non-zero and the reason on failure. Reads only. */
CARICATOREDB2_API int caricatoredb2_ultima_completa(CaricatoreDB2* caricatore, const char* rigaComando,
                                                    const char* azienda, char** testo);

/* Forgets where the replica stands for a company (its rows stay): the next replication asks
 * the host for a complete export, and the loader takes it whatever its sequence. 0 and the
 * summary in *testo, or non-zero and the reason. */
CARICATOREDB2_API int caricatoredb2_dimentica_posizione(CaricatoreDB2* caricatore, const char* rigaComando,
                                                        const char* azienda, char** testo);

/* Counts the company's rows in the replica's tables and compares them with those the last load
 * left: 0 and the summary when they agree; CARICATOREDB2_NON_ALLINEATA and what differs when
 * another program changed the replica since (the position is then forgotten, so the next
 * replication loads a complete export); another code on failure. */
CARICATOREDB2_API int caricatoredb2_verifica(CaricatoreDB2* caricatore, const char* rigaComando, const char* azienda,
                                             char** testo);

CARICATOREDB2_API void caricatoredb2_libera_testo(char* testo);

#ifdef __cplusplus
}
#endif

#endif
