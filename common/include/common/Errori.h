// The component's error numbers and their Italian descriptions, in one catalogue.
// An ErroreZefa escaping a call ends it with the box "numero CR LF descrizione" and "error".
#pragma once

#include <stdexcept>
#include <string>

namespace zefa {

namespace errori {
inline constexpr int ChiamataNonValida = 5;       // "Chiamata di routine o argomento non validi"
inline constexpr int IndiceFuoriIntervallo = 9;   // an option without its value, and the like
inline constexpr int TipoNonCorrispondente = 13;  // a text that is not the number it should be
inline constexpr int ErroreApplicazione = 440;    // an unexpected failure inside the component
inline constexpr int ThreadNonConsentito = 441;   // a call from a thread that does not own the windows
inline constexpr int ErroreDatabase = 3146;       // the database refused or could not be reached
}  // namespace errori

// The catalogue's description for a number ("Errore interno" for an unknown one).
std::string DescrizioneErrore(int numero);

class ErroreZefa : public std::runtime_error {
public:
    explicit ErroreZefa(int numero);
    ErroreZefa(int numero, const std::string& descrizione);
    int Numero() const { return numero_; }

private:
    int numero_;
};

// The text of the trapped-error box: number, CR LF, description.
std::string TestoErrore(int numero, const std::string& descrizione);

}  // namespace zefa
