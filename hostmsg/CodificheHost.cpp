// Host forms of dates, amounts and descriptions. Pure text functions; a value that cannot be
// converted raises, and the request that asked for it leaves that element empty.
#include <hostmsg/CodificheHost.h>

#include <common/Errori.h>
#include <common/Testo.h>

namespace zefa {

namespace {

std::string DueCifre(const std::string& parte) { return testo::Lunghezza(parte) == 1 ? "0" + parte : parte; }

}  // namespace

std::string DataPerHost(const std::string& data) {
    // The window holds a movement read without a due date as the host's own "no date": it
    // goes back as it came, not as a date that cannot be split.
    if (data.empty() || data == NessunaData) return NessunaData;
    const auto parti = testo::Dividi(data, '/');
    if (parti.size() < 3) throw ErroreZefa(errori::IndiceFuoriIntervallo);
    std::string anno = parti[2];
    if (testo::Lunghezza(anno) == 2) anno = "20" + anno;
    return anno + DueCifre(parti[1]) + DueCifre(parti[0]);
}

std::string DataDaHost(const std::string& data) {
    if (data.empty()) return NessunaData;
    const std::string anno = testo::Sinistra(data, 2);
    const std::string mese = testo::Mezzo(data, 3, 2);
    const std::string giorno = testo::Destra(data, 2);
    const std::string secolo = anno <= std::string("50") ? "20" : "19";
    return giorno + "/" + mese + "/" + secolo + anno;
}

void SeparaImporto(const std::string& importo, std::string& intero, std::string& decimali) {
    std::size_t pos = importo.find(',');
    if (pos == std::string::npos) pos = importo.find('.');
    if (pos == std::string::npos) {
        intero = importo;
        decimali = "00";
        return;
    }
    intero = importo.substr(0, pos);
    decimali = importo.substr(pos + 1);
    if (testo::Lunghezza(decimali) == 1) decimali += "0";
}

std::string SostituisciVirgole(const std::string& testoDescrizione) {
    std::string r = testoDescrizione;
    for (auto& c : r) {
        if (c == ',') c = '@';
    }
    return r;
}

std::string ImportoDaHost(const std::string& centesimi) {
    const std::size_t n = testo::Lunghezza(centesimi);
    if (n < 2) throw ErroreZefa(errori::ChiamataNonValida);
    return testo::Sinistra(centesimi, n - 2) + "," + testo::Destra(centesimi, 2);
}

}  // namespace zefa
