// The export's manifest: exactly one line "<sha256> <bytes> <name>" for each export file,
// written by the host last. It is fetched first and read strictly: each download is held to
// the size it states and hashed on the way, so a file that differs in size or content never
// reaches the loader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zefa {

inline constexpr const char* NomeManifesto = "Manifesto.txt";
// Five lines of at most a 64-digit digest, a size and a file name: anything larger is not a
// manifest, and is never read whole.
inline constexpr std::size_t DimensioneMassimaManifesto = 4096;

struct VoceManifesto {
    std::string impronta;  // lower-case hex SHA-256
    std::uint64_t byte = 0;
};

// What the manifest says of each file, by name.
using Manifesto = std::map<std::string, VoceManifesto>;

// Reads a manifest that must name each of `nomi` once and nothing else; on a manifest of any
// other form, returns false and says why in `errore` (Italian).
bool LeggiManifesto(const std::string& testo, const std::vector<std::string>& nomi, Manifesto& manifesto,
                    std::string& errore);

}  // namespace zefa
