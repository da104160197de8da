/* ZefaExtra: the component a host accounting application loads to record extra treasury
 * movements. One call opens the modal entry window and returns one result text:
 * "chiudi", "error", or the host's answer to a modification.
 *
 * C ABI, for host applications that dlopen libzefaextra.so: texts are UTF-8, the result is
 * owned by the caller and freed with zefaextra_libera_testo. All calls that show windows must
 * come from one thread: the first thread that calls the component owns its windows. */
#ifndef ZEFAEXTRA_ZEFAEXTRA_H
#define ZEFAEXTRA_ZEFAEXTRA_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zefaextra_reg zefaextra_reg;

zefaextra_reg* zefaextra_crea(void);
/* Runs one call with the parameter string; at worst "error", NULL only when out of memory. */
char* zefaextra_esegui(zefaextra_reg* reg, const char* parametri_utf8);
void zefaextra_libera_testo(char* testo);
void zefaextra_distruggi(zefaextra_reg* reg);

#ifdef __cplusplus
} /* extern "C" */

#include <string>

#include <pandex/XMLParser.h>

namespace zefa {

/* The public entry class. It holds no state: the state of a call lives in the calling
 * thread's session, which outlives the call. */
class ZefaExtraReg {
public:
    ZefaExtraReg();
    ~ZefaExtraReg();
    std::string EseguiZefaExtra(std::string parametriDaZefa);
};

/* The replication reply: the host folder that holds the export files. */
class XMLDB2CON : public pandex::XMLParser {
public:
    std::string MsgDirectory;
    void Parse(const pandex::Nodo& nodo) override;
};

}  // namespace zefa

#endif /* __cplusplus */

#endif /* ZEFAEXTRA_ZEFAEXTRA_H */
