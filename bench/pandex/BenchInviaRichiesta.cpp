// Cost of one InviaRichiesta (small generic reply, loopback host, kept-alive connection)
// against a bare HTTP POST of the same body with the same HTTP library (libcurl) in the same
// run; and, for comparison, a bare POST with the library the tests' hosts are made with.
#include <curl/curl.h>
#include <httplib.h>

#include <pandex/Comunicazione.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

namespace {

// The shape of the generic reply class: two fields read from the top element's children.
class Messaggio : public pandex::XMLParser {
public:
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

double Mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    httplib::Server server;
    server.set_keep_alive_max_count(1000000);
    server.set_tcp_nodelay(true);
    server.Post("/pandex/v1/programmi/VB0002", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(Risposta, "application/xml; charset=utf-8");
    });
    const int porta = server.bind_to_any_port("127.0.0.1");
    if (porta <= 0) {
        std::fprintf(stderr, "bench_pandex: nessuna porta su 127.0.0.1\n");
        return 1;
    }
    std::thread filo([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const std::string indirizzo = "127.0.0.1:" + std::to_string(porta);
    const std::vector<std::string> parametri = {"504", "EXTRACONTROLLACODICE", "0101001", ""};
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
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, corpo.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ricevuto);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* dati, std::size_t d, std::size_t n, void* s) {
            static_cast<std::string*>(s)->append(dati, d * n);
            return d * n;
        });
    httplib::Client altra("127.0.0.1", porta);
    altra.set_keep_alive(true);
    altra.set_tcp_nodelay(true);
    const httplib::Headers intestazioni = {{"User-Agent", "pandex/1"}};

    auto misuraPandex = [&] {
        Messaggio messaggio;
        auto inizio = std::chrono::steady_clock::now();
        comunicazione.InviaRichiesta(indirizzo, "VB0002", parametri, messaggio);
        auto fine = std::chrono::steady_clock::now();
        if (messaggio.tipo != "OK") std::abort();
        return std::chrono::duration<double, std::micro>(fine - inizio).count();
    };
    auto misuraBase = [&] {
        ricevuto.clear();
        auto inizio = std::chrono::steady_clock::now();
        const CURLcode esito = curl_easy_perform(curl);
        auto fine = std::chrono::steady_clock::now();
        long stato = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &stato);
        if (esito != CURLE_OK || stato != 200 || ricevuto != Risposta) std::abort();
        return std::chrono::duration<double, std::micro>(fine - inizio).count();
    };
    auto misuraAltra = [&] {
        auto inizio = std::chrono::steady_clock::now();
        auto r = altra.Post("/pandex/v1/programmi/VB0002", intestazioni, corpo, "application/json");
        auto fine = std::chrono::steady_clock::now();
        if (!r || r->status != 200) std::abort();
        return std::chrono::duration<double, std::micro>(fine - inizio).count();
    };

    for (int i = 0; i < 300; ++i) {
        misuraPandex();
        misuraBase();
        misuraAltra();
    }
    // Interleaved rounds, so that drift in machine load affects every figure alike.
    std::vector<double> tempiPandex, tempiBase, tempiAltra;
    for (int giro = 0; giro < 20; ++giro) {
        for (int i = 0; i < 150; ++i) tempiPandex.push_back(misuraPandex());
        for (int i = 0; i < 150; ++i) tempiBase.push_back(misuraBase());
        for (int i = 0; i < 150; ++i) tempiAltra.push_back(misuraAltra());
    }
    const double p = Mediana(tempiPandex);
    const double b = Mediana(tempiBase);
    const double a = Mediana(tempiAltra);
    std::printf("pandex.invia_richiesta: %.0f us (baseline curl.post: %.0f us, ratio %.2f, target <= 1.5)\n", p, b,
                p / b);
    std::printf("httplib.post: %.0f us (baseline curl.post: %.0f us, ratio %.2f, for comparison only)\n", a, b, a / b);

    curl_slist_free_all(tipo);
    curl_easy_cleanup(curl);

    server.stop();
    filo.join();
    return 0;
}
