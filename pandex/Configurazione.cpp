/*
 * Builds the program's settings from key=value text files and environment variables. Carica picks
 * the files and hands each to Applica, which checks the file, has the shared key-value reader
 * split it into lines, and converts each value through Lettore before storing it in the
 * Configurazione it was given. Absent files are skipped, so the defaults stand. Any other problem
 * throws ErrorePandex with the file's path, which CaricaOErrore in Comunicazione.cpp keeps for
 * later operations to raise.
 */
#include "pandex/Configurazione.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include <util/ChiaveValore.h>

#include "Percorsi.h"
#include "pandex/Errore.h"

namespace pandex {

namespace {

// Compared with the size on disk before opening; a file of exactly 1048576 bytes still passes.
constexpr std::uintmax_t LimiteFile = 1024 * 1024;

// An unset variable and one set to nothing look the same to callers.
std::string VariabileAmbiente(const char* nome) {
    const char* valore = std::getenv(nome);
    return valore != nullptr ? std::string(valore) : std::string();
}

}  // namespace

// HOME wins when it is not empty; otherwise the account entry of the effective user is used. The
// result is empty if neither gives a folder.
std::string CartellaCasa() {
    std::string casa = VariabileAmbiente("HOME");
    if (!casa.empty()) return casa;
    struct passwd pw {};
    struct passwd* trovato = nullptr;
    char buffer[4096];
    // getpwuid_r also returns 0 when the user has no entry, leaving the result pointer null, so
    // both are tested. pw_dir points into the local buffer and is copied into the returned string.
    if (::getpwuid_r(::geteuid(), &pw, buffer, sizeof buffer, &trovato) == 0 && trovato != nullptr &&
        trovato->pw_dir != nullptr)
        return trovato->pw_dir;
    return {};
}

namespace {

std::string Minuscolo(std::string testo) {
    // The unsigned char parameter matters: tolower is undefined for negative values, which UTF-8
    // bytes can be as plain char.
    std::transform(testo.begin(), testo.end(), testo.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return testo;
}

// Converts the values of one file; its path serves both the error messages and the resolving of
// relative paths.
class Lettore {
public:
    explicit Lettore(std::string percorso) : percorso_(std::move(percorso)) {}

    [[noreturn]] void Errore(int riga, const std::string& testo) const {
        throw ErrorePandex(errori::Configurazione, "Configurazione non valida (" + percorso_ + ", riga " +
                                                       std::to_string(riga) + "): " + testo);
    }

    long long Intero(int riga, const std::string& chiave, const std::string& valore, long long minimo,
                     long long massimo) const {
        long long n = 0;
        // from_chars skips no spaces and accepts no leading plus sign. Requiring it to stop at the
        // end refuses "80a", and an overflowing number comes back as an error code. The range
        // check then makes the callers' narrowing casts lossless.
        auto [fine, ec] = std::from_chars(valore.data(), valore.data() + valore.size(), n);
        if (valore.empty() || ec != std::errc() || fine != valore.data() + valore.size() || n < minimo || n > massimo)
            Errore(riga, "\"" + chiave + "\" vuole un numero intero da " + std::to_string(minimo) + " a " +
                             std::to_string(massimo) + ", trovato \"" + valore + "\"");
        return n;
    }

    // "~/..." is the user's home; a relative path is taken from the configuration's folder.
    std::string Percorso(const std::string& valore) const {
        // Empty must stay empty, or it would resolve to the configuration's folder; CartellaLavoro
        // relies on it to choose its default.
        if (valore.empty()) return {};
        std::filesystem::path p;
        // The min keeps substr in range for a lone "~", whose length is 1. "~/a" leaves "a" to
        // append, while "~nome/a" is not expanded and counts as relative.
        if (valore == "~" || valore.rfind("~/", 0) == 0)
            p = std::filesystem::path(CartellaCasa()) / valore.substr(std::min<std::size_t>(valore.size(), 2));
        else
            p = valore;
        if (p.is_relative()) p = std::filesystem::path(percorso_).parent_path() / p;
        // Works on the text alone, without following links or needing the path to exist:
        // "x/../ca.pem" in /a/b/pandex.conf gives /a/b/ca.pem.
        std::string risultato = p.lexically_normal().string();
        while (risultato.size() > 1 && risultato.back() == '/') risultato.pop_back();
        return risultato;
    }

private:
    std::string percorso_;
};

}  // namespace

std::string Configurazione::PercorsoPredefinito() {
    // XDG: a relative XDG_CONFIG_HOME is invalid and must be ignored.
    std::string base = VariabileAmbiente("XDG_CONFIG_HOME");
    if (base.empty() || base.front() != '/') base = CartellaCasa() + "/.config";
    return base + "/pandex/pandex.conf";
}

std::string Configurazione::PercorsoSistema() {
    std::string percorso = VariabileAmbiente("PANDEX_CONFIG_SISTEMA");
    return percorso.empty() ? std::string(PANDEX_CONFIG_SISTEMA_PREDEFINITA) : percorso;
}

// A non-empty PANDEX_CONFIG replaces both usual files instead of adding to them.
Configurazione Configurazione::Carica() {
    const std::string scelto = VariabileAmbiente("PANDEX_CONFIG");
    if (!scelto.empty()) return DaFile(scelto);
    // The machine's file first, so that every key the user's own sets replaces its value.
    Configurazione c;
    Applica(PercorsoSistema(), c);
    Applica(PercorsoPredefinito(), c);
    return c;
}

Configurazione Configurazione::DaFile(const std::string& percorso) {
    Configurazione c;
    Applica(percorso, c);
    return c;
}

// Changes just the members whose keys appear. A throw can leave c partly updated, which is
// harmless here because both callers lose their local copy with it.
void Configurazione::Applica(const std::string& percorso, Configurazione& c) {
    std::error_code ec;
    auto stato = std::filesystem::status(percorso, ec);
    if (ec || !std::filesystem::exists(stato)) {
        // Absence is no error, but a path that cannot be examined, for example through a folder
        // without permission, is reported.
        if (!ec || ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return;
        throw ErrorePandex(errori::Configurazione,
                           "File di configurazione non leggibile: " + percorso + " (" + ec.message() + ")");
    }
    if (!std::filesystem::is_regular_file(stato))
        throw ErrorePandex(errori::Configurazione, "Il file di configurazione non è un file regolare: " + percorso);
    const auto dimensione = std::filesystem::file_size(percorso, ec);
    if (!ec && dimensione > LimiteFile)
        throw ErrorePandex(errori::Configurazione, "File di configurazione troppo grande: " + percorso);
    std::ifstream file(percorso, std::ios::binary);
    if (!file) {
        // Saved first, since building the message may change errno.
        const int numero = errno;
        throw ErrorePandex(errori::Configurazione, "File di configurazione non leggibile: " + percorso + " (" +
                                                       std::error_code(numero, std::system_category()).message() + ")");
    }

    Lettore lettore(percorso);
    // Both outcomes throw, so a malformed line ends the loading.
    const auto rifiuta = [&lettore](int riga, zefa::chiavevalore::Difetto difetto, const std::string& testo) {
        if (difetto == zefa::chiavevalore::Difetto::SenzaUguale)
            lettore.Errore(riga, "manca \"=\" in \"" + testo + "\"");
        lettore.Errore(riga, "manca il nome della chiave");
    };
    // Made anew for each file: a repeat within one file is refused, yet the user's file may set a
    // key the machine's file already set.
    std::set<std::string> viste;
    for (const auto& [numero, chiave, valore] : zefa::chiavevalore::Leggi(file, rifiuta)) {
        if (!viste.insert(chiave).second) lettore.Errore(numero, "la chiave \"" + chiave + "\" compare più volte");

        if (chiave == "porta") {
            c.porta = static_cast<int>(lettore.Intero(numero, chiave, valore, 1, 65535));
        } else if (chiave == "file_token") {
            c.fileToken = lettore.Percorso(valore);
        } else if (chiave == "tls") {
            const std::string v = Minuscolo(valore);
            // The last two are the UTF-8 bytes of "sì" with small and capital accented letter;
            // lowercasing byte by byte does not turn one into the other.
            if (v == "si" || v == "s\xc3\xac" || v == "s\xc3\x8c")
                c.tls = true;
            else if (v == "no")
                c.tls = false;
            else
                lettore.Errore(numero, "\"tls\" vuole \"si\" o \"no\", trovato \"" + valore + "\"");
        } else if (chiave == "file_ca") {
            c.fileCa = lettore.Percorso(valore);
        } else if (chiave == "timeout_connessione") {
            c.timeoutConnessione = static_cast<int>(lettore.Intero(numero, chiave, valore, 1, 3600));
        } else if (chiave == "timeout_risposta") {
            c.timeoutRisposta = static_cast<int>(lettore.Intero(numero, chiave, valore, 1, 86400));
        } else if (chiave == "timeout_comando") {
            c.timeoutComando = static_cast<int>(lettore.Intero(numero, chiave, valore, 1, 86400));
        } else if (chiave == "cartella_lavoro") {
            c.cartellaLavoro = lettore.Percorso(valore);
        } else if (chiave == "dimensione_massima") {
            c.dimensioneMassima = static_cast<std::uint64_t>(lettore.Intero(numero, chiave, valore, 1, 1LL << 40));
        } else if (chiave == "dimensione_massima_file") {
            // Zero is accepted here, unlike the other numeric keys, which start at 1.
            c.dimensioneMassimaFile = static_cast<std::uint64_t>(lettore.Intero(numero, chiave, valore, 0, 1LL << 50));
        } else if (chiave == "velocita_minima") {
            c.velocitaMinima = static_cast<int>(lettore.Intero(numero, chiave, valore, 1, 1 << 30));
        } else if (chiave == "tempo_velocita_minima") {
            c.tempoVelocitaMinima = static_cast<int>(lettore.Intero(numero, chiave, valore, 1, 86400));
        } else if (chiave == "nodi_massimi") {
            c.nodiMassimi = static_cast<std::uint64_t>(lettore.Intero(numero, chiave, valore, 1, 1LL << 40));
        } else {
            // Refusing unknown names keeps a misspelt key from silently leaving its default in
            // force.
            lettore.Errore(numero, "chiave sconosciuta \"" + chiave + "\"");
        }
    }
    // Reaching the end of the file does not set badbit, so this catches failed reads without
    // refusing a normal end.
    if (file.bad())
        throw ErrorePandex(errori::Configurazione, "Errore di lettura del file di configurazione: " + percorso);
}

}  // namespace pandex
