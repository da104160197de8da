// SHA-256 as lower-case hexadecimal, computed here independently of the code under test (for
// the export manifests). Header-only: the tests that use it link OpenSSL's libcrypto.
#pragma once

#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace zefa::test {

namespace dettaglio {

inline std::string Esadecimale(const unsigned char* byte, unsigned int n) {
    static constexpr char cifre[] = "0123456789abcdef";
    std::string s;
    for (unsigned int i = 0; i < n; ++i) {
        s += cifre[byte[i] >> 4];
        s += cifre[byte[i] & 0x0F];
    }
    return s;
}

}  // namespace dettaglio

inline std::string Sha256(std::string_view testo) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(testo.data(), testo.size(), d, &n, EVP_sha256(), nullptr);
    return dettaglio::Esadecimale(d, n);
}

inline std::string Sha256DelFile(const std::filesystem::path& percorso) {
    std::ifstream in(percorso, std::ios::binary);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::vector<char> blocco(1 << 16);
    while (in) {
        in.read(blocco.data(), static_cast<std::streamsize>(blocco.size()));
        EVP_DigestUpdate(ctx, blocco.data(), static_cast<std::size_t>(in.gcount()));
    }
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx, d, &n);
    EVP_MD_CTX_free(ctx);
    return dettaglio::Esadecimale(d, n);
}

}  // namespace zefa::test
