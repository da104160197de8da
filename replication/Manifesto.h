// The export's manifest: one line "<sha256> <bytes> <name>" per export file, written by the
// host last. A download that differs from it in size or content never reaches the loader.
#pragma once

#include <filesystem>
#include <string>

namespace zefa {

inline constexpr const char* NomeManifesto = "Manifesto.txt";

// Checks every file the manifest in cartella names; "" when all match, otherwise why not, in
// Italian. A folder without a manifest has nothing to check against: "".
std::string VerificaManifesto(const std::filesystem::path& cartella);

}  // namespace zefa
