// CaricatoreDB2, the database loader: a library of its own, loaded when it is needed, so
// that the component works (and says why) without it. Its file is named by the environment
// variable ZEFAEXTRA_CARICATORE, else it is libcaricatoredb2.so.1 beside the component, else
// the one dlopen finds by its usual search.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace zefa {

// Why the loader refused, as its C interface says it (the values of CARICATOREDB2_*); a loader
// older than those codes says Fallito for everything.
enum class CodiceCaricatore { Fallito = 1, NonAllineata = 2, PiuVecchia = 3, Annullato = 4, Occupato = 5 };

// A failure of the loader or of loading it; what() is its Italian description, without the
// password.
class ErroreCaricatore : public std::runtime_error {
public:
    explicit ErroreCaricatore(const std::string& motivo, CodiceCaricatore codice = CodiceCaricatore::Fallito)
        : std::runtime_error(motivo), codice_(codice) {}
    CodiceCaricatore Codice() const { return codice_; }

private:
    CodiceCaricatore codice_;
};

class CaricatoreDB2 {
public:
    // Rows loaded so far into a table.
    using Avanzamento = std::function<void(const std::string& tabella, long long righe)>;

    // Loads the library and creates a loader; throws ErroreCaricatore.
    static std::unique_ptr<CaricatoreDB2> Crea();
    ~CaricatoreDB2();
    CaricatoreDB2(const CaricatoreDB2&) = delete;
    CaricatoreDB2& operator=(const CaricatoreDB2&) = delete;

    void ImpostaAvanzamento(Avanzamento avanzamento);
    // The company the next loads must be of: an export of another one is refused before the
    // database is touched ("Esportazione dell'azienda 999, attesa 504: replica non
    // aggiornata"). Empty: any company. Throws ErroreCaricatore when out of memory.
    void ImpostaAziendaAttesa(const std::string& azienda);
    // Asked often during CaricaFileXML, on the thread that called it; true stops the load,
    // which is rolled back and throws ErroreCaricatore("Caricamento annullato"). It must be
    // cheap and not block; when another thread decides, it reads that decision safely (an
    // atomic flag). An exception of the function counts as a cancellation. Empty: none.
    void ImpostaAnnullamento(std::function<bool()> annullato);

    // Both return the loader's text, or throw ErroreCaricatore with its description.
    std::string CaricaFileXML(const std::string& rigaComando, const std::string& cartella);
    std::string CambiaRegistrazione(const std::string& rigaComando, const std::string& azienda,
                                    const std::string& serie, const std::string& esercizio, const std::string& numero);

    // Where the replica stands for the company ("<archivio>:<sequenza>:<punto>"), to ask the
    // host for the changes after it; "" when the replica holds nothing for it, or when the
    // loader is older than its return codes (it then gets complete exports: without the codes
    // a changes export it cannot take would not be told from any failure). Throws
    // ErroreCaricatore.
    std::string PosizioneReplica(const std::string& rigaComando, const std::string& azienda);
    // When the last complete export was loaded for the company ("yyyy-mm-ddThh:mm:ssZ", the
    // loader's clock); "" when not known. Throws ErroreCaricatore.
    std::string UltimaCompleta(const std::string& rigaComando, const std::string& azienda);
    // Forgets where the replica stands for the company: its next load is a complete export.
    // Does nothing with a loader older than this operation. Throws ErroreCaricatore.
    void DimenticaPosizione(const std::string& rigaComando, const std::string& azienda);

    static std::string PercorsoLibreria();

private:
    struct Libreria;
    explicit CaricatoreDB2(std::unique_ptr<Libreria> libreria);
    std::unique_ptr<Libreria> libreria_;
    Avanzamento avanzamento_;
    std::function<bool()> annullato_;
};

}  // namespace zefa
