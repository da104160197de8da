// The session a test starts from: company 504 against a given host, everything else as new;
// and the fixture of the tests that talk to a scripted host through it, every message box
// recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <common/Sessione.h>
#include <pandex/Comunicazione.h>

#include "support/HostScriptato.h"
#include "support/RegistroMessaggi.h"

namespace zefa::test {

inline Sessione& NuovaSessione(const std::string& indirizzoHost, const std::string& tipoGestione = "") {
    auto& sessione = SessioneCorrente();
    sessione = Sessione{};
    sessione.CodiceAzienda = "504";
    sessione.HostIP = indirizzoHost;
    sessione.TipoGestione = tipoGestione;
    return sessione;
}

class SessioneDiProva : public ::testing::Test {
protected:
    void SetUp() override { NuovaSessione(host.Indirizzo()); }
    // Closing the client's kept-alive connection first lets the host stop at once.
    void TearDown() override { pandex::AzzeraGlobali(); }

    RegistroMessaggi registro;
    HostScriptato host;
};

}  // namespace zefa::test
