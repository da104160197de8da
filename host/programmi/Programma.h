// How a host program is plugged into pandexd.
//
// A program is a function registered under its name (1 to 16 characters A-Z, 0-9). The
// server calls it for POST /pandex/v1/programmi/{NomeProg} with the request's parameter
// array, exactly as received (element 0 the company, element 1 the message type, ..., last
// element empty; every element valid UTF-8), and a context giving the store and the
// configuration. It runs on one of the server's threads, concurrently with other calls:
// it keeps no state of its own outside the store.
//
// What it returns:
//   - an answer, refusals included: status 200, an XML document (RispostaProgramma::Xml);
//     a refusal is an ordinary answer carrying the refusal keywords;
//   - a malformed array (wrong length, last element not empty, an unknown message type):
//     status 400, text/plain reason (RispostaProgramma::Malformata).
// An exception (ErroreMagazzino or any other) becomes 500 text/plain, logged by the server;
// an ErroreMagazzino with SQLITE_BUSY or SQLITE_LOCKED becomes 503. Nothing of a failed write
// stays in the store, because Magazzino::Scrivi rolls its transaction back.
//
// The `esito` of the answer is one short word for the server's log line ("OK", "ERRORE",
// "ESCLUSO", "NOSERIEPARAME", ...). It is never a parameter value.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pandexd {

class Magazzino;
struct Configurazione;

struct ContestoProgramma {
    Magazzino& magazzino;
    const Configurazione& configurazione;
    // The request's optional "posizione" member, as received (empty when absent): where the
    // client's replica stands, read by DB2CON only.
    std::string_view posizione = {};
};

struct RispostaProgramma {
    int stato = 200;
    std::string corpo;
    std::string tipoContenuto = "application/xml; charset=utf-8";
    std::string esito;

    static RispostaProgramma Xml(std::string corpo, std::string esito);
    static RispostaProgramma Malformata(std::string motivo);  // 400, text/plain
};

using Parametri = std::vector<std::string>;
using Programma = std::function<RispostaProgramma(const Parametri& parametri, ContestoProgramma& contesto)>;
// Whether a call with these parameters is short: it writes nothing, reads a few rows of the
// store in one Leggi() at most, touches no file and waits on nothing else. The server may
// then run it on the network thread that read the request, which serves other connections
// meanwhile: a call that could take long must answer false.
using Breve = std::function<bool(const Parametri& parametri)>;

class RegistroProgrammi {
public:
    // Throws std::invalid_argument when the name is not 1-16 of A-Z0-9 or already taken.
    // Without `breve`, no call of the program is short.
    void Registra(std::string nome, Programma programma, Breve breve = {});
    // Nullptr when no program has that name.
    const Programma* Trova(std::string_view nome) const;
    // False as well for a program without that name.
    bool ChiamataBreve(std::string_view nome, const Parametri& parametri) const;

private:
    struct Voce {
        Programma programma;
        Breve breve;
    };
    std::map<std::string, Voce, std::less<>> programmi_;
};

// True for 1 to 16 characters of A-Z, 0-9.
bool NomeProgrammaValido(std::string_view nome);

// For a handler with a fixed array: N + 1 elements, the last one empty. Returns the 400
// answer to give when the array does not fit, an empty optional when it does.
// `tipo` is the message type, used only in the reason text.
std::optional<RispostaProgramma> VerificaLunghezza(const Parametri& parametri, std::size_t elementi,
                                                   std::string_view tipo);

// The host's own programs: VB0002 and DB2CON.
void RegistraProgrammiPredefiniti(RegistroProgrammi& registro);

// Defined in programmi/vb0002/.
void RegistraVB0002(RegistroProgrammi& registro);
// Defined in db2con/.
void RegistraDB2CON(RegistroProgrammi& registro);

}  // namespace pandexd
