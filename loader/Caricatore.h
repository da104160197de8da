// The loader's two operations, in C++; CaricatoreDB2.cpp wraps them in the C interface.
#pragma once

#include <functional>
#include <string>

namespace caricatoredb2 {

using Avanzamento = std::function<void(const std::string& tabella, long long righe)>;

struct OpzioniCaricamento {
    // The company the files must be of; empty: any.
    std::string aziendaAttesa;
    // Asked often during the load, on the caller's thread; true stops it, rolled back, with
    // ErroreCaricamento("Caricamento annullato"). Empty: never.
    std::function<bool()> annullato;
};

// Checks the five files of cartella (present, well-formed and within the reader's limits,
// version 1 or 2, one company, instant and position for all, the expected company), then,
// in one transaction that holds the loader's lock:
//   - a complete export: refuses one older than the last one loaded for that company (by
//     sequence from the same store, by instant when nothing else can tell) unless the host
//     made it for the position the replica stands at, replaces that company's rows of the
//     five tables with the files' rows;
//   - a changes export: refuses it ("Replica non allineata: ...") unless it starts where the
//     replica stands, does nothing when the replica is already at or past its end, removes
//     every Rimosso row's key and then replaces the rows of every other row's key;
// and records the export's instant and position. Returns the summary. Throws
// ErroreCaricamento or odbc::Errore.
// When cartella holds a manifest that vouches for the files (Manifesto.h), only their roots
// are checked before the transaction and each file is parsed once, while it is loaded; a
// damaged file then fails the load with the same text, the transaction rolled back.
std::string CaricaFileXML(const std::string& rigaComando, const std::string& cartella, const Avanzamento& avanzamento,
                          const OpzioniCaricamento& opzioni = {});

// Removes the rows of one registration from EventiContabili and MovimentiContabili in one
// transaction. Returns the summary.
std::string CambiaRegistrazione(const std::string& rigaComando, const std::string& azienda, const std::string& serie,
                                const std::string& esercizio, const std::string& numero);

// Where the replica stands for azienda: "<archivio>:<sequenza>[:<punto>]", or "" when it
// holds no position for it. Reads only.
std::string PosizioneReplica(const std::string& rigaComando, const std::string& azienda);

// When the last complete export was loaded for azienda (the loader's clock), or "". Reads only.
std::string UltimaCompleta(const std::string& rigaComando, const std::string& azienda);

// Counts the company's rows in the replica's tables and compares them with the figures the
// last load left (Conteggi.h). Returns the summary when they agree; when they do not (another
// program changed the replica), forgets the position so that the next replication is complete,
// and throws ErroreCaricamento with code NonAllineata.
std::string VerificaReplica(const std::string& rigaComando, const std::string& azienda);

// Forgets where the replica stands for azienda, so that its next load is a complete export
// taken whatever its sequence. Returns the summary.
std::string DimenticaPosizioneReplica(const std::string& rigaComando, const std::string& azienda);

}  // namespace caricatoredb2
