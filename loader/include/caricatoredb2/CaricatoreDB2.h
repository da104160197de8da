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

/* NULL only when out of memory. */
CARICATOREDB2_API CaricatoreDB2* caricatoredb2_crea(void);
CARICATOREDB2_API void caricatoredb2_distruggi(CaricatoreDB2* caricatore);

/* Progress: the table being loaded (UTF-8) and the rows loaded into it so far. The function
 * may be NULL (no progress). It is called on the caller's thread, during the load. */
CARICATOREDB2_API void caricatoredb2_imposta_avanzamento(CaricatoreDB2* caricatore,
                                                         void (*avanzamento)(void* contesto, const char* tabella,
                                                                             long long righe),
                                                         void* contesto);

/* rigaComando: "-DB2SOURCE x -DB2USER y -DB2PASS z". Returns 0 on success, non-zero on
 * failure; *testo (when testo is not NULL) receives a text allocated with malloc, to be freed
 * with caricatoredb2_libera_testo: the summary on success, the Italian description of the
 * failure otherwise. No text ever holds the password. *testo is NULL only when out of memory. */
CARICATOREDB2_API int caricatoredb2_carica_file_xml(CaricatoreDB2* caricatore, const char* rigaComando,
                                                    const char* cartella, char** testo);
CARICATOREDB2_API int caricatoredb2_cambia_registrazione(CaricatoreDB2* caricatore, const char* rigaComando,
                                                         const char* azienda, const char* serie, const char* esercizio,
                                                         const char* numero, char** testo);

CARICATOREDB2_API void caricatoredb2_libera_testo(char* testo);

#ifdef __cplusplus
}
#endif

#endif
