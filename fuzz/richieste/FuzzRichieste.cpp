// Any bytes as the body of a program request: a body that is the object {"parametri": [texts]}
// (at most 64 of them, as the host takes it), optionally with "posizione" (a text; any other
// value is taken as absent), becomes the parameter array and the position, and both of the
// host's programs run it on the demo store. Their answers are checked as the client takes them.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "comune/HostFuzz.h"

namespace {

constexpr std::size_t MassimoElementi = 64;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zefa::fuzz::PreparaHost();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione) {
    const nlohmann::json corpo = nlohmann::json::parse(dati, dati + dimensione, nullptr, false);
    if (corpo.is_discarded() || !corpo.is_object() || !corpo.contains("parametri")) return -1;
    const bool conPosizione = corpo.contains("posizione");
    if (corpo.size() != (conPosizione ? 2u : 1u)) return -1;
    std::string posizione;
    if (conPosizione) {
        const nlohmann::json& p = corpo["posizione"];
        if (p.is_array() || p.is_object()) return -1;
        if (p.is_string() && p.get_ref<const std::string&>().size() <= 64) posizione = p.get<std::string>();
    }
    const nlohmann::json& elementi = corpo["parametri"];
    if (!elementi.is_array() || elementi.size() > MassimoElementi) return -1;
    pandexd::Parametri parametri;
    for (const nlohmann::json& e : elementi) {
        if (!e.is_string()) return -1;
        parametri.push_back(e.get<std::string>());
    }
    zefa::fuzz::NuovoInput();
    zefa::fuzz::EseguiProgramma("VB0002", parametri);
    zefa::fuzz::EseguiProgramma("DB2CON", parametri, posizione);
    return 0;
}
