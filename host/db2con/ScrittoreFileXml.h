// Streaming writer of the export files: a few fixed buffers over a file descriptor, so that a
// file of any size is written with the same few megabytes of memory. Texts are escaped by the
// host's one XML text rule (programmi/Xml.h: entities, carriage return as "&#13;", U+FFFD for
// whatever XML 1.0 cannot carry).
//
// The caller formats rows into one buffer while a thread of the writer hands the previous
// ones to the file and to the SHA-256 of its content: the store scan, the formatting and the
// disk work overlap, and the file's digest is known when it is closed without reading it
// again. One thread at a time formats into a writer; another may close it once that one has
// been joined.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace pandexd::db2con {

// Raised by every failed step of an export; the text is Italian and names no value of a
// request.
class ErroreEsportazione : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using Impronta = std::array<unsigned char, 32>;  // SHA-256

// Bytes that the text rule leaves as they are: printable ASCII other than the four that
// become entities (the apostrophe stays as it is). A value made only of these is copied
// without going through the rule.
inline constexpr auto TabellaSemplici = [] {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x7F; ++c) t[static_cast<std::size_t>(c)] = true;
    for (unsigned char c : {'&', '<', '>', '"'}) t[c] = false;
    return t;
}();

// Lower-case hexadecimal of a digest.
std::string ImprontaEsadecimale(const Impronta& impronta);

class ScrittoreFileXml {
public:
    // Creates the file, which must not exist yet. Throws ErroreEsportazione.
    explicit ScrittoreFileXml(const std::filesystem::path& percorso);
    // Without Chiudi the file is left incomplete (the export removes its working folder).
    ~ScrittoreFileXml();
    ScrittoreFileXml(const ScrittoreFileXml&) = delete;
    ScrittoreFileXml& operator=(const ScrittoreFileXml&) = delete;

    // The XML declaration and the root's start tag; attribute values are escaped.
    void ApriRadice(std::string_view nome, const std::vector<std::pair<std::string_view, std::string>>& attributi);
    void ChiudiRadice(std::string_view nome);

    void ApriRiga(std::string_view nome) {
        if (nome.size() + 2 > Spazio()) Consegna();
        char* p = corrente_;
        *p++ = '<';
        p = Copia(p, nome);
        *p++ = '>';
        corrente_ = p;
    }
    void ChiudiRiga(std::string_view nome) {  // also ends the line
        if (nome.size() + 4 > Spazio()) Consegna();
        char* p = corrente_;
        *p++ = '<';
        *p++ = '/';
        p = Copia(p, nome);
        *p++ = '>';
        *p++ = '\n';
        corrente_ = p;
    }

    // One field: <nome>valore</nome>, or <nome/> for the empty text.
    void Campo(std::string_view nome, std::string_view valore) {
        // The common case in one go: a value that the text rule leaves as it is, and room
        // for the whole field in the buffer.
        if (2 * nome.size() + valore.size() + 5 <= Spazio() && Semplice(valore)) {
            char* p = corrente_;
            *p++ = '<';
            p = Copia(p, nome);
            if (valore.empty()) {
                *p++ = '/';
                *p++ = '>';
            } else {
                *p++ = '>';
                p = Copia(p, valore);
                *p++ = '<';
                *p++ = '/';
                p = Copia(p, nome);
                *p++ = '>';
            }
            corrente_ = p;
            return;
        }
        CampoLento(nome, valore);
    }
    void Campo(std::string_view nome, std::int64_t valore);

    // Hands what is left in the buffer to the file and starts flushing it to disk, without
    // waiting: two files closed one after the other reach the disk together. Chiudi does it
    // when it has not been done.
    void Termina();
    // Waits until the whole file is written and flushed to disk, then closes it. Until this
    // has returned the file is to be taken as incomplete. Throws ErroreEsportazione.
    void Chiudi();

    std::uint64_t ByteScritti() const { return consegnati_ + static_cast<std::uint64_t>(corrente_ - inizio_); }
    // The SHA-256 of the file's content; valid once Chiudi has returned.
    const Impronta& ImprontaFile() const { return impronta_; }

private:
    struct Blocco {
        std::unique_ptr<char[]> dati;
        std::size_t usati = 0;
    };

    std::size_t Spazio() const { return static_cast<std::size_t>(fine_ - corrente_); }
    static char* Copia(char* p, std::string_view s) {
        std::memcpy(p, s.data(), s.size());
        return p + s.size();
    }
    static bool Semplice(std::string_view testo) {
        for (char c : testo) {
            if (!TabellaSemplici[static_cast<unsigned char>(c)]) return false;
        }
        return true;
    }

    void Grezzo(std::string_view testo);
    void Testo(std::string_view testo);
    void CampoLento(std::string_view nome, std::string_view valore);
    // The current buffer to the writing thread; the next free one becomes current.
    void Consegna();
    void Scrivi();  // the writing thread
    // Ends the writing thread once it has written what was handed over; abbandona: without
    // writing any more of it.
    void Ferma(bool abbandona);

    static constexpr std::size_t DimensioneBlocco = 1 << 20;
    static constexpr int Blocchi = 4;

    std::filesystem::path percorso_;
    int fd_ = -1;

    Blocco corrente_blocco_;
    char* inizio_ = nullptr;
    char* corrente_ = nullptr;
    char* fine_ = nullptr;
    std::uint64_t consegnati_ = 0;

    std::mutex mutex_;
    std::condition_variable cambiato_;
    std::deque<Blocco> pieni_;
    std::vector<Blocco> liberi_;
    bool terminato_ = false;
    int errore_ = 0;  // errno of the first failed write or flush
    const char* operazioneFallita_ = nullptr;
    std::thread filo_;

    struct ContestoHash;
    std::unique_ptr<ContestoHash> hash_;
    Impronta impronta_{};

    // One escaped value at a time: its size is bounded by the longest text of the store,
    // never by the number of rows.
    std::string valore_;
};

}  // namespace pandexd::db2con
