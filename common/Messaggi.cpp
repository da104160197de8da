// The message-box service: one way for every box the user sees. The box itself belongs to
// the entry, which installs it at start-up; tests install a recorder over it.
#include <common/Messaggi.h>

#include <cstdio>
#include <mutex>

#include <common/Testo.h>

namespace zefa {

namespace {

std::mutex accesso;
Mostratore& MostratoreAttivo() {
    static Mostratore mostratore;
    return mostratore;
}
Mostratore& MostratorePredefinito() {
    static Mostratore mostratore;
    return mostratore;
}

// Nowhere to show it: the text still reaches whoever reads standard error.
void ScriviSuErrore(const std::string& testo) {
    std::fprintf(stderr, "ZefaExtra: %s\n", NormalizzaACapo(testo).c_str());
}

}  // namespace

std::string NormalizzaACapo(const std::string& testo) {
    std::string r;
    r.reserve(testo.size());
    for (std::size_t i = 0; i < testo.size(); ++i) {
        if (testo[i] == '\r') {
            r.push_back('\n');
            if (i + 1 < testo.size() && testo[i + 1] == '\n') ++i;
        } else {
            r.push_back(testo[i]);
        }
    }
    return r;
}

void MostraMessaggio(const std::string& testo) {
    Mostratore mostratore;
    {
        std::lock_guard<std::mutex> blocco(accesso);
        mostratore = MostratoreAttivo() ? MostratoreAttivo() : MostratorePredefinito();
    }
    if (mostratore) {
        mostratore(testo);
    } else {
        ScriviSuErrore(testo);
    }
}

void MostraErrore(const std::string& testo, const std::string& contesto) {
    if (!testo::SenzaSpaziAiLati(contesto).empty()) {
        MostraMessaggio(contesto + "\r\n" + testo);
    } else {
        MostraMessaggio(testo);
    }
}

void ImpostaMostratorePredefinito(Mostratore mostratore) {
    std::lock_guard<std::mutex> blocco(accesso);
    MostratorePredefinito() = std::move(mostratore);
}

void ImpostaMostratore(Mostratore mostratore) {
    std::lock_guard<std::mutex> blocco(accesso);
    MostratoreAttivo() = std::move(mostratore);
}

}  // namespace zefa
