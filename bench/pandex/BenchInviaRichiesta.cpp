// Cost of one InviaRichiesta (small generic reply, loopback host, kept-alive connection)
// against a bare HTTP POST of the same body with the same HTTP library (libcurl) in the same
// run; and, for comparison, a bare POST with the library the tests' hosts are made with.
#include <curl/curl.h>
#include <httplib.h>

#include <pandex/Comunicazione.h>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "comune/Misura.h"

namespace {

// The shape of the generic reply class: two fields read from the top element's children.
class Messaggio : public pandex::XMLParser {
public:
    // Other children are skipped and a repeated element overwrites the earlier value; without a
    // TIPOMESSAGGIO, tipo stays empty and the check after the call aborts.
    void Parse(const pandex::Nodo& nodo) override {
        for (const auto& figlio : nodo.Figli()) {
            if (figlio.NomeNodo() == "TIPOMESSAGGIO")
                tipo = figlio.Valore();
            else if (figlio.NomeNodo() == "MESSAGGIO")
                testo = figlio.Valore();
        }
    }
    std::string tipo;
    std::string testo;
};

const char* const Risposta =
    "<RISPOSTA><TIPOMESSAGGIO>OK</TIPOMESSAGGIO><MESSAGGIO>Registrazione eseguita</MESSAGGIO></RISPOSTA>";

using namespace zefa::bench;

}  // namespace

int main() {
    httplib::Server server;
    // httplib closes a kept-alive connection after a set number of requests, and its default is
    // far lower: reconnections would then fall inside the timed calls.
    server.set_keep_alive_max_count(1000000);
    server.set_tcp_nodelay(true);
    server.Post("/pandex/v1/programmi/VB0002", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(Risposta, "application/xml; charset=utf-8");
    });
    // Bound before the thread starts, so the port is already known here and the loop below only
    // has to wait for the server to run.
    const int porta = server.bind_to_any_port("127.0.0.1");
    if (porta <= 0) Fallisci("nessuna porta su 127.0.0.1");
    std::thread filo([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const std::string indirizzo = "127.0.0.1:" + std::to_string(porta);
    const std::vector<std::string> parametri = {"504", "EXTRACONTROLLACODICE", "0101001", ""};
    // Serialised once, outside the timings, as
    // {"parametri":["504","EXTRACONTROLLACODICE","0101001",""]}.
    const std::string corpo = nlohmann::json{{"parametri", parametri}}.dump();

    pandex::Configurazione configurazione;
    pandex::Comunicazione comunicazione(configurazione);
    // The bare request: one kept-alive easy handle, the body collected into a string.
    CURL* curl = curl_easy_init();
    std::string ricevuto;
    curl_slist* tipo = curl_slist_append(nullptr, "Content-Type: application/json");
    const std::string url = "http://" + indirizzo + "/pandex/v1/programmi/VB0002";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "pandex/1");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, tipo);
    // libcurl keeps the pointers to this body and to the header list without copying either, so
    // both must last until the final curl_easy_perform. Setting the body also makes the request a
    // POST.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, corpo.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ricevuto);
    // The unary plus turns the lambda into a plain function pointer, which a variadic call such as
    // curl_easy_setopt needs. Returning fewer than d * n bytes would make libcurl fail the
    // transfer.
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* dati, std::size_t d, std::size_t n, void* s) {
            static_cast<std::string*>(s)->append(dati, d * n);
            return d * n;
        });
    httplib::Client altra("127.0.0.1", porta);
    altra.set_keep_alive(true);
    altra.set_tcp_nodelay(true);
    const httplib::Headers intestazioni = {{"User-Agent", "pandex/1"}};

    // The clock covers the call alone, with the check after it. A new Messaggio each time keeps
    // the OK of an earlier reply from satisfying the check.
    auto misuraPandex = [&] {
        Messaggio messaggio;
        const auto inizio = Orologio::now();
        comunicazione.InviaRichiesta(indirizzo, "VB0002", parametri, messaggio);
        const double us = Microsecondi(inizio);
        if (messaggio.tipo != "OK") std::abort();
        return us;
    };
    auto misuraBase = [&] {
        // The write callback appends, so text left from the previous call would make the
        // comparison with Risposta fail. Clearing happens before the clock starts.
        ricevuto.clear();
        const auto inizio = Orologio::now();
        const CURLcode esito = curl_easy_perform(curl);
        const double us = Microsecondi(inizio);
        long stato = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &stato);
        if (esito != CURLE_OK || stato != 200 || ricevuto != Risposta) std::abort();
        return us;
    };
    auto misuraAltra = [&] {
        const auto inizio = Orologio::now();
        auto r = altra.Post("/pandex/v1/programmi/VB0002", intestazioni, corpo, "application/json");
        const double us = Microsecondi(inizio);
        if (!r || r->status != 200) std::abort();
        return us;
    };

    // The order of the three functions fixes the indices read below: 0 for pandex, 1 for the curl
    // baseline, 2 for httplib.
    const auto mediane =
        MedianeAGiri({.riscaldamento = 300, .giri = 20, .perGiro = 150}, {misuraPandex, misuraBase, misuraAltra});
    const double p = mediane[0], b = mediane[1], a = mediane[2];
    StampaCifra("pandex.invia_richiesta", p, "us", "curl.post", b, "<= 1.5");
    StampaCifra("httplib.post", a, "us", "curl.post", b, "none, for comparison only");

    curl_slist_free_all(tipo);
    curl_easy_cleanup(curl);

    // stop() makes listen_after_bind() return in the other thread; without it join() would never
    // finish.
    server.stop();
    filo.join();
    return 0;
}
