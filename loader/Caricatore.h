// The loader's two operations, in C++; CaricatoreDB2.cpp wraps them in the C interface.
#pragma once

#include <functional>
#include <string>

namespace caricatoredb2 {

using Avanzamento = std::function<void(const std::string& tabella, long long righe)>;

// Checks the five files of cartella (present, well-formed, version 1, one company and one
// instant), then replaces that company's rows of the five tables with the files' rows in one
// transaction. Returns the summary. Throws ErroreCaricamento or odbc::Errore.
std::string CaricaFileXML(const std::string& rigaComando, const std::string& cartella, const Avanzamento& avanzamento);

// Removes the rows of one registration from EventiContabili and MovimentiContabili in one
// transaction. Returns the summary.
std::string CambiaRegistrazione(const std::string& rigaComando, const std::string& azienda, const std::string& serie,
                                const std::string& esercizio, const std::string& numero);

}  // namespace caricatoredb2
