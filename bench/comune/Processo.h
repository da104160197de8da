// A child process of a benchmark: a baseline tool (sqlite3, psql, curl) or the tool under
// measure, with its time, its peak memory and its standard output.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zefa::bench {

struct Processo {
    int stato = -1;      // as waitpid gives it
    double secondi = 0;  // from fork to exit
    // The peak resident size of the program the child ran, from its exec on (VmHWM as it
    // exits): what /usr/bin/time -v reports for a program it starts, never the pages of this
    // process that the child shared until its exec.
    long piccoKiB = 0;
    std::string uscita;  // standard output
};

// Runs argv (looked up in PATH) with ingresso on its standard input and the variables of
// ambiente added to this process's. Its standard error is discarded unless ZEFA_BENCH_STDERR
// is set.
Processo Esegui(const std::vector<std::string>& argv, const std::string& ingresso,
                const std::vector<std::pair<std::string, std::string>>& ambiente = {});

bool Riuscito(const Processo& p);

}  // namespace zefa::bench
