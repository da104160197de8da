// See Testa.h.
#include "server/Testa.h"

#include <algorithm>
#include <cctype>

namespace pandexd {

namespace {

std::string_view Ripulisci(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool Cifra(char c) { return c >= '0' && c <= '9'; }

// The bytes alone: CR LF line ends, no NUL and no other control character but HT.
std::string ControllaByte(std::string_view testa) {
    if (testa.size() < 4 || testa.substr(testa.size() - 4) != "\r\n\r\n") {
        return "Le righe dell'intestazione devono finire con CR LF";
    }
    for (std::size_t i = 0; i < testa.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(testa[i]);
        if (c == '\r') {
            if (i + 1 >= testa.size() || testa[i + 1] != '\n') return "CR isolato nell'intestazione";
        } else if (c == '\n') {
            if (i == 0 || testa[i - 1] != '\r') return "LF isolato nell'intestazione";
        } else if (c == 0) {
            return "Carattere NUL nell'intestazione";
        } else if ((c < 0x20 && c != '\t') || c == 0x7f) {
            return "Carattere di controllo nell'intestazione";
        }
    }
    return {};
}

// The request line; false when it is not of the form of Testa.h. The version is read even
// when the method or target are not sound, to tell a version not spoken (505) from a line
// that is not a request line at all (400).
bool LeggiRigaRichiesta(std::string_view riga, RichiestaHttp& r, int& versione) {
    versione = -1;
    const std::size_t primo = riga.find(' ');
    const std::size_t ultimo = riga.rfind(' ');
    if (primo == std::string_view::npos || primo == 0 || ultimo <= primo + 1) return false;
    const std::string_view metodo = riga.substr(0, primo);
    const std::string_view destinazione = riga.substr(primo + 1, ultimo - primo - 1);
    const std::string_view testoVersione = riga.substr(ultimo + 1);
    if (!std::all_of(metodo.begin(), metodo.end(), CarattereToken)) return false;
    if (!std::all_of(destinazione.begin(), destinazione.end(), [](char c) {
            const unsigned char u = static_cast<unsigned char>(c);
            return u > 0x20 && u != 0x7f;
        })) {
        return false;
    }
    if (testoVersione.size() != 8 || testoVersione.substr(0, 5) != "HTTP/" || !Cifra(testoVersione[5]) ||
        testoVersione[6] != '.' || !Cifra(testoVersione[7])) {
        return false;
    }
    versione = (testoVersione[5] - '0') * 10 + (testoVersione[7] - '0');
    if (versione != 10 && versione != 11) return false;
    r.metodo = std::string(metodo);
    r.destinazione = std::string(destinazione);
    r.versione = versione;
    return true;
}

// What the field lines say of the framing, as they are read.
struct Inquadratura {
    bool lunghezzaVista = false;
    std::uint64_t lunghezza = 0;
    int codifiche = 0;
    bool chiudi = false;
    bool tieni = false;
};

// One field line; a reason of a 400 when its form is refused, else empty. `strutturale` is
// set when the line is not a sound field (a name that is not a token, a Connection that is
// not a list): a 400 too, which comes after the 505 of the request line.
std::string LeggiCampo(std::string_view riga, RichiestaHttp& r, Inquadratura& q, bool& strutturale) {
    if (riga.front() == ' ' || riga.front() == '\t') return "Righe di intestazione ripiegate non ammesse";
    const std::size_t duePunti = riga.find(':');
    if (duePunti == std::string_view::npos) return "Riga di intestazione senza due punti";
    const std::string_view nome = riga.substr(0, duePunti);
    if (nome.empty() || nome.find_first_of(" \t") != std::string_view::npos) return "Nome di campo non valido";
    const std::string_view valore = Ripulisci(riga.substr(duePunti + 1));
    if (UgualeSenzaMaiuscole(nome, "Content-Length")) {
        if (valore.empty() || valore.size() > 18 || !std::all_of(valore.begin(), valore.end(), Cifra)) {
            return "Content-Length non valido";
        }
        std::uint64_t n = 0;
        for (char c : valore) n = n * 10 + static_cast<std::uint64_t>(c - '0');
        if (q.lunghezzaVista && n != q.lunghezza) return "Content-Length ripetuto con valori diversi";
        q.lunghezzaVista = true;
        q.lunghezza = n;
    } else if (UgualeSenzaMaiuscole(nome, "Transfer-Encoding")) {
        if (++q.codifiche > 1) return "Transfer-Encoding ripetuto";
        if (!UgualeSenzaMaiuscole(valore, "chunked")) return "Transfer-Encoding non supportato (solo chunked)";
    } else if (UgualeSenzaMaiuscole(nome, "Connection") || UgualeSenzaMaiuscole(nome, "Proxy-Connection")) {
        if (!LeggiConnessione(valore, q.chiudi, q.tieni)) strutturale = true;
    }
    if (!std::all_of(nome.begin(), nome.end(), CarattereToken)) strutturale = true;
    if (!strutturale) r.campi.emplace_back(std::string(nome), std::string(valore));
    return {};
}

TestaLetta Rifiutata(TestaLetta t, int stato, std::string motivo) {
    t.stato = stato;
    t.motivo = std::move(motivo);
    return t;
}

}  // namespace

bool CarattereToken(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u) && u < 0x80) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool LeggiConnessione(std::string_view valore, bool& chiudi, bool& tieni) {
    bool serveVirgola = false;
    std::size_t i = 0;
    for (;;) {
        while (i < valore.size() && (valore[i] == ' ' || valore[i] == '\t')) ++i;
        if (i == valore.size()) return true;
        if (valore[i] == ',') {
            serveVirgola = false;
            ++i;
            continue;
        }
        if (serveVirgola || !CarattereToken(valore[i])) return false;
        const std::size_t inizio = i;
        while (i < valore.size() && CarattereToken(valore[i])) ++i;
        const std::string_view token = valore.substr(inizio, i - inizio);
        if (UgualeSenzaMaiuscole(token, "close")) chiudi = true;
        if (UgualeSenzaMaiuscole(token, "keep-alive")) tieni = true;
        serveVirgola = true;
    }
}

ScansioneTesta::Esito ScansioneTesta::Avanza(std::string_view dati) {
    for (; esaminati_ < dati.size(); ++esaminati_) {
        // The head would be longer than its limit even if this byte ended it.
        if (esaminati_ >= limiti_.byte) return Esito::TroppoGrande;
        if (dati[esaminati_] != '\n') continue;
        const std::size_t lunghezzaRiga = esaminati_ - inizioRiga_;
        if (lunghezzaRiga == 0 || (lunghezzaRiga == 1 && dati[inizioRiga_] == '\r')) {
            lunghezza_ = esaminati_ + 1;
            ++esaminati_;
            return Esito::Completa;
        }
        if (++righe_ > limiti_.righe) return Esito::TroppoGrande;
        inizioRiga_ = esaminati_ + 1;
    }
    return dati.size() >= limiti_.byte ? Esito::TroppoGrande : Esito::Incompleta;
}

// The checks come in the order of what they refuse: the bytes and the framing first (400),
// then a version not spoken (505), then any other unsound line (400).
TestaLetta LeggiTesta(std::string_view testa) {
    TestaLetta t;
    if (std::string motivo = ControllaByte(testa); !motivo.empty()) return Rifiutata(std::move(t), 400, motivo);
    std::string_view resto = testa.substr(0, testa.size() - 2);  // without the empty line
    const std::string_view primaRiga = resto.substr(0, resto.find("\r\n"));
    resto.remove_prefix(primaRiga.size() + 2);
    if (primaRiga.empty() || primaRiga.front() == ' ' || primaRiga.front() == '\t') {
        return Rifiutata(std::move(t), 400,
                         primaRiga.empty() ? "Riga vuota nell'intestazione" : "Riga della richiesta non valida");
    }
    int versione = -1;
    bool strutturale = !LeggiRigaRichiesta(primaRiga, t.richiesta, versione);
    Inquadratura q;
    while (!resto.empty()) {
        const std::size_t fine = resto.find("\r\n");
        const std::string_view riga = resto.substr(0, fine);
        resto.remove_prefix(fine + 2);
        if (riga.empty()) return Rifiutata(std::move(t), 400, "Riga vuota nell'intestazione");
        if (std::string motivo = LeggiCampo(riga, t.richiesta, q, strutturale); !motivo.empty()) {
            return Rifiutata(std::move(t), 400, std::move(motivo));
        }
    }
    if (q.lunghezzaVista && q.codifiche > 0) {
        return Rifiutata(std::move(t), 400, "Content-Length e Transfer-Encoding insieme");
    }
    if (versione >= 0 && versione != 10 && versione != 11) {
        return Rifiutata(std::move(t), 505, "Versione HTTP non supportata: questo host parla HTTP/1.1 e HTTP/1.0");
    }
    if (strutturale) return Rifiutata(std::move(t), 400, "Richiesta non valida");
    if (q.lunghezzaVista) {
        t.corpo = q.lunghezza > 0 ? CorpoRichiesta::Lunghezza : CorpoRichiesta::Nessuno;
        t.lunghezza = q.lunghezza;
    } else if (q.codifiche > 0) {
        t.corpo = CorpoRichiesta::APezzi;
    }
    t.tieniAperta = versione == 11 ? !q.chiudi : q.tieni;
    return t;
}

}  // namespace pandexd
