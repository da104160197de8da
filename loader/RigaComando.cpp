#include "loader/RigaComando.h"

#include <cctype>
#include <map>
#include <vector>

#include "loader/Errore.h"

namespace caricatoredb2 {

namespace {

std::vector<std::string> Dividi(const std::string& testo) {
    std::vector<std::string> parti;
    if (testo.empty()) return parti;
    std::size_t inizio = 0;
    for (;;) {
        const std::size_t fine = testo.find(' ', inizio);
        parti.push_back(testo.substr(inizio, fine == std::string::npos ? std::string::npos : fine - inizio));
        if (fine == std::string::npos) break;
        inizio = fine + 1;
    }
    return parti;
}

std::string Maiuscolo(std::string s) {
    for (auto& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

}  // namespace

ParametriConnessione LeggiRigaComando(const std::string& rigaComando) {
    ParametriConnessione p;
    const std::map<std::string, std::string*> opzioni = {
        {"-DB2SOURCE", &p.sorgente}, {"-DB2USER", &p.utente}, {"-DB2PASS", &p.password}};
    const auto token = Dividi(rigaComando);
    for (std::size_t i = 0; i < token.size(); ++i) {
        const std::string parola = Maiuscolo(token[i]);
        if (const auto it = opzioni.find(parola); it != opzioni.end()) {
            if (i + 1 >= token.size())
                throw ErroreCaricamento("Riga di comando del caricatore non valida: manca il valore dell'opzione " +
                                        parola);
            *it->second = token[i + 1];
        }
    }
    if (p.sorgente.empty())
        throw ErroreCaricamento("Riga di comando del caricatore non valida: manca la sorgente dati (-DB2SOURCE)");
    return p;
}

}  // namespace caricatoredb2
