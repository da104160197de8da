// The host's programs for the fuzzers, on a store made once per process with the demo data
// (in a temporary folder removed at exit), called in-process as the server calls them.
// Every input starts from the store as the demo data left it and an empty export area, so
// that an input found to fail fails again on its own, and a long run neither slows down as
// registrations pile up nor fills the disk with exports. Every answer is checked as the
// client would take it.
#pragma once

#include <string_view>

#include "programmi/Programma.h"

namespace zefa::fuzz {

// Creates the store; call from LLVMFuzzerInitialize.
void PreparaHost();

// Empties the export area and puts the store back as the demo data left it when the last
// input changed it; call first for every input.
void NuovoInput();

// Runs the program `nome` (VB0002 or DB2CON) with the array, and checks its answer: a 200 is
// a reply the host access library accepts, a 400 is a plain text reason, nothing else is
// given. An exception from a program (a 500 on the wire) reaches the fuzzer as a fault.
// `posizione`: the request's optional "posizione" member.
pandexd::RispostaProgramma EseguiProgramma(std::string_view nome, const pandexd::Parametri& parametri,
                                           std::string_view posizione = {});

}  // namespace zefa::fuzz
