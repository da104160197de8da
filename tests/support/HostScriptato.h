// A back-end host for tests: speaks the host wire protocol on 127.0.0.1 (port chosen by the
// OS) and answers from a script, recording every request it receives.
//
//   zefa::test::HostScriptato host;
//   host.Rispondi("ELENCOCONTI", "<RISPOSTA><CONTO>...</CONTO></RISPOSTA>");
//   ... point the component at host.Indirizzo() ...
//   EXPECT_EQ(host.Registrate().at(0).parametri.at(1), "ELENCOCONTI");
//
// Every member may be called from any thread while the host is serving.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zefa::test {

// One request as it arrived.
struct RichiestaRegistrata {
    std::string tipo;                                 // "programma", "comando", "file" or "altro"
    std::string programma;                            // NomeProg of a program request
    std::vector<std::string> parametri;               // the JSON array of a program request, whole
    std::string corpo;                                // command line, file path, or the raw body otherwise
    std::map<std::string, std::string> intestazioni;  // header names as the client sent them
    std::string metodo;                               // "POST", "GET"
    std::string percorso;                             // request path, without the query
    int portaRemota = 0;                              // client port: equal on two requests = one connection
};

// A scripted answer.
struct RispostaScriptata {
    int stato = 200;
    std::string corpo;
    std::string tipo = "application/xml; charset=utf-8";
    int ritardoMs = 0;           // wait before answering
    bool maiRispondere = false;  // hold the request unanswered until the host is destroyed
                                 // (or a cap of about 30 s), then answer 503
    // When >= 0: Content-Length announced; if larger than corpo, the connection is dropped
    // after corpo has been sent (a truncated transfer).
    long long lunghezzaDichiarata = -1;
    int pausaTraByteMs = 0;  // send the body one byte at a time with this pause (trickle)
};

class HostScriptato {
public:
    HostScriptato();  // listening when it returns
    // Stops serving at once: requests still held are released and connections clients keep
    // alive are closed. Idle connections are also closed by the host after 1 s.
    ~HostScriptato();
    HostScriptato(const HostScriptato&) = delete;
    HostScriptato& operator=(const HostScriptato&) = delete;

    std::string Indirizzo() const;  // "127.0.0.1:PORT"
    int Porta() const;

    // Canned 200 XML reply for program requests whose parametri[1] equals tipoMessaggio
    // exactly. Program requests with no canned reply (and no RispondiCon) get <RISPOSTA/>.
    void Rispondi(const std::string& tipoMessaggio, std::string xml);

    // Full control over program requests; replaces the canned replies while set. An empty
    // function goes back to the canned replies.
    void RispondiCon(std::function<RispostaScriptata(const RichiestaRegistrata&)> gestore);

    // Files for GET /pandex/v1/file; any other path is 404.
    void ServiFile(const std::string& percorsoHost, std::string contenuto);
    // Full control over file requests (e.g. 403, truncated transfer); empty = back to ServiFile.
    void RispondiFileCon(std::function<RispostaScriptata(const RichiestaRegistrata&)> gestore);

    // Commands: 204 for every command by default; true makes every command 403.
    void RifiutaComandi(bool rifiuta);
    // true holds every command unanswered, as maiRispondere does.
    void ComandiSenzaRisposta(bool silenzio);
    // Requests held unanswered right now.
    int Trattenute() const;

    // When not empty, only requests with "Authorization: Bearer <token>" are served; others
    // get 401 (and are still recorded).
    void RichiediToken(std::string token);

    // Every request in arrival order.
    std::vector<RichiestaRegistrata> Registrate() const;
    // TCP connections accepted so far (keep-alive reuse shows as one connection).
    int ConnessioniAccettate() const;
    // Clears the record and the connection count (not the script).
    void Azzera();

    struct Stato;

private:
    std::shared_ptr<Stato> stato_;
};

}  // namespace zefa::test
