// What the last call on this thread did, for a host application that wants more than the
// call's result text: the registrations made, the changes of registration, the replication's
// and the write test's outcomes. Emptied when a call starts, filled as the call goes.
#pragma once

#include <string>
#include <vector>

namespace zefa {

// One movement's identity on the host: series, number, fiscal year, as the host gives them.
struct IdentitaMovimento {
    std::string Serie;
    std::string Numero;
    std::string Esercizio;
};

// A modification the host applied and that moved the movement (new series, number or year).
struct SpostamentoMovimento {
    IdentitaMovimento Prima;
    IdentitaMovimento Dopo;
};

enum class EsitoOperazione {
    NonRichiesta,  // the call had nothing for it to do
    Riuscita,
    Fallita,  // Motivo says why, in the words the user was shown
};

struct EsitoConMotivo {
    EsitoOperazione Esito = EsitoOperazione::NonRichiesta;
    std::string Motivo;
};

struct ResocontoChiamata {
    std::vector<IdentitaMovimento> Registrazioni;
    std::vector<SpostamentoMovimento> CambiRegistrazione;
    EsitoConMotivo Replica;
    EsitoConMotivo TestScrittura;
};

}  // namespace zefa
