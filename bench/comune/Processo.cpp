#include "comune/Processo.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "comune/Misura.h"

namespace zefa::bench {

namespace {

// This process's environment with ambiente's variables in place of any of the same name.
std::vector<std::string> Ambiente(const std::vector<std::pair<std::string, std::string>>& ambiente) {
    std::vector<std::string> risultato;
    for (char** v = environ; *v; ++v) {
        const std::string voce = *v;
        bool sostituita = false;
        for (const auto& [nome, valore] : ambiente) sostituita |= voce.rfind(nome + "=", 0) == 0;
        if (!sostituita) risultato.push_back(voce);
    }
    for (const auto& [nome, valore] : ambiente) risultato.push_back(nome + "=" + valore);
    return risultato;
}

std::vector<char*> Puntatori(std::vector<std::string>& testi) {
    std::vector<char*> p;
    for (auto& t : testi) p.push_back(t.data());
    p.push_back(nullptr);
    return p;
}

// VmHWM of a process, KiB; -1 when it cannot be read.
long PiccoDi(pid_t pid) {
    std::ifstream stato("/proc/" + std::to_string(pid) + "/status");
    for (std::string riga; std::getline(stato, riga);) {
        if (riga.rfind("VmHWM:", 0) == 0) return std::strtol(riga.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// Waits for the child, traced from its exec (PTRACE_TRACEME): it stops once more as it
// exits, its memory still there, and its VmHWM is read then. The peak that wait4 gives
// (ru_maxrss) would count the copy of this process the child was until its exec: Linux
// carries the largest resident size of the old image across an exec. Signals reach the child
// as they came. Without tracing (refused by the system), ru_maxrss is all there is.
long AttendiConPicco(pid_t pid, int& stato) {
    long picco = -1;
    rusage uso{};
    bool primaFermata = true;
    for (;;) {
        if (::wait4(pid, &stato, 0, &uso) < 0) Fallisci("wait4");
        if (WIFEXITED(stato) || WIFSIGNALED(stato)) break;
        if (!WIFSTOPPED(stato)) continue;
        const int segnale = WSTOPSIG(stato);
        const int evento = stato >> 16;
        int daInoltrare = 0;
        if (primaFermata && segnale == SIGTRAP) {
            // The stop right after the exec: from here on, stop at the exit too, and never
            // leave the child running if this process dies.
            ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
                     reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL));
        } else if (evento == PTRACE_EVENT_EXIT) {
            picco = PiccoDi(pid);
        } else if (evento == 0) {
            daInoltrare = segnale;
        }
        primaFermata = false;
        ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(daInoltrare)));
    }
    return picco > 0 ? picco : uso.ru_maxrss;
}

}  // namespace

Processo Esegui(const std::vector<std::string>& argv, const std::string& ingresso,
                const std::vector<std::pair<std::string, std::string>>& ambiente) {
    // Everything the child needs is made before the fork: between fork and exec it only
    // moves descriptors.
    std::vector<std::string> argomenti = argv;
    std::vector<std::string> variabili = Ambiente(ambiente);
    const std::vector<char*> a = Puntatori(argomenti);
    const std::vector<char*> e = Puntatori(variabili);
    const bool conErrori = std::getenv("ZEFA_BENCH_STDERR") != nullptr;
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) Fallisci("pipe");
    const auto inizio = Orologio::now();
    const pid_t pid = ::fork();
    if (pid < 0) Fallisci("fork");
    if (pid == 0) {
        // Traced from the exec on, for the peak of the program alone (AttendiConPicco).
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        if (!conErrori) {
            const int nulla = ::open("/dev/null", O_WRONLY);
            ::dup2(nulla, 2);
        }
        ::execvpe(a[0], a.data(), e.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    Processo p;
    // The child's input and output on a thread of their own: this thread, its tracer, lets it
    // run meanwhile, and it stops at its exit with its output still open.
    std::thread scambio([&] {
        for (std::size_t scritti = 0; scritti < ingresso.size();) {
            const ssize_t n = ::write(in[1], ingresso.data() + scritti, ingresso.size() - scritti);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;  // the child is gone or does not read: its exit status says so
            scritti += static_cast<std::size_t>(n);
        }
        ::close(in[1]);
        char blocco[4096];
        for (ssize_t n; (n = ::read(out[0], blocco, sizeof blocco)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            p.uscita.append(blocco, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
    });
    p.piccoKiB = AttendiConPicco(pid, p.stato);
    p.secondi = Secondi(inizio);
    scambio.join();
    return p;
}

bool Riuscito(const Processo& p) { return WIFEXITED(p.stato) && WEXITSTATUS(p.stato) == 0; }

}  // namespace zefa::bench
