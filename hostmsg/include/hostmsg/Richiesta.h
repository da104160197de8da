// The request pattern every host request follows, written once.
//
// A request is built as [CodiceAzienda, message type, values..., ""]; a fresh reply object
// replaces the reply reference before the exchange; a failed exchange raises nothing and
// leaves that fresh object empty, so the caller judges the outcome from empty fields alone.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <pandex/Comunicazione.h>
#include <pandex/XMLParser.h>

#include <common/Sessione.h>

namespace zefa {

inline constexpr const char* ProgrammaMovimenti = "VB0002";
inline constexpr const char* ProgrammaReplica = "DB2CON";

// Element 0 the company, element 1 the message type, then the values, then one empty element.
std::vector<std::string> ParametriRichiesta(const std::string& tipoMessaggio, const std::vector<std::string>& valori);

// A step of building a request that may fail (a date that cannot be encoded): its element
// stays empty and the request is still sent.
template <class F>
std::string Passo(F&& f) {
    try {
        return f();
    } catch (...) {
        return {};
    }
}

// testo, and on a second line why the last exchange of this thread failed, when it failed in
// the transport (host unreachable, timeout, refused token...); testo alone otherwise.
std::string ConMotivo(const std::string& testo);

// Why the last exchange of this thread failed; "" when it did not.
std::string MotivoUltimoScambio();

namespace dettaglio {
// Sends through the thread's Comunicazione; false when the exchange failed in any way.
bool Scambia(const std::string& nomeProg, const std::vector<std::string>& parametri, pandex::XMLParser& risposta);
// The same with the host named, for a thread that has no session of its own; opzioni adds
// members to the body beside the parameters.
bool ScambiaCon(const std::string& hostIP, const std::string& nomeProg, const std::vector<std::string>& parametri,
                pandex::XMLParser& risposta, const pandex::OpzioniRichiesta& opzioni = {});
}  // namespace dettaglio

// Steps 4 to 6 of the pattern: fresh reply, exchange, reply back in its reference. The
// caller keeps the returned pointer, so a later request replacing the reference (from a
// modal loop) cannot pull the reply from under it.
template <class R>
std::shared_ptr<R> InviaRichiesta(std::shared_ptr<R>& riferimento, const std::string& nomeProg,
                                  const std::vector<std::string>& parametri) {
    riferimento = std::make_shared<R>();
    if (!dettaglio::Scambia(nomeProg, parametri, *riferimento)) {
        // Never half-filled: whatever a failing parse touched is thrown away.
        riferimento = std::make_shared<R>();
    }
    return riferimento;
}

}  // namespace zefa
