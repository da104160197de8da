// The help of pandexd's programs in one language: CLI11's own words (Usage, Options, the help
// flag's text...) in Italian, for an App and its subcommands.
#pragma once

#include <CLI/CLI.hpp>

namespace pandexd {

// Call it before adding options: they take the Italian group name.
inline void AiutoInItaliano(CLI::App& app) {
    app.option_defaults()->group("Opzioni");
    app.set_help_flag("-h,--help", "Mostra questo aiuto ed esce");
    auto formato = app.get_formatter();
    formato->label("Usage", "Uso");
    formato->label("OPTIONS", "OPZIONI");
    formato->label("Options", "Opzioni");
    formato->label("SUBCOMMAND", "SOTTOCOMANDO");
    formato->label("SUBCOMMANDS", "SOTTOCOMANDI");
    formato->label("Subcommands", "Sottocomandi");
    formato->label("Positionals", "Argomenti");
    formato->label("REQUIRED", "OBBLIGATORIO");
    formato->label("TEXT", "TESTO");
    formato->label("INT", "INTERO");
    formato->label("UINT", "INTERO");
    formato->label("FLOAT", "NUMERO");
    formato->label("FILE", "FILE");
    formato->label("Excludes", "Esclude");
    formato->label("Needs", "Richiede");
    formato->label("Env", "Ambiente");
}

// A range for the help text: "da 0 a 65535".
template <class T>
CLI::Validator Intervallo(T minimo, T massimo) {
    return CLI::Range(minimo, massimo).description("da " + std::to_string(minimo) + " a " + std::to_string(massimo));
}

}  // namespace pandexd
