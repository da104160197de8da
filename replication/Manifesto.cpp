#include "Manifesto.h"

#include <openssl/evp.h>

#include <array>
#include <fstream>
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
    std::string riga;
    int righe = 0;
    while (std::getline(manifesto, riga)) {
        if (riga.empty()) continue;
        ++righe;
        std::istringstream campi(riga);
        std::string impronta;
        unsigned long long byte = 0;
        std::string nome;
        if (!(campi >> impronta >> byte >> nome) || nome.find('/') != std::string::npos || nome == "..") {
            return "Manifesto dell'esportazione illeggibile";
        }
        const auto file = cartella / nome;
        std::error_code ec;
        const auto dimensione = std::filesystem::file_size(file, ec);
        if (ec) return "File dell'esportazione non ricevuto: " + nome;
        if (dimensione != byte) {
            return "File dell'esportazione incompleto: " + nome + " (" + std::to_string(dimensione) + " byte su " +
                   std::to_string(byte) + ")";
        }
        if (Impronta(file) != impronta) return "File dell'esportazione alterato: " + nome;
    }
    if (righe == 0) return "Manifesto dell'esportazione vuoto";
    return {};
}

}  // namespace zefa
