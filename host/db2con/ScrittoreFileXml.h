// Streaming writer of the export files: a fixed buffer over a file descriptor, so that a file
// of any size is written with the same few kilobytes of memory. Texts are escaped by the
// host's one XML text rule (programmi/Xml.h: entities, carriage return as "&#13;", U+FFFD for
// whatever XML 1.0 cannot carry).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pandexd::db2con {

// Raised by every failed step of an export; the text is Italian and names no value of a
// request.
class ErroreEsportazione : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ScrittoreFileXml {
public:
    // Creates the file, which must not exist yet. Throws ErroreEsportazione.
    explicit ScrittoreFileXml(const std::filesystem::path& percorso);
    ~ScrittoreFileXml();
    ScrittoreFileXml(const ScrittoreFileXml&) = delete;
    ScrittoreFileXml& operator=(const ScrittoreFileXml&) = delete;

    // The XML declaration and the root's start tag; attribute values are escaped.
    void ApriRadice(std::string_view nome,
                    const std::vector<std::pair<std::string_view, std::string>>& attributi);
    void ChiudiRadice(std::string_view nome);

    void ApriRiga(std::string_view nome);
    void ChiudiRiga(std::string_view nome);  // also ends the line

    // One field: <nome>valore</nome>, or <nome/> for the empty text.
    void Campo(std::string_view nome, std::string_view valore);
    void Campo(std::string_view nome, std::int64_t valore);

    // Writes what is left in the buffer, flushes the file to disk and closes it. Until this
    // has returned the file is to be taken as incomplete. Throws ErroreEsportazione.
    void Chiudi();

    std::uint64_t ByteScritti() const { return scritti_ + usati_; }

private:
    void Grezzo(std::string_view testo) {
        if (testo.size() <= DimensioneBuffer - usati_) {
            std::memcpy(buffer_.get() + usati_, testo.data(), testo.size());
            usati_ += testo.size();
        } else {
            GrezzoLungo(testo);
        }
    }
    void GrezzoLungo(std::string_view testo);
    void Testo(std::string_view testo);
    void Svuota();

    static constexpr std::size_t DimensioneBuffer = 1 << 16;

    std::filesystem::path percorso_;
    int fd_ = -1;
    std::unique_ptr<char[]> buffer_;
    std::size_t usati_ = 0;
    std::uint64_t scritti_ = 0;
    // One escaped value at a time: its size is bounded by the longest text of the store,
    // never by the number of rows.
    std::string valore_;
};

}  // namespace pandexd::db2con
