// Child processes of a test, the real pandexd above all: started with fork and exec, their
// output in a log file, and ended with the test process however it dies (a crash, SIGKILL,
// a timeout of the test runner), so that no host outlives the test that started it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace zefa::test {

// The pandexd the build made: named by the target's ZEFA_PANDEXD, else found in the build
// folder the tests run from (ZEFA_BUILD_DIR). Inline: the definition is the executable's.
inline std::filesystem::path EseguibilePandexdPredefinito() {
#ifdef ZEFA_PANDEXD
    return ZEFA_PANDEXD;
#else
    const char* build = std::getenv("ZEFA_BUILD_DIR");
    return std::filesystem::path(build != nullptr ? build : ".") / "host" / "pandexd";
#endif
}

class ProcessoFiglio {
public:
    // argomenti[0] is the program's path (no PATH lookup, no shell). Standard output and
    // error go to fileLog (appended), or nowhere when it is empty. std::runtime_error when
    // the process cannot be started. The kernel ends the child with the thread that started
    // it: start it from one that lives as long as the child should (the test's own).
    explicit ProcessoFiglio(const std::vector<std::string>& argomenti, const std::filesystem::path& fileLog = {});
    ~ProcessoFiglio();  // SIGKILL and wait, if still running
    ProcessoFiglio(const ProcessoFiglio&) = delete;
    ProcessoFiglio& operator=(const ProcessoFiglio&) = delete;

    pid_t Pid() const { return pid_; }
    bool Terminato();  // has ended (its status is then kept)
    void Segnale(int segnale);

    // Waits up to `limite` for the end: its exit code, or -1 when it was ended by a signal or
    // is still running.
    int Attendi(std::chrono::milliseconds limite);
    // Waits up to `limite`, then SIGKILL: the raw wait status. *piccoKiB receives the child's
    // lifetime peak resident memory when given.
    int AttendiStato(std::chrono::milliseconds limite, long* piccoKiB = nullptr);
    // The child's resident-memory high-water mark so far, in KiB (VmHWM); -1 once ended.
    long PiccoMemoriaKiB() const;

private:
    bool Raccogli(int opzioni);

    pid_t pid_ = -1;
    bool terminato_ = false;
    int stato_ = 0;
    long piccoKiB_ = 0;
};

// pandexd serving a data folder on 127.0.0.1, on a port the system chooses.
class PandexdFiglio {
public:
    struct Opzioni {
        std::filesystem::path eseguibile = EseguibilePandexdPredefinito();
        std::filesystem::path dati;          // --dati
        std::vector<std::string> argomenti;  // further flags, as given
        std::filesystem::path fileLog;       // its output; empty: discarded
        std::chrono::seconds attesa{30};     // how long it may take to listen
    };

    // Returns once the host accepts connections: it has written its port file (written
    // aside and renamed) and a connection to that port succeeds. std::runtime_error, with
    // the end of its log, when it exits first or does not listen in time.
    explicit PandexdFiglio(Opzioni opzioni);
    ~PandexdFiglio();  // Ferma()

    int Porta() const { return porta_; }
    std::string Indirizzo() const { return "127.0.0.1:" + std::to_string(porta_); }
    ProcessoFiglio& Processo() { return processo_; }
    pid_t Pid() const { return processo_.Pid(); }
    long PiccoMemoriaKiB() const { return processo_.PiccoMemoriaKiB(); }

    // SIGTERM and wait (SIGKILL after 30 s): the wait status. Does nothing the second time
    // (returns the same status).
    int Ferma(long* piccoKiB = nullptr);
    // SIGKILL and wait, as a crash would end it.
    void Uccidi();

private:
    Opzioni opzioni_;
    ProcessoFiglio processo_;
    int porta_ = 0;
};

// The last `byte` bytes of a log file ("" when there is none).
std::string CodaDelFile(const std::filesystem::path& file, std::size_t byte = 3000);

}  // namespace zefa::test
