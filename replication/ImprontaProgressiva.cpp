#include "ImprontaProgressiva.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace zefa {

namespace {

constexpr const char* ImprontaNonCalcolabile = "Impossibile calcolare l'impronta SHA-256";

}  // namespace

struct ImprontaProgressiva::Contesto {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Contesto() { EVP_MD_CTX_free(ctx); }
};

ImprontaProgressiva::ImprontaProgressiva() : contesto_(std::make_unique<Contesto>()) {
    if (contesto_->ctx == nullptr || EVP_DigestInit_ex(contesto_->ctx, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error(ImprontaNonCalcolabile);
}

ImprontaProgressiva::~ImprontaProgressiva() { Ferma(true); }

void ImprontaProgressiva::Aggiungi(const char* dati, std::size_t n) {
    while (n > 0) {
        if (!corrente_.dati) {
            corrente_.dati = std::make_unique<char[]>(DimensioneBlocco);
            ++allocati_;
        }
        const std::size_t presi = std::min(n, DimensioneBlocco - corrente_.usati);
        std::memcpy(corrente_.dati.get() + corrente_.usati, dati, presi);
        corrente_.usati += presi;
        dati += presi;
        n -= presi;
        if (corrente_.usati == DimensioneBlocco) Consegna();
    }
}

// The full block goes to the thread (started with the first one); the next is a free one,
// or a new one while fewer than Blocchi exist.
void ImprontaProgressiva::Consegna() {
    if (!filo_.joinable()) {
        try {
            filo_ = std::thread([this] { Calcola(); });
        } catch (const std::system_error&) {
            // No thread to be had: the digest is made here, as the bytes come.
            if (EVP_DigestUpdate(contesto_->ctx, corrente_.dati.get(), corrente_.usati) != 1)
                throw std::runtime_error(ImprontaNonCalcolabile);
            corrente_.usati = 0;
            return;
        }
    }
    std::unique_lock l(mutex_);
    pieni_.push_back(std::move(corrente_));
    corrente_ = {};
    cambiato_.notify_all();
    if (allocati_ < Blocchi && liberi_.empty()) return;  // a new block at the next byte
    cambiato_.wait(l, [&] { return !liberi_.empty(); });
    corrente_ = std::move(liberi_.front());
    liberi_.pop_front();
    corrente_.usati = 0;
}

void ImprontaProgressiva::Calcola() {
    std::unique_lock l(mutex_);
    while (true) {
        cambiato_.wait(l, [&] { return !pieni_.empty() || terminato_; });
        if (pieni_.empty()) return;  // terminato_, and every block handed over is taken
        Blocco b = std::move(pieni_.front());
        pieni_.pop_front();
        const bool calcola = !fallita_ && !abbandonata_;
        l.unlock();
        const bool riuscito = !calcola || EVP_DigestUpdate(contesto_->ctx, b.dati.get(), b.usati) == 1;
        l.lock();
        if (!riuscito) fallita_ = true;
        liberi_.push_back(std::move(b));
        cambiato_.notify_all();
    }
}

void ImprontaProgressiva::Ferma(bool abbandona) {
    if (!filo_.joinable()) return;
    {
        std::lock_guard g(mutex_);
        terminato_ = true;
        abbandonata_ = abbandonata_ || abbandona;
    }
    cambiato_.notify_all();
    filo_.join();
}

std::string ImprontaProgressiva::Esadecimale() {
    // Every block handed over is in the digest once the thread has ended; the last bytes,
    // still here, come after them.
    Ferma(false);
    if (fallita_) throw std::runtime_error(ImprontaNonCalcolabile);
    if (corrente_.usati > 0 && EVP_DigestUpdate(contesto_->ctx, corrente_.dati.get(), corrente_.usati) != 1)
        throw std::runtime_error(ImprontaNonCalcolabile);
    corrente_.usati = 0;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int lunghezza = 0;
    if (EVP_DigestFinal_ex(contesto_->ctx, digest, &lunghezza) != 1) throw std::runtime_error(ImprontaNonCalcolabile);
    static const char cifre[] = "0123456789abcdef";
    std::string esadecimale;
    for (unsigned int i = 0; i < lunghezza; ++i) {
        esadecimale += cifre[digest[i] >> 4];
        esadecimale += cifre[digest[i] & 0x0F];
    }
    return esadecimale;
}

}  // namespace zefa
