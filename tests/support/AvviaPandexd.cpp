// See AvviaPandexd.h.
#include "support/AvviaPandexd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <util/PiccoMemoria.h>

#include "support/CartellaTemporanea.h"

namespace zefa::test {

namespace {

// Starts a program as a child process, watches it by polling and collects its end, and builds on
// that to run pandexd until it accepts connections. The child's state moves one way: Raccogli
// reaps it, stores the wait status and peak memory and sets terminato_, after which signals and
// waits use the stored result. PandexdFiglio passes a port file path on the command line, then
// polls that file and the port it names. Passo is the pause between two polls, both there and in
// Attendi.
constexpr auto Passo = std::chrono::milliseconds(10);

bool Accetta(int porta) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(porta));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// A file that is missing, empty or not yet a number gives 0, which the caller takes as "not ready,
// try again".
int LeggiPorta(const std::filesystem::path& file) {
    std::ifstream in(file);
    int porta = 0;
    return in >> porta && porta > 0 ? porta : 0;
}

}  // namespace

std::string CodaDelFile(const std::filesystem::path& file, std::size_t byte) {
    const std::string t = file.empty() ? std::string() : LeggiFile(file);
    // With 5000 bytes of log and byte = 3000, the text from offset 2000 on is returned; a shorter
    // log comes back whole.
    return t.size() > byte ? t.substr(t.size() - byte) : t;
}

ProcessoFiglio::ProcessoFiglio(const std::vector<std::string>& argomenti, const std::filesystem::path& fileLog) {
    if (argomenti.empty()) throw std::invalid_argument("ProcessoFiglio: nessun programma");
    // Everything the child needs is ready before fork: after it, only calls that are safe
    // in a copy of a multi-threaded process.
    std::vector<std::string> copia = argomenti;
    // These pointers refer to the strings in copia, so copia must not change or go away before
    // execv; the closing nullptr marks the end of the list.
    std::vector<char*> argv;
    for (auto& a : copia) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string log = fileLog.empty() ? std::string("/dev/null") : fileLog.string();
    // Taken before fork so that the child can tell its real parent from a process that adopted it.
    const pid_t genitore = ::getpid();

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork non riuscita");
    if (pid_ == 0) {
        // Ends with the thread that started it. The parent may have died before this line:
        // then the child has been adopted and the signal will never come, so it ends here.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != genitore) ::_exit(126);
        // O_CLOEXEC closes this descriptor at execv, while the copies made by dup2 stay open as
        // the program's output.
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
}

ProcessoFiglio::~ProcessoFiglio() {
    if (Terminato()) return;
    ::kill(pid_, SIGKILL);
    // Blocks until the killed child is reaped, so that no zombie is left.
    Raccogli(0);
}

// Reaps the child at most once: the kernel may give the pid to another process afterwards, so
// later calls answer from terminato_. With WNOHANG it returns false while the child runs; with 0
// it blocks.
bool ProcessoFiglio::Raccogli(int opzioni) {
    if (terminato_) return true;
    rusage uso{};
    for (;;) {
        const pid_t r = ::wait4(pid_, &stato_, opzioni, &uso);
        if (r == pid_) break;
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) break;  // not our child any more: nothing left to wait for
        return false;      // WNOHANG, still running
    }
    terminato_ = true;
    // Linux reports ru_maxrss in KiB.
    piccoKiB_ = uso.ru_maxrss;
    return true;
}

bool ProcessoFiglio::Terminato() { return Raccogli(WNOHANG); }

void ProcessoFiglio::Segnale(int segnale) {
    // An ended child that has not been reaped still holds its pid, so the signal cannot reach a
    // stranger; once reaped, nothing is sent.
    if (!terminato_) ::kill(pid_, segnale);
}

int ProcessoFiglio::Attendi(std::chrono::milliseconds limite) {
    const auto fine = std::chrono::steady_clock::now() + limite;
    while (!Terminato()) {
        // Checked after Terminato, so even a limit of zero looks at the child once.
        if (std::chrono::steady_clock::now() >= fine) return -1;
        std::this_thread::sleep_for(Passo);
    }
    return WIFEXITED(stato_) ? WEXITSTATUS(stato_) : -1;
}

int ProcessoFiglio::AttendiStato(std::chrono::milliseconds limite, long* piccoKiB) {
    // Attendi gives -1 both for a timeout and for a death by signal; terminato_ tells them apart,
    // and the kill is for the timeout alone.
    if (Attendi(limite) == -1 && !terminato_) {
        ::kill(pid_, SIGKILL);
        Raccogli(0);
    }
    if (piccoKiB != nullptr) *piccoKiB = piccoKiB_;
    return stato_;
}

long ProcessoFiglio::PiccoMemoriaKiB() const { return terminato_ ? -1 : zefa::memoria::PiccoKiB(pid_); }

// The lambda reads opzioni_ while processo_ is being built, which works because opzioni_ is
// declared first in the class; keep that order.
PandexdFiglio::PandexdFiglio(Opzioni opzioni)
    : opzioni_(std::move(opzioni)),
      processo_(
          [this] {
              const std::filesystem::path filePorta = opzioni_.dati.string() + ".porta";
              std::error_code ec;
              std::filesystem::remove(filePorta, ec);  // a file left by an earlier run is no sign of life
              std::vector<std::string> argomenti = {opzioni_.eseguibile.string(),
                                                    "--dati",
                                                    opzioni_.dati.string(),
                                                    "--indirizzo",
                                                    "127.0.0.1",
                                                    "--porta",
                                                    "0",
                                                    "--file-porta",
                                                    filePorta.string()};
              argomenti.insert(argomenti.end(), opzioni_.argomenti.begin(), opzioni_.argomenti.end());
              return argomenti;
          }(),
          opzioni_.fileLog) {
    const std::filesystem::path filePorta = opzioni_.dati.string() + ".porta";
    const auto limite = std::chrono::steady_clock::now() + opzioni_.attesa;
    while (std::chrono::steady_clock::now() < limite) {
        if (processo_.Terminato())
            throw std::runtime_error("pandexd è terminato all'avvio: " + CodaDelFile(opzioni_.fileLog));
        const int porta = LeggiPorta(filePorta);
        // The port number alone is not enough: the host counts as started once a connection to it
        // succeeds too.
        if (porta > 0 && Accetta(porta)) {
            porta_ = porta;
            return;
        }
        std::this_thread::sleep_for(Passo);
    }
    // Ends the child before the log is read, so the tail in the message includes its last output.
    Uccidi();
    throw std::runtime_error("pandexd non si è messo in ascolto in tempo: " + CodaDelFile(opzioni_.fileLog));
}

PandexdFiglio::~PandexdFiglio() { Ferma(); }

// On a second call the child is already reaped: no signal goes out and the stored status returns
// at once.
int PandexdFiglio::Ferma(long* piccoKiB) {
    processo_.Segnale(SIGTERM);
    return processo_.AttendiStato(std::chrono::seconds(30), piccoKiB);
}

void PandexdFiglio::Uccidi() {
    processo_.Segnale(SIGKILL);
    processo_.AttendiStato(std::chrono::seconds(30));
}

}  // namespace zefa::test
