#include "Manifesto.h"

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <future>
#include <vector>
#include <memory>
#include <sstream>

namespace zefa {

namespace {

// The file's SHA-256 in lower-case hex, read in blocks; "" when it cannot be read.
std::string Impronta(const std::filesystem::path& file) {
    std::ifstream ingresso(file, std::ios::binary);
    if (!ingresso) return {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> contesto(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!contesto || EVP_DigestInit_ex(contesto.get(), EVP_sha256(), nullptr) != 1) return {};
    std::array<char, 1 << 16> blocco{};
    while (ingresso) {
        ingresso.read(blocco.data(), blocco.size());
        if (ingresso.gcount() > 0 &&
            EVP_DigestUpdate(contesto.get(), blocco.data(), static_cast<std::size_t>(ingresso.gcount())) != 1) {
            return {};
        }
    }
    if (ingresso.bad()) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int lunghezza = 0;
    if (EVP_DigestFinal_ex(contesto.get(), digest, &lunghezza) != 1) return {};
    static const char cifre[] = "0123456789abcdef";
    std::string esadecimale;
    for (unsigned int i = 0; i < lunghezza; ++i) {
        esadecimale += cifre[digest[i] >> 4];
        esadecimale += cifre[digest[i] & 0x0F];
    }
    return esadecimale;
}

}  // namespace

std::string VerificaManifesto(const std::filesystem::path& cartella) {
    std::ifstream manifesto(cartella / NomeManifesto);
    if (!manifesto) return {};
    struct Voce {
        std::string impronta, nome;
        unsigned long long byte = 0;
        std::error_code errore;
        std::uintmax_t dimensione = 0;
        std::future<std::string> calcolata;  // only for a file of the right size
    };
    std::vector<Voce> voci;
    bool illeggibile = false;  // after the last entry read
    std::string riga;
    while (std::getline(manifesto, riga)) {
        if (riga.empty()) continue;
        std::istringstream campi(riga);
        Voce v;
        if (!(campi >> v.impronta >> v.byte >> v.nome) || v.nome.find('/') != std::string::npos || v.nome == "..") {
            illeggibile = true;
            break;
        }
        v.dimensione = std::filesystem::file_size(cartella / v.nome, v.errore);
        voci.push_back(std::move(v));
    }
    if (voci.empty() && !illeggibile) return "Manifesto dell'esportazione vuoto";
    // The files are hashed at the same time: hundreds of MB each for a large company.
    for (auto& v : voci) {
        if (!v.errore && v.dimensione == v.byte) {
            v.calcolata = std::async(std::launch::async, [file = cartella / v.nome] { return Impronta(file); });
        }
    }
    // Judged in the manifest's order: the first entry that fails says why.
    for (auto& v : voci) {
        if (v.errore) return "File dell'esportazione non ricevuto: " + v.nome;
        if (v.dimensione != v.byte) {
            return "File dell'esportazione incompleto: " + v.nome + " (" + std::to_string(v.dimensione) + " byte su " +
                   std::to_string(v.byte) + ")";
        }
        if (v.calcolata.get() != v.impronta) return "File dell'esportazione alterato: " + v.nome;
    }
    if (illeggibile) return "Manifesto dell'esportazione illeggibile";
    return {};
}

}  // namespace zefa
