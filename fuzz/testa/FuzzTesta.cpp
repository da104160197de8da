// pandexd's request as raw bytes off the network: the scan for the end of its head, fed in
// pieces as reads would bring it, must agree with the scan of the whole; a complete head is
// read (LeggiTesta) into a sound request or a refusal of the form it says, a sound one goes
// through the reading of its target, and the bytes after it through the reading of its body,
// which fed in pieces must give the same body and outcome as fed whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "comune/Controlli.h"
#include "server/LettoreCorpo.h"
#include "server/Testa.h"

namespace {

using pandexd::LettoreCorpo;

// A 505 is for a request line whose last eight bytes are a version other than 1.0 and 1.1.
void VerificaLettura(std::string_view testa, const pandexd::TestaLetta& t) {
    zefa::fuzz::Verifica(t.stato == 0 || t.stato == 400 || t.stato == 505, "stato fuori dai previsti");
    zefa::fuzz::Verifica((t.stato == 0) == t.motivo.empty(), "motivo e stato non concordano");
    const std::string_view riga = testa.substr(0, testa.find("\r\n"));
    if (t.stato == 505) {
        const std::string_view v = riga.size() >= 8 ? riga.substr(riga.size() - 8) : std::string_view();
        zefa::fuzz::Verifica(v.substr(0, 5) == "HTTP/" && v != "HTTP/1.0" && v != "HTTP/1.1", "505 senza versione");
    }
    if (t.stato != 0) return;
    const auto& r = t.richiesta;
    zefa::fuzz::Verifica(r.versione == 10 || r.versione == 11, "versione non parlata accettata");
    zefa::fuzz::Verifica(!r.metodo.empty() && !r.destinazione.empty(), "riga della richiesta vuota accettata");
    zefa::fuzz::Verifica(riga == r.metodo + " " + r.destinazione + (r.versione == 10 ? " HTTP/1.0" : " HTTP/1.1"),
                         "riga della richiesta diversa da quella letta");
    for (const auto& [nome, valore] : r.campi) {
        zefa::fuzz::Verifica(!nome.empty(), "nome di campo vuoto");
        for (char c : nome) zefa::fuzz::Verifica(pandexd::CarattereToken(c), "nome di campo non token");
    }
    zefa::fuzz::Verifica((t.corpo == pandexd::CorpoRichiesta::APezzi) == (r.QuantiCampi("Transfer-Encoding") == 1),
                         "corpo a pezzi senza Transfer-Encoding");
    zefa::fuzz::Verifica(t.corpo != pandexd::CorpoRichiesta::Lunghezza || t.lunghezza > 0, "lunghezza nulla");
}

struct Letto {
    LettoreCorpo::Esito esito = LettoreCorpo::Esito::Serve;
    std::string corpo;
};

// The body as the session reads it: what is not taken is kept and the next bytes follow it.
Letto LeggiCorpo(const pandexd::TestaLetta& t, std::string_view byte, std::size_t pezzo) {
    LettoreCorpo lettore(t.corpo, t.lunghezza, 4096, 512);
    Letto l;
    std::string nonPresi;
    for (std::size_t da = 0;;) {
        const std::size_t n = std::min(pezzo, byte.size() - da);
        nonPresi.append(byte.substr(da, n));
        da += n;
        for (;;) {
            const auto passo = lettore.Avanza(nonPresi);
            zefa::fuzz::Verifica(passo.usati <= nonPresi.size(), "presi piu byte di quelli dati");
            l.corpo.append(passo.dati);
            nonPresi.erase(0, passo.usati);
            l.esito = passo.esito;
            if (passo.esito != LettoreCorpo::Esito::Dati) break;
        }
        if (l.esito != LettoreCorpo::Esito::Serve || da == byte.size()) return l;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione) {
    if (dimensione < 1) return 0;
    // The first byte chooses the size of the pieces; the rest are the bytes.
    const std::size_t pezzo = 1 + dati[0] % 61;
    const std::string byte(reinterpret_cast<const char*>(dati + 1), dimensione - 1);
    const pandexd::LimitiTesta limiti{2048, 40};

    pandexd::ScansioneTesta intera(limiti);
    const auto esitoIntero = intera.Avanza(byte);

    pandexd::ScansioneTesta aPezzi(limiti);
    auto esito = pandexd::ScansioneTesta::Esito::Incompleta;
    for (std::size_t fino = std::min(pezzo, byte.size());; fino = std::min(fino + pezzo, byte.size())) {
        esito = aPezzi.Avanza(std::string_view(byte).substr(0, fino));
        if (esito != pandexd::ScansioneTesta::Esito::Incompleta || fino == byte.size()) break;
    }
    zefa::fuzz::Verifica(esito == esitoIntero, "la scansione a pezzi e quella intera non concordano");
    if (esito != pandexd::ScansioneTesta::Esito::Completa) return 0;
    zefa::fuzz::Verifica(aPezzi.Lunghezza() == intera.Lunghezza() && intera.Lunghezza() <= byte.size(),
                         "lunghezze della testa diverse");

    const std::string_view testa = std::string_view(byte).substr(0, intera.Lunghezza());
    pandexd::TestaLetta t = pandexd::LeggiTesta(testa);
    VerificaLettura(testa, t);
    (void)pandexd::DecodificaUrl(byte, true);
    if (t.stato != 0) return 0;
    if (t.richiesta.LeggiDestinazione()) {
        for (const auto& [nome, valore] : t.richiesta.parametri) (void)t.richiesta.Parametro(nome);
    }
    const std::string_view resto = std::string_view(byte).substr(testa.size());
    const Letto tutto = LeggiCorpo(t, resto, resto.size() + 1);
    const Letto aPezziCorpo = LeggiCorpo(t, resto, pezzo);
    zefa::fuzz::Verifica(tutto.esito == aPezziCorpo.esito && tutto.corpo == aPezziCorpo.corpo,
                         "il corpo a pezzi e quello intero non concordano");
    zefa::fuzz::Verifica(tutto.corpo.size() <= 4096, "corpo oltre il massimo");
    return 0;
}
