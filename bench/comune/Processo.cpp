#include "comune/Processo.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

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
    if (!ingresso.empty() && ::write(in[1], ingresso.data(), ingresso.size()) < 0) Fallisci("write");
    ::close(in[1]);
    Processo p;
    char blocco[4096];
    for (ssize_t n; (n = ::read(out[0], blocco, sizeof blocco)) > 0;)
        p.uscita.append(blocco, static_cast<std::size_t>(n));
    ::close(out[0]);
    rusage uso{};
    ::wait4(pid, &p.stato, 0, &uso);
    p.secondi = Secondi(inizio);
    p.piccoKiB = uso.ru_maxrss;
    return p;
}

bool Riuscito(const Processo& p) { return WIFEXITED(p.stato) && WEXITSTATUS(p.stato) == 0; }

}  // namespace zefa::bench
