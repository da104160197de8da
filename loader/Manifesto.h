// The export's manifest as the loader sees it: the component fetches Manifesto.txt into the
// folder it hands to the loader, and calls the loader only once every file has matched the
// size and SHA-256 the manifest states (the host writes it last, from the bytes on disk).
// A folder whose manifest is well formed and names each file with the size it has now is
// therefore one whose files were checked: the loader reads each of them once, loading as it
// parses. Nothing else rests on it: a file that turns out damaged still fails the load,
// which then rolls back; only the work done before the failure is lost.
#pragma once

#include <filesystem>

namespace caricatoredb2 {

inline constexpr const char* NomeManifesto = "Manifesto.txt";

// True when cartella holds a manifest of the five files of Definizioni() (exactly one line
// "<sha256> <bytes> <name>" for each, at most a few KiB) and every file has the size it
// states. The digests are not computed again: that was the component's check.
bool ManifestoGarantisce(const std::filesystem::path& cartella);

}  // namespace caricatoredb2
