// Http: what the host's transport hands to the request handling and gets back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pandexd {

// ASCII letters compared without case, as field names and tokens are.
bool UgualeSenzaMaiuscole(std::string_view a, std::string_view b);

// The value of a hexadecimal digit, or -1.
int Esadecimale(char c);

// Percent-decoding; '+' becomes a blank when `piuComeSpazio` (query strings). A malformed
// escape is kept as written.
std::string DecodificaUrl(std::string_view testo, bool piuComeSpazio);

struct RichiestaHttp {
    std::string metodo;
    std::string destinazione;                                    // as received: path and query
    std::string percorso;                                        // the path, decoded
    std::vector<std::pair<std::string, std::string>> parametri;  // the query, decoded
    std::vector<std::pair<std::string, std::string>> campi;      // header fields as received
    std::string corpo;
    int versione = 11;

    // First value of a field (name compared without case), or empty.
    std::string Campo(std::string_view nome) const;
    std::size_t QuantiCampi(std::string_view nome) const;
    bool HaParametro(std::string_view nome) const;
    std::string Parametro(std::string_view nome) const;
    // Splits `destinazione` into `percorso` and `parametri`. False when it is not a path.
    bool LeggiDestinazione();
};

// An open file sent as a reply body; closed when the owner goes.
class FileRisposta {
public:
    FileRisposta() = default;
    FileRisposta(int fd, std::uint64_t dimensione) : fd_(fd), dimensione_(dimensione) {}
    ~FileRisposta();
    FileRisposta(FileRisposta&& altro) noexcept;
    FileRisposta& operator=(FileRisposta&& altro) noexcept;
    FileRisposta(const FileRisposta&) = delete;
    FileRisposta& operator=(const FileRisposta&) = delete;
    bool Aperto() const { return fd_ >= 0; }
    std::uint64_t Dimensione() const { return dimensione_; }
    int Descrittore() const { return fd_; }
    // Hands the descriptor over; this object no longer closes it.
    int Cedi();

private:
    int fd_ = -1;
    std::uint64_t dimensione_ = 0;
};

struct RispostaHttp {
    int stato = 200;
    std::string tipo;   // Content-Type; none when empty
    std::string corpo;  // unless `file` is open
    FileRisposta file;
    std::vector<std::pair<std::string, std::string>> campi;
    bool chiudi = false;  // close the connection once sent

    // What the log line says of the request.
    std::string programma = "-";
    std::string tipoMessaggio = "-";
    std::string esito = "-";

    static RispostaHttp Testo(int stato, std::string motivo);
};

}  // namespace pandexd
