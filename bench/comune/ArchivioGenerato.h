// The host store the loader and the replication benchmarks export: made afresh by the
// generator with 10,000 accounts and the movements asked for.
#pragma once

#include <filesystem>

#include "strumenti/Generatore.h"

namespace zefa::bench {

inline pandexd::strumenti::OpzioniGeneratore OpzioniArchivio(const std::filesystem::path& dati, long movimenti) {
    pandexd::strumenti::OpzioniGeneratore o;
    o.cartellaDati = dati;
    o.conti = 10000;
    o.movimenti = movimenti;
    o.sovrascrivi = true;
    return o;
}

}  // namespace zefa::bench
