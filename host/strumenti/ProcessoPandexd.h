// A pandexd started as a child process on a free loopback port, for tests and benchmarks
// that need the real binary (its own memory figures, a kill in the middle of work). Stopped
// with SIGTERM when the object goes away.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace pandexd::strumenti {

class ProcessoPandexd {
public:
    struct Opzioni {
        std::filesystem::path eseguibile;    // the pandexd binary
        std::filesystem::path dati;          // --dati
        std::vector<std::string> argomenti;  // further flags, as given
        std::filesystem::path fileLog;       // receives the child's stderr; empty: discarded
        std::chrono::seconds attesa{30};     // how long to wait for it to listen
    };

    // Starts the child and returns once it accepts connections. Throws std::runtime_error
    // (with the end of its log when there is one) when it exits or does not listen in time.
    explicit ProcessoPandexd(Opzioni opzioni);
    ~ProcessoPandexd();
    ProcessoPandexd(const ProcessoPandexd&) = delete;
    ProcessoPandexd& operator=(const ProcessoPandexd&) = delete;

    int Porta() const { return porta_; }
    std::string Indirizzo() const { return "127.0.0.1:" + std::to_string(porta_); }
    pid_t Pid() const { return pid_; }

    // The child's resident-memory high-water mark so far, in KiB (VmHWM).
    long PiccoMemoriaKiB() const;

    // SIGTERM and wait (SIGKILL after 30 s). Returns the wait status; *piccoKiB receives the
    // child's lifetime peak resident memory when given. Does nothing the second time.
    int Ferma(long* piccoKiB = nullptr);
    // SIGKILL and wait, as a crash would end it.
    void Uccidi();

private:
    int Attendi(long* piccoKiB, std::chrono::seconds limite);

    Opzioni opzioni_;
    pid_t pid_ = -1;
    int porta_ = 0;
};

}  // namespace pandexd::strumenti
