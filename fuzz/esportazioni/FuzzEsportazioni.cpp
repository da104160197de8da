// Any bytes as one export file, through the loader's streaming reader. The definition is the
// one whose root element the bytes name first (a real export names its own), else one chosen
// by the length, so that every file's rules are reached. A refused file raises
// ErroreCaricamento; anything else escaping is a fault.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "comune/Controlli.h"
#include "Errore.h"
#include "LettoreFile.h"

using zefa::fuzz::Verifica;

namespace {

std::filesystem::path cartella;

void Rimuovi() {
    std::error_code ec;
    std::filesystem::remove_all(cartella, ec);
}

// The kinds the reader parses as integers.
bool Numerico(caricatoredb2::TipoCampo tipo) {
    return tipo == caricatoredb2::TipoCampo::Intero || tipo == caricatoredb2::TipoCampo::Centesimi;
}

const caricatoredb2::DefinizioneFile& Scegli(std::string_view testo) {
    const auto& definizioni = caricatoredb2::Definizioni();
    std::size_t migliore = testo.size() % definizioni.size();
    std::size_t primo = std::string_view::npos;
    for (std::size_t i = 0; i < definizioni.size(); ++i) {
        const std::size_t pos = testo.find("<" + std::string(definizioni[i].radice));
        if (pos < primo) {
            primo = pos;
            migliore = i;
        }
    }
    return definizioni[migliore];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string modello = (std::filesystem::temp_directory_path() / "zefa-fuzz-esportazioni-XXXXXX").string();
    if (::mkdtemp(modello.data()) == nullptr) zefa::fuzz::Fallisci("mkdtemp non riuscito");
    cartella = modello;
    std::atexit(Rimuovi);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione) {
    const std::string_view testo(reinterpret_cast<const char*>(dati), dimensione);
    const caricatoredb2::DefinizioneFile& definizione = Scegli(testo);
    const std::filesystem::path percorso = cartella / std::string(definizione.file);
    {
        std::FILE* f = std::fopen(percorso.c_str(), "wb");
        if (f == nullptr) zefa::fuzz::Fallisci("file di prova non creato");
        if (dimensione > 0 && std::fwrite(dati, 1, dimensione, f) != dimensione)
            zefa::fuzz::Fallisci("file di prova non scritto");
        std::fclose(f);
    }
    long long viste = 0;
    try {
        const caricatoredb2::EsitoLettura esito =
            caricatoredb2::LeggiFile(percorso, definizione, [&](const caricatoredb2::Riga& riga) {
                ++viste;
                Verifica(
                    riga.valori.size() == definizione.campi.size() && riga.interi.size() == definizione.campi.size(),
                    "riga con un numero di valori diverso dai campi");
                Verifica(!riga.rimosso || !definizione.chiaveRimosso.empty(), "riga rimossa in un file che non ne ha");
                for (std::size_t i = 0; i < definizione.campi.size(); ++i) {
                    // A removed row carries its key only.
                    if (riga.rimosso && !definizione.InChiaveRimosso(i)) {
                        Verifica(riga.valori[i].empty() && riga.interi[i] == 0,
                                 "campo fuori dalla chiave in una riga rimossa");
                        continue;
                    }
                    if (!Numerico(definizione.campi[i].tipo))
                        Verifica(riga.interi[i] == 0, "intero di un campo non intero");
                    else
                        Verifica(!riga.valori[i].empty(), "campo intero vuoto accettato");
                }
            });
        Verifica(esito.righe == viste, "righe contate diverse da quelle consegnate");
    } catch (const caricatoredb2::ErroreCaricamento&) {
    }
    return 0;
}
