// The database write test (-T TEST): a connection of its own from the -DB2 options, the row of
// ERRORE with key 100 read inside a transaction, a fixed marker written into it, commit. Its
// outcome shows only as a box on failure.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <common/ParametriDB2.h>
#include <odbc/Odbc.h>

namespace zefa {

// "" on success, "error" after its box (context "testScrittura").
std::string TestDB2(const ParametriDB2& parametri);

// The small database routines of the test.
std::unique_ptr<odbc::Connessione> ApriConnessione(const ParametriDB2& parametri);
// tipo 1: plain SQL text, the only kind there is.
odbc::Comando CreaComando(odbc::Connessione& connessione, const std::string& testo, int tipo);
// Close what exists; errors are ignored.
void ChiudiConnessione(std::unique_ptr<odbc::Connessione>& connessione);
void ChiudiRecordset(std::optional<odbc::Comando>& righe);

}  // namespace zefa
