/*
 * Shared measuring code of the benchmarks: elapsed times, medians, figure lines and memory growth.
 * MedianeAGiri gathers samples and reduces them through Mediana, while StampaCifra prints the text
 * that RigaCifra builds. CrescitaPicco reads a counter of the whole process, so what other threads
 * allocate during the call counts too.
 */
#include "comune/Misura.h"

#include <util/PiccoMemoria.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace zefa::bench {

double Secondi(Orologio::time_point da, Orologio::time_point a) {
    return std::chrono::duration<double>(a - da).count();
}
double Millisecondi(Orologio::time_point da, Orologio::time_point a) {
    return std::chrono::duration<double, std::milli>(a - da).count();
}
double Microsecondi(Orologio::time_point da, Orologio::time_point a) {
    return std::chrono::duration<double, std::micro>(a - da).count();
}

double Mediana(std::vector<double> campioni) {
    if (campioni.empty()) return 0;
    std::sort(campioni.begin(), campioni.end());
    const std::size_t n = campioni.size();
    // After the sort, 3, 1, 2 gives element 1, which is 2; 1, 2, 3, 10 gives (2 + 3) / 2 = 2.5.
    return n % 2 == 1 ? campioni[n / 2] : (campioni[n / 2 - 1] + campioni[n / 2]) / 2;
}

std::vector<double> MedianeAGiri(const Giri& giri, const std::vector<std::function<double()>>& misure) {
    for (int i = 0; i < giri.riscaldamento; ++i) {
        for (const auto& misura : misure) misura();
    }
    std::vector<std::vector<double>> campioni(misure.size());
    for (int giro = 0; giro < giri.giri; ++giro) {
        for (std::size_t m = 0; m < misure.size(); ++m) {
            // With two measures, giri = 3 and perGiro = 2 the calls run AABB three times, leaving
            // six samples for each measure.
            for (int i = 0; i < giri.perGiro; ++i) campioni[m].push_back(misure[m]());
        }
    }
    std::vector<double> mediane;
    for (auto& c : campioni) mediane.push_back(Mediana(std::move(c)));
    return mediane;
}

std::string RigaCifra(std::string_view nome, double valore, std::string_view unita, std::string_view base,
                      double valoreBase, std::string_view obiettivo, int decimali) {
    const auto cifra = [&](double v) {
        char testo[64];
        std::snprintf(testo, sizeof testo, "%.*f", decimali, v);
        return unita.empty() ? std::string(testo) : std::string(testo) + " " + std::string(unita);
    };
    char rapporto[32] = "-";
    // The ratio comes from the unrounded values, whatever decimali is: 12 over 8 prints 1.50. A
    // zero baseline keeps the dash, avoiding a division by zero.
    if (valoreBase != 0) std::snprintf(rapporto, sizeof rapporto, "%.2f", valore / valoreBase);
    return std::string(nome) + ": " + cifra(valore) + " (baseline " + std::string(base) + ": " + cifra(valoreBase) +
           ", ratio " + rapporto + ", target " + std::string(obiettivo) + ")";
}

void StampaCifra(std::string_view nome, double valore, std::string_view unita, std::string_view base, double valoreBase,
                 std::string_view obiettivo, int decimali) {
    std::printf("%s\n", RigaCifra(nome, valore, unita, base, valoreBase, obiettivo, decimali).c_str());
    std::fflush(stdout);
}

long long CrescitaPicco(const std::function<void()>& chiamata) {
    {
        // Writing 5 resets VmHWM to the current resident size.
        std::ofstream azzera("/proc/self/clear_refs");
        // The text may sit in the stream's buffer until the enclosing block closes it; that block
        // must end before prima is read.
        azzera << "5";
    }
    const long long prima = 1024LL * memoria::PiccoKiB();
    chiamata();
    return 1024LL * memoria::PiccoKiB() - prima;
}

void Fallisci(const std::string& perche) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, perche.c_str());
    // std::exit does not unwind the stack, so destructors of the callers' local objects do not
    // run.
    std::exit(1);
}

}  // namespace zefa::bench
