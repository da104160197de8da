// The Esporta orchestration: one snapshot, the five files, the manifest, the publication.
#include "db2con/Esportazione.h"

#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "db2con/CartellaLavoro.h"
#include "db2con/Giornale.h"
#include "db2con/Manifesto.h"
#include "db2con/ScrittoreFileXml.h"
#include "db2con/ScrittoriEsportazione.h"
#include "store/Magazzino.h"

namespace pandexd::db2con {

namespace {

// The company code as it may appear in a folder name: nothing of it can reach outside the
// export area or make the name ambiguous.
std::string AziendaPerNome(std::string_view azienda) {
    std::string s;
    for (char c : azienda.substr(0, 32)) s += Alfanumerico(c) ? c : '_';
    return s;
}

struct Istanti {
    std::string perNome;  // 20260314T101502Z
    std::string perFile;  // 2026-03-14T10:15:02Z
};

Istanti Adesso() {
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char nome[32], file[32];
    std::strftime(nome, sizeof nome, "%Y%m%dT%H%M%SZ", &tm);
    std::strftime(file, sizeof file, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return {nome, file};
}

}  // namespace

EsitoEsportazione Esporta(Magazzino& magazzino, const std::filesystem::path& area, std::string_view azienda,
                          std::string_view posizione, std::chrono::days conservazione) {
    std::error_code ec;
    std::filesystem::create_directories(area, ec);
    if (ec) throw ErroreEsportazione("Impossibile creare l'area di esportazione: " + ec.message());
    // Canonical, so that the path answered is the one the file endpoint confines to.
    const std::filesystem::path radice = std::filesystem::canonical(area, ec);
    if (ec) throw ErroreEsportazione("Area di esportazione non accessibile: " + ec.message());

    const Istanti istanti = Adesso();
    const std::optional<Posizione> richiesta = LeggiPosizione(posizione);
    EsitoEsportazione esito;
    esito.punto = NuovoPunto();
    FileScritti scritti;
    std::unique_ptr<CartellaLavoro> lavoro;
    magazzino.Leggi([&](Connessione& db) {
        // The first read fixes the snapshot that every file below is written from.
        {
            auto q = db.Prepara("SELECT 1 FROM aziende WHERE codice = ?");
            q.Lega(1, azienda);
            if (!q.Passo()) return;
        }
        esito.aziendaTrovata = true;
        const StatoGiornale giornale = LeggiGiornale(db, azienda, richiesta ? richiesta->punto : std::string());
        const Dopo dopo = InizioModifiche(db, azienda, giornale, richiesta);
        esito.modifiche = dopo.has_value();
        esito.sequenza = giornale.ultima;
        const Attributi attributi = {{"versione", std::to_string(dopo ? VersioneFormatoModifiche : VersioneFormato)},
                                     {"azienda", std::string(azienda)},
                                     {"istante", istanti.perFile},
                                     {"tipo", dopo ? "modifiche" : "completa"},
                                     {"archivio", giornale.archivio},
                                     {"da", std::to_string(dopo.value_or(0))},
                                     {"a", std::to_string(giornale.ultima)},
                                     {"punto", esito.punto},
                                     {"origine", richiesta ? richiesta->Testo() : std::string()}};
        lavoro = std::make_unique<CartellaLavoro>(radice);
        const auto& cartella = lavoro->Percorso();
        ScriviConti(db, azienda, dopo, cartella, ConRighe(attributi, giornale.conti), scritti);
        esito.movimenti = ScriviMovimenti(db, azienda, dopo, cartella, ConRighe(attributi, giornale.movimenti),
                                          ConRighe(attributi, 2 * giornale.movimenti), scritti);
        ScriviCausali(cartella, ConRighe(attributi, static_cast<std::int64_t>(Causali.size())), scritti);
        ScriviEsercizi(db, azienda, dopo, cartella, ConRighe(attributi, giornale.esercizi), scritti);
    });
    if (!esito.aziendaTrovata) return esito;
    for (const FileScritto& f : scritti) esito.byte += f.byte;
    ScriviManifesto(lavoro->Percorso(), scritti);

    SincronizzaCartella(lavoro->Percorso());
    const std::string base = istanti.perNome + "-" + AziendaPerNome(azienda) + "-";
    std::filesystem::path destinazione = radice / (base + lavoro->Suffisso());
    // The six characters are unique among working folders that exist at the same time, not
    // among all published ones: on the rare clash take another suffix.
    for (int tentativo = 0; !lavoro->Pubblica(destinazione); ++tentativo) {
        if (tentativo == 100) throw ErroreEsportazione("Impossibile dare un nome alla cartella di esportazione");
        destinazione = radice / (base + SuffissoCasuale());
    }
    SincronizzaCartella(radice);
    esito.cartella = destinazione;
    try {
        RegistraPunto(magazzino, azienda, esito.punto, esito.sequenza, conservazione);
    } catch (const std::exception&) {
    }
    return esito;
}

}  // namespace pandexd::db2con
