// The registration the load benchmarks send, client by client: on a store made by the
// generator (ledgers 01 and 02, bank 11, series 00006), half the clients in each year.
#pragma once

#include <string>
#include <vector>

namespace zefa::bench {

inline std::vector<std::string> RegistrazioneDiCarico(int cliente) {
    return {"504",
            "EXTRAREGISTRAZIONE",
            cliente % 2 ? "20260615" : "20250615",
            "00006",
            "0100001",
            "0200001",
            "Prova di carico@ cliente " + std::to_string(cliente),
            "1100001",
            "00000000",
            "100",
            "00",
            "M",
            "1",
            ""};
}

}  // namespace zefa::bench
