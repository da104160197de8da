#include "host/db2con/ScrittoreFileXml.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "host/programmi/Xml.h"

namespace pandexd::db2con {

namespace {

std::string Errore(std::string_view cosa, const std::filesystem::path& percorso, int numero) {
    return std::string(cosa) + " " + percorso.filename().string() + ": " + std::strerror(numero);
}

// Bytes that the text rule leaves as they are: printable ASCII other than the five that
// become entities. A value made only of these is copied without going through the rule.
constexpr auto TabellaSemplici = [] {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x7F; ++c) t[static_cast<std::size_t>(c)] = true;
    for (unsigned char c : {'&', '<', '>', '"', '\''}) t[c] = false;
    return t;
}();

bool Semplice(std::string_view testo) {
    for (char c : testo) {
        if (!TabellaSemplici[static_cast<unsigned char>(c)]) return false;
    }
    return true;
}

}  // namespace

void ScrittoreFileXml::Testo(std::string_view testo) {
    if (Semplice(testo)) {
        Grezzo(testo);
        return;
    }
    valore_.clear();
    AggiungiTestoXml(valore_, testo);
    Grezzo(valore_);
}

ScrittoreFileXml::ScrittoreFileXml(const std::filesystem::path& percorso)
    : percorso_(percorso), buffer_(new char[DimensioneBuffer]) {
    fd_ = ::open(percorso.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) throw ErroreEsportazione(Errore("Impossibile creare il file", percorso, errno));
}

ScrittoreFileXml::~ScrittoreFileXml() {
    if (fd_ >= 0) ::close(fd_);
}

void ScrittoreFileXml::Svuota() {
    std::size_t fatto = 0;
    while (fatto < usati_) {
        const ssize_t n = ::write(fd_, buffer_.get() + fatto, usati_ - fatto);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw ErroreEsportazione(Errore("Errore di scrittura del file", percorso_, errno));
        }
        fatto += static_cast<std::size_t>(n);
    }
    scritti_ += usati_;
    usati_ = 0;
}

void ScrittoreFileXml::GrezzoLungo(std::string_view testo) {
    while (!testo.empty()) {
        if (usati_ == DimensioneBuffer) Svuota();
        const std::size_t n = std::min(testo.size(), DimensioneBuffer - usati_);
        std::memcpy(buffer_.get() + usati_, testo.data(), n);
        usati_ += n;
        testo.remove_prefix(n);
    }
}

void ScrittoreFileXml::ApriRadice(std::string_view nome,
                                  const std::vector<std::pair<std::string_view, std::string>>& attributi) {
    Grezzo("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<");
    Grezzo(nome);
    for (const auto& [chiave, valore] : attributi) {
        Grezzo(" ");
        Grezzo(chiave);
        Grezzo("=\"");
        Testo(valore);
        Grezzo("\"");
    }
    Grezzo(">\n");
}

void ScrittoreFileXml::ChiudiRadice(std::string_view nome) {
    Grezzo("</");
    Grezzo(nome);
    Grezzo(">\n");
}

void ScrittoreFileXml::ApriRiga(std::string_view nome) {
    Grezzo("<");
    Grezzo(nome);
    Grezzo(">");
}

void ScrittoreFileXml::ChiudiRiga(std::string_view nome) {
    Grezzo("</");
    Grezzo(nome);
    Grezzo(">\n");
}

void ScrittoreFileXml::Campo(std::string_view nome, std::string_view valore) {
    Grezzo("<");
    Grezzo(nome);
    if (valore.empty()) {
        Grezzo("/>");
        return;
    }
    Grezzo(">");
    Testo(valore);
    Grezzo("</");
    Grezzo(nome);
    Grezzo(">");
}

void ScrittoreFileXml::Campo(std::string_view nome, std::int64_t valore) {
    char cifre[24];
    const auto fine = std::to_chars(cifre, cifre + sizeof cifre, valore).ptr;
    Campo(nome, std::string_view(cifre, static_cast<std::size_t>(fine - cifre)));
}

void ScrittoreFileXml::Chiudi() {
    if (fd_ < 0) return;
    Svuota();
    // The folder is published by a rename right after: without this a crash could leave a
    // published file whose blocks never reached the disk.
    if (::fsync(fd_) != 0) throw ErroreEsportazione(Errore("Errore di scrittura del file", percorso_, errno));
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw ErroreEsportazione(Errore("Errore di chiusura del file", percorso_, errno));
}

}  // namespace pandexd::db2con
