// The SHA-256 of a file as its bytes arrive. A large file is hashed on a thread of its own,
// block by block, so that the download does not wait for the digest: the caller only copies
// each piece into a block. A file smaller than a block never starts the thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zefa {

class ImprontaProgressiva {
public:
    ImprontaProgressiva();
    ~ImprontaProgressiva();
    ImprontaProgressiva(const ImprontaProgressiva&) = delete;
    ImprontaProgressiva& operator=(const ImprontaProgressiva&) = delete;

    void Aggiungi(const char* dati, std::size_t n);
    // Lower-case hex, once, at the end: waits for every block handed over.
    std::string Esadecimale();

    static constexpr std::size_t DimensioneBlocco = 1 << 20;
    // Blocks in flight at most: the memory held is this many blocks, whatever the file.
    static constexpr int Blocchi = 4;

private:
    struct Blocco {
        std::unique_ptr<char[]> dati;
        std::size_t usati = 0;
    };
    struct Contesto;

    void Consegna();
    void Calcola();  // the thread
    // abbandona: the blocks not yet digested are dropped (a digest given up).
    void Ferma(bool abbandona);

    std::unique_ptr<Contesto> contesto_;
    Blocco corrente_;
    int allocati_ = 0;
    std::mutex mutex_;
    std::condition_variable cambiato_;
    std::deque<Blocco> pieni_, liberi_;
    bool terminato_ = false;
    bool abbandonata_ = false;
    bool fallita_ = false;
    std::thread filo_;
};

}  // namespace zefa
