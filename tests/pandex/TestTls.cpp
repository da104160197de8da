// HTTPS to a loopback host whose certificates are made for the test by the openssl command:
// the host is trusted only through the configured CA, and never without verification.
#include <gtest/gtest.h>

#include <httplib.h>

#include <cstdlib>
#include <mutex>
#include <pandex/Comunicazione.h>
#include <thread>

#include "pandex/Aiuti.h"

namespace {

using pandex::Comunicazione;
using pandex::Configurazione;
using pandex::ErrorePandex;
using zefa::test::CartellaTemporanea;
using zefa::test::RispostaRegistrata;

// The ASSERT leaves only this function, so the caller goes on after a failed command. The test is
// already marked as failed by then, and a missing host certificate shows up again in Valido.
void Esegui(const std::string& comando) {
    ASSERT_EQ(std::system((comando + " >/dev/null 2>&1").c_str()), 0) << comando;
}

// A CA, a second unrelated CA, a host certificate for 127.0.0.1 signed by the first, and one
// signed by it for another name.
class Certificati {
public:
    // Order matters: signing reads ca.pem and ca.key, so the first CA must exist before Firma is
    // called. The second CA signs nothing and serves as the wrong one to trust.
    Certificati() {
        const std::string d = cartella_.Percorso().string();
        // With -nodes the private keys are written without a passphrase, so neither openssl nor
        // the server has to ask for one.
        const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        Esegui("openssl req -x509 " + ec + " -keyout " + d + "/ca.key -out " + d + "/ca.pem -days 2 -subj /CN=ProvaCA");
        Esegui("openssl req -x509 " + ec + " -keyout " + d + "/altra.key -out " + d +
               "/altra.pem -days 2 -subj /CN=AltraCA");
        // Both certificates come from the same CA and differ in the name they cover. Only the
        // first covers the loopback address the client connects to, which separates a wrong name
        // from a wrong issuer.
        Firma("host", "subjectAltName=IP:127.0.0.1");
        Firma("nome", "subjectAltName=DNS:altro.invalid");
    }
    std::string operator/(const std::string& nome) const { return cartella_ / nome; }

private:
    void Firma(const std::string& nome, const std::string& estensione) {
        const std::string d = cartella_.Percorso().string();
        // The extensions go through a file because openssl x509 -req takes them from -extfile when
        // it signs the request.
        zefa::test::ScriviFile(d + "/" + nome + ".ext", estensione + "\nbasicConstraints=CA:FALSE\n", 0600);
        Esegui("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + d + "/" + nome +
               ".key -out " + d + "/" + nome + ".csr -subj /CN=" + nome);
        Esegui("openssl x509 -req -in " + d + "/" + nome + ".csr -CA " + d + "/ca.pem -CAkey " + d +
               "/ca.key -CAcreateserial -days 2 -out " + d + "/" + nome + ".pem -extfile " + d + "/" + nome + ".ext");
    }
    // Owns the keys and certificates on disk, so a test declares this object before the hosts and
    // clients that read them.
    CartellaTemporanea cartella_;
};

class HostTls {
public:
    HostTls(const std::string& certificato, const std::string& chiave) : server_(certificato.c_str(), chiave.c_str()) {
        // An idle connection is closed after one second. The reuse test sends its two requests
        // back to back, well inside that time.
        server_.set_keep_alive_timeout(1);
        server_.Post("/pandex/v1/programmi/VB0002", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard blocco(mutex_);
                // The client's port identifies the connection a request came on. It is recorded in
                // a server thread and read by the test, hence the mutex.
                porte_.push_back(req.remote_port);
            }
            res.set_content("<SICURA>ok</SICURA>", "application/xml; charset=utf-8");
        });
        // Binding happens before the thread starts, so Indirizzo has the real port as soon as the
        // constructor returns. Listening blocks and needs a thread of its own.
        porta_ = server_.bind_to_any_port("127.0.0.1");
        filo_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~HostTls() {
        // Stopping comes first: the thread ends only when listening does, and joining it before
        // that would wait forever.
        server_.stop();
        filo_.join();
    }
    bool Valido() const { return server_.is_valid() && porta_ > 0; }
    std::string Indirizzo() const { return "127.0.0.1:" + std::to_string(porta_); }
    std::vector<int> Porte() {
        std::lock_guard blocco(mutex_);
        return porte_;
    }

private:
    httplib::SSLServer server_;
    int porta_ = 0;
    std::thread filo_;
    std::mutex mutex_;
    std::vector<int> porte_;
};

