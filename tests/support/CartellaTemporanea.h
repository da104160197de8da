// A folder of its own for one test (or one test process), removed with everything in it when
// the object goes away; and whole files read and written.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zefa::test {

class CartellaTemporanea {
public:
    // Created under the system's temporary folder; std::runtime_error when it cannot be.
    explicit CartellaTemporanea(const std::string& prefisso = "zefa-test");
    ~CartellaTemporanea();
    CartellaTemporanea(const CartellaTemporanea&) = delete;
    CartellaTemporanea& operator=(const CartellaTemporanea&) = delete;

    const std::filesystem::path& Percorso() const { return percorso_; }
    std::filesystem::path operator/(const std::string& nome) const { return percorso_ / nome; }

    // Names of everything in the folder, temporary files included.
    std::vector<std::string> Contenuto() const;

private:
    std::filesystem::path percorso_;
};

// A whole file as bytes ("" when it cannot be read).
std::string LeggiFile(const std::filesystem::path& percorso);
// Writes `contenuto` as the whole file, then gives it `modo`.
void ScriviFile(const std::filesystem::path& percorso, const std::string& contenuto, mode_t modo = 0600);

}  // namespace zefa::test
