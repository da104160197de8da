// Configurazione: everything pandexd is told at start, from a configuration file and from
// command-line flags (a flag beats the file, the file beats the default).
//
// File format (the same as the client's, one reader for both): one "chiave = valore" per
// line, '#' starts a comment, blank lines ignored, unknown keys are an error.
//
//   indirizzo                  = 127.0.0.1   listen address (IPv4, IPv6 or a host name)
//   porta                      = 8642        0 picks a free port
//   file_porta                 =             file that receives the chosen port once listening
//   file_token                 =             bearer token file; required on non-loopback addresses
//   certificato                =             TLS certificate (PEM); with chiave, serves HTTPS
//   chiave                     =             TLS private key (PEM)
//   dati                       = ./pandexd-dati   data folder holding pandexd.sqlite
//   archivio                   =             empty: pandexd.sqlite in dati; postgresql://...: a
//                                            PostgreSQL store (libpq URI, no password in it)
//   file_password_archivio     =             file holding the store's password on its first
//                                            line, readable by its owner only
//   esportazioni               =             export area; default <dati>/esportazioni
//   conservazione_esportazioni = 60          minutes an export folder is kept
//   conservazione_lapidi_giorni = 30         days the store keeps the tombstones of removed rows
//                                            (0 to 36500); a replica older than that gets a
//                                            complete export
//   thread                     = 16          request threads (requests handled at the same time)
//   dimensione_massima         = 8388608     largest request body, bytes
//   memoria_corpi              = 67108864    bytes of request bodies held at once, all connections
//                                            together (never less than dimensione_massima); a
//                                            body that does not fit in what is left is 503
//   sincronizzazione           = completa    "completa" (fsync every commit) or "normale"
//   massimo_conti_ricerca      = 200000      most accounts one search answers (1 to 10000000);
//                                            beyond it the list is cut and MESSAGGIO left out
//   intestazioni_massime       = 16384       largest request head (request line and fields), bytes
//   righe_intestazioni         = 100         most lines in a request head
//   timeout_richiesta          = 30          seconds for a whole request (head and body) to arrive
//   timeout_inattivita         = 10          seconds an idle kept-alive connection stays open
//   connessioni_per_indirizzo  = 64          open connections allowed from one client address
//   connessioni_massime        = 1024        open connections allowed in all
//   comando                    = azzera-modifiche: rm -f /tmp/EXTRAMOD
//        one line per allowed command: the action, ':' and the exact command line. When the
//        file names no "comando", the default list above applies; "comando =" with nothing
//        after it empties the list. Actions: see AzioniComandi().
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace pandexd {

class ErroreConfigurazione : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The largest value massimo_conti_ricerca accepts.
inline constexpr std::int64_t MassimoContiRicercaAmmesso = 10'000'000;

struct Configurazione {
    std::string indirizzo = "127.0.0.1";
    int porta = 8642;
    std::filesystem::path filePorta;
    std::filesystem::path fileToken;
    std::filesystem::path fileCertificato;
    std::filesystem::path fileChiave;
    std::filesystem::path cartellaDati = "pandexd-dati";
    std::filesystem::path cartellaEsportazioni;  // empty: <cartellaDati>/esportazioni
    // Empty: the SQLite file in cartellaDati. "postgresql://..." or "postgres://...": a
    // PostgreSQL store (a libpq connection URI, which may not hold a password).
    std::string archivio;
    // The PostgreSQL password, first line; without it libpq's PGPASSFILE / ~/.pgpass apply.
    std::filesystem::path filePasswordArchivio;
    std::chrono::minutes conservazioneEsportazioni{60};
    std::chrono::days conservazioneLapidi{30};
    int thread = 16;
    std::size_t dimensioneMassimaRichiesta = 8u * 1024 * 1024;
    // Request bodies held in memory at once, across all connections; the transport uses at
    // least dimensioneMassimaRichiesta, so that a body of the largest size can always pass.
    std::size_t memoriaCorpiRichieste = 64u * 1024 * 1024;
    bool sincronizzazioneCompleta = true;
    // A ledger holds at most 100,000 account codes of five digits: the default answers any
    // of them whole.
    std::int64_t massimoContiRicerca = 200000;
    std::size_t dimensioneMassimaIntestazioni = 16 * 1024;
    std::size_t righeMassimeIntestazioni = 100;
    std::chrono::milliseconds timeoutRichiesta{30000};
    std::chrono::milliseconds timeoutInattivita{10000};
    int connessioniPerIndirizzo = 64;
    int connessioniMassime = 1024;
    // Exact command line -> action name.
    std::map<std::string, std::string> comandi = ComandiPredefiniti();

    // The token read from fileToken (first line, surrounding blanks removed); empty when no
    // file is set. Filled by CaricaToken(), never by the file or the flags directly.
    std::string token;

    static std::map<std::string, std::string> ComandiPredefiniti();

    // The export area with its default resolved.
    std::filesystem::path Esportazioni() const;
    bool Tls() const { return !fileCertificato.empty(); }

    // Reads a configuration file over the current values. Throws ErroreConfigurazione.
    void LeggiFile(const std::filesystem::path& percorso);
    // Reads the token file; throws when it is set but unreadable or empty, and when it can be
    // read by others than its owner.
    void CaricaToken();
    // The password read from filePasswordArchivio (empty when none is set); throws when the
    // file is unreadable, empty, or readable by others than its owner. Never logged.
    std::string LeggiPasswordArchivio() const;
    // Checks what must hold before listening: a token on a non-loopback address, certificate
    // and key together, known actions, sane numbers. Throws ErroreConfigurazione.
    void Verifica() const;
};

// Names of the actions a command line can be mapped to.
std::vector<std::string> AzioniComandi();

// True for 127.0.0.0/8, ::1, "localhost".
bool IndirizzoLocale(const std::string& indirizzo);

}  // namespace pandexd
