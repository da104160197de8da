// What every benchmark does the same way: time a step, run its measures in interleaved
// rounds, take the median, and print one line per figure:
//   <name>: <figure> <unit> (baseline <what>: <figure> <unit>, ratio <r>, target <t>)
// the baseline being measured in the same run, on the same data.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zefa::bench {

using Orologio = std::chrono::steady_clock;

// From da to a (by default now).
double Secondi(Orologio::time_point da, Orologio::time_point a = Orologio::now());
double Millisecondi(Orologio::time_point da, Orologio::time_point a = Orologio::now());
double Microsecondi(Orologio::time_point da, Orologio::time_point a = Orologio::now());

// The middle sample, or the mean of the two middle ones; 0 when there are none.
double Mediana(std::vector<double> campioni);

struct Giri {
    int riscaldamento = 0;  // untimed calls of each measure, in turn, before the rounds
    int giri = 1;
    int perGiro = 1;  // calls of one measure in a row within a round
};

// Each measure returns the figure of one call. They take turns round by round, so that drift
// in the machine's load affects them all alike; the median of each, in the order given.
std::vector<double> MedianeAGiri(const Giri& giri, const std::vector<std::function<double()>>& misure);

// The figure line, without its end of line; an empty unit is left out. decimali applies to
// the figure and to the baseline alike.
std::string RigaCifra(std::string_view nome, double valore, std::string_view unita, std::string_view base,
                      double valoreBase, std::string_view obiettivo, int decimali = 0);

// Prints the figure line at once, so that a long run shows each figure as it comes.
void StampaCifra(std::string_view nome, double valore, std::string_view unita, std::string_view base, double valoreBase,
                 std::string_view obiettivo, int decimali = 0);

// How much the peak resident size of this process grows during chiamata, in bytes: the peak
// is reset to the current size first.
long long CrescitaPicco(const std::function<void()>& chiamata);

// Ends the benchmark with the program's name and the reason on standard error.
[[noreturn]] void Fallisci(const std::string& perche);

}  // namespace zefa::bench