Configurazione Tls(const std::string& fileCa) {
    Configurazione c;
    c.tls = true;
    c.fileCa = fileCa;
    c.timeoutConnessione = 2;
    c.timeoutRisposta = 2;
    return c;
}

TEST(PandexTls, HostVerificatoConLaCaConfigurataEConnessioneRiusata) {
    Certificati certificati;
    HostTls host(certificati / "host.pem", certificati / "host.key");
    ASSERT_TRUE(host.Valido());
    Comunicazione comunicazione(Tls(certificati / "ca.pem"));
    RispostaRegistrata parser;
    comunicazione.InviaRichiesta(host.Indirizzo(), "VB0002", {"1", ""}, parser);
    comunicazione.InviaRichiesta(host.Indirizzo(), "VB0002", {"1", ""}, parser);
    EXPECT_EQ(parser.chiamate, 2);
    EXPECT_EQ(parser.radice, "SICURA");
    auto porte = host.Porte();
    ASSERT_EQ(porte.size(), 2u);
    // Equal ports mean that both requests travelled on one connection; a second connection would
    // have come from another port, as the first was still open or only just closed.
    EXPECT_EQ(porte[0], porte[1]);
}

TEST(PandexTls, HostNonVerificabileERifiutato) {
    Certificati certificati;
    struct Caso {
        const char* nome;
        std::string certificato;
        std::string ca;
    };
    // Each case breaks one link of the verification: the issuer the client trusts in the first
    // two, the name in the certificate in the third. All must give the same error and the same
    // reason.
    const Caso casi[] = {
        {"CA sbagliata", "host", certificati / "altra.pem"},
        {"archivio di sistema", "host", ""},
        {"nome diverso nel certificato", "nome", certificati / "ca.pem"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        HostTls host(certificati / (caso.certificato + ".pem"), certificati / (caso.certificato + ".key"));
        ASSERT_TRUE(host.Valido());
        Comunicazione comunicazione(Tls(caso.ca));
        RispostaRegistrata parser;
        try {
            comunicazione.InviaRichiesta(host.Indirizzo(), "VB0002", {"1", ""}, parser);
            ADD_FAILURE() << "nessun errore";
        } catch (const ErrorePandex& e) {
            EXPECT_EQ(e.Numero(), pandex::errori::ConnessioneFallita) << e.what();
            EXPECT_EQ(e.Motivo(),
                      "Host " + host.Indirizzo() + ": certificato non riconosciuto, connessione sicura rifiutata");
        }
        EXPECT_EQ(parser.chiamate, 0);
        EXPECT_TRUE(host.Porte().empty());  // the request itself never reached the host
    }
}

TEST(PandexTls, FileCaIlleggibileEUnErroreDiConfigurazione) {
    CartellaTemporanea cartella;
    // The missing CA file must be noticed before any connection is tried. No host is started for
    // this address, and a client that connected first would report ConnessioneFallita instead of
    // Configurazione.
    Comunicazione comunicazione(Tls(cartella / "manca.pem"));
    RispostaRegistrata parser;
    try {
        comunicazione.InviaRichiesta("127.0.0.1:1", "VB0002", {"1", ""}, parser);
        FAIL() << "nessun errore";
    } catch (const ErrorePandex& e) {
        EXPECT_EQ(e.Numero(), pandex::errori::Configurazione);
        EXPECT_NE(std::string(e.what()).find("manca.pem"), std::string::npos);
    }
}

TEST(PandexTls, HttpSempliceVersoUnHostTlsFallisce) {
    Certificati certificati;
    HostTls host(certificati / "host.pem", certificati / "host.key");
    // Tls is used only for its short timeouts, and encryption is then switched off. The error
    // number is left open, because how a TLS server answers plain text is not up to the client.
    Configurazione c = Tls("");
    c.tls = false;
    Comunicazione comunicazione(c);
    RispostaRegistrata parser;
    EXPECT_THROW(comunicazione.InviaRichiesta(host.Indirizzo(), "VB0002", {"1", ""}, parser), ErrorePandex);
    EXPECT_EQ(parser.chiamate, 0);
}

}  // namespace
