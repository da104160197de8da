// Field rules of the entry window. Texts are UTF-8 and counted in characters; the messages
// are the ones users of the window know, word for word.
#include <forms/extra/RegoleCampi.h>

#include <QDate>
#include <cstdio>
#include <vector>

#include <common/Messaggi.h>
#include <hostmsg/CodificheHost.h>
#include <hostmsg/ExtraControllaCodice.h>
#include <common/Testo.h>

namespace zefa {

namespace {

bool Cifra(char c) { return c >= '0' && c <= '9'; }

bool SoloCifre(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (!Cifra(c)) return false;
    }
    return true;
}

// The number formed by the leading digits; 0 without any. Callers pass short texts only.
int CifreIniziali(const std::string& s) {
    int valore = 0;
    for (char c : s) {
        if (!Cifra(c) || valore > 99999) break;
        valore = valore * 10 + (c - '0');
    }
    return valore;
}

// Two-digit years: below 50 are this century, the rest the last one.
int CompletaAnno(const std::string& anno) {
    const int valore = CifreIniziali(anno);
    if (anno.size() == 2) return valore < 50 ? 2000 + valore : 1900 + valore;
    return valore;
}

// A real calendar date read as day/month/year or, failing that, as month/day/year. Only plain
// digits are accepted; a missing (or empty) year is the current one.
bool DataDiCalendario(const std::string& testo, int annoCorrente) {
    const auto parti = testo::Dividi(testo, '/');
    if (parti.size() < 2 || parti.size() > 3) return false;
    const std::string& primo = parti[0];
    const std::string& secondo = parti[1];
    if (!SoloCifre(primo) || !SoloCifre(secondo) || primo.size() > 2 || secondo.size() > 2) return false;
    int anno = annoCorrente;
    if (parti.size() == 3 && !parti[2].empty()) {
        if (!SoloCifre(parti[2]) || parti[2].size() > 4) return false;
        anno = CompletaAnno(parti[2]);
    }
    const int a = CifreIniziali(primo);
    const int b = CifreIniziali(secondo);
    return QDate::isValid(anno, b, a) || QDate::isValid(anno, a, b);
}

std::string Rifiuta(const std::string& messaggio) {
    MostraErrore(messaggio, "");
    return " ";
}

}  // namespace

std::string ControllaData(const std::string& testo) {
    return ControllaData(testo, QDate::currentDate().year());
}

std::string ControllaData(const std::string& testo, int annoCorrente) {
    if (testo.empty()) return " ";
    const bool conBarra = testo.find('/') != std::string::npos;
    std::string data = testo::SenzaControlli(testo);

    if (!conBarra) {
        // Six digits are ddmmyy; nothing else can be read without separators.
        if (testo::Lunghezza(data) != 6) return Rifiuta("Data errata: " + data);
        data = testo::Sinistra(data, 2) + "/" + testo::Mezzo(data, 3, 2) + "/" + testo::Mezzo(data, 5, 2);
    }
    if (!DataDiCalendario(data, annoCorrente)) return Rifiuta("Data errata: " + data);

    const std::size_t primaBarra = data.find('/');
    const int giorno = CifreIniziali(data);
    const int mese = CifreIniziali(testo::Sinistra(data.substr(primaBarra + 1), 2));
    if (mese > 12) return Rifiuta("Mese errato: " + data);

    const std::size_t secondaBarra = data.find('/', primaBarra + 1);
    const std::string testoAnno = secondaBarra == std::string::npos ? std::string() : data.substr(secondaBarra + 1);
    // A date typed without its year has no year to check: it is refused below.
    const bool annoNumerico = SoloCifre(testoAnno) && testoAnno.size() <= 4;
    const int anno = annoNumerico ? CompletaAnno(testoAnno) : 0;

    if ((!annoNumerico || !QDate::isLeapYear(anno)) && mese == 2 && giorno > 28) {
        return Rifiuta("Data errata: " + data + "\r" + "L'anno non è bisestile ");
    }
    if (!annoNumerico || anno < 1985) {
        return Rifiuta("Data errata: " + data + "\r" + "L'anno è inferiore a 1985 ");
    }

    char risultato[48];
    std::snprintf(risultato, sizeof risultato, "%02d/%02d/%04d", giorno, mese, anno);
    return risultato;
}

std::string ControllaConto(const std::string& codice, const std::string& tipo) {
    std::string copia = codice;
    if (testo::Lunghezza(codice) == 7 && !ControllaNumero(copia, false, false)) {
        std::string descrizione = ExtraControllaCodice(codice, tipo);
        if (!descrizione.empty()) return descrizione;
    }
    return ContoErrato;
}

bool ControllaNumero(std::string& testo, bool conDecimali, bool conSegno) {
    std::string pulito = testo::SenzaControlli(testo);
    if (conSegno && !pulito.empty() && (pulito[0] == '-' || pulito[0] == '+')) pulito.erase(0, 1);
    for (char c : pulito) {
        const bool ammesso = Cifra(c) || (conDecimali && (c == '.' || c == ','));
        if (!ammesso) return true;
    }
    if (conDecimali && testo::MaggioreDiSpazio(testo)) {
        std::string intero;
        std::string decimali;
        SeparaImporto(testo, intero, decimali);
        testo = intero + "," + decimali;
    }
    return false;
}

}  // namespace zefa
