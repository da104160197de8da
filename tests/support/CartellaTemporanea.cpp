// See CartellaTemporanea.h.
#include "support/CartellaTemporanea.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zefa::test {

// Gives a test a uniquely named folder that lives as long as its object, and reads and writes
// whole files. mkdtemp replaces the X's inside modello itself, so the string holds the real name
// afterwards and becomes percorso_.
CartellaTemporanea::CartellaTemporanea(const std::string& prefisso) {
    std::string modello = (std::filesystem::temp_directory_path() / (prefisso + "-XXXXXX")).string();
    if (::mkdtemp(modello.data()) == nullptr) throw std::runtime_error("mkdtemp non riuscito: " + modello);
    percorso_ = modello;
}

CartellaTemporanea::~CartellaTemporanea() {
    // With an error code, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(percorso_, ec);
}

std::vector<std::string> CartellaTemporanea::Contenuto() const {
    std::vector<std::string> nomi;
    // Lists one level, without entering subfolders, in no guaranteed order.
    for (const auto& voce : std::filesystem::directory_iterator(percorso_)) nomi.push_back(voce.path().filename());
    return nomi;
}

std::string LeggiFile(const std::filesystem::path& percorso) {
    std::ifstream file(percorso, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void ScriviFile(const std::filesystem::path& percorso, const std::string& contenuto, mode_t modo) {
    {
        // The inner block closes the stream, so the content is flushed before the mode changes.
        std::ofstream file(percorso, std::ios::binary | std::ios::trunc);
        file << contenuto;
    }
    ::chmod(percorso.c_str(), modo);
}

}  // namespace zefa::test
