// BilancioCorpi: the bytes of request bodies held in memory at once, across all connections,
// and their bound; a body gets its bytes here before it is stored (Prenotazione).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <string>
#include <utility>

namespace pandexd {

class BilancioCorpi {
public:
    void Imposta(std::size_t massimo) { massimo_ = massimo; }
    bool Prendi(std::size_t n) {
        std::size_t usati = usati_.load(std::memory_order_relaxed);
        do {
            if (n > massimo_ - usati) return false;
        } while (!usati_.compare_exchange_weak(usati, usati + n, std::memory_order_relaxed));
        return true;
    }
    void Rendi(std::size_t n) { usati_.fetch_sub(n, std::memory_order_relaxed); }

private:
    std::size_t massimo_ = 0;
    std::atomic<std::size_t> usati_{0};
};

// The bytes of the budget one connection holds for the body of its current request; given
// back by Rilascia() or when the connection goes.
class Prenotazione {
public:
    // A body without a declared length grows by at least this.
    static constexpr std::size_t CrescitaMinima = 64 * 1024;

    explicit Prenotazione(BilancioCorpi& bilancio) : bilancio_(bilancio) {}
    ~Prenotazione() { Rilascia(); }
    Prenotazione(const Prenotazione&) = delete;
    Prenotazione& operator=(const Prenotazione&) = delete;
    std::size_t Byte() const { return byte_; }
    // False, with nothing taken, when the budget has not `n` bytes left.
    bool Aumenta(std::size_t n) {
        if (!bilancio_.Prendi(n)) return false;
        byte_ += n;
        return true;
    }
    // Room for `serve` bytes in `corpo`, counted here before it is allocated: doubling (by
    // at least CrescitaMinima, never past `massimo`) so that a body in many small chunks
    // takes few steps. False when the budget ran out.
    bool Cresci(std::string& corpo, std::size_t serve, std::size_t massimo) {
        if (serve <= byte_) return true;
        const std::size_t ora = byte_;
        const std::size_t nuova = std::max(serve, std::min(massimo, std::max(2 * ora, CrescitaMinima)));
        if (!Aumenta(nuova - ora)) return false;
        corpo.reserve(nuova);
        return true;
    }
    void Rilascia() {
        if (byte_ != 0) bilancio_.Rendi(std::exchange(byte_, 0));
    }

private:
    BilancioCorpi& bilancio_;
    std::size_t byte_ = 0;
};

}  // namespace pandexd
