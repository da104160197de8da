// See ScrittoriEsportazione.h and docs/formato-esportazione.md.
#include "db2con/ScrittoriEsportazione.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

#include "db2con/CartellaLavoro.h"
#include "db2con/CodaLotti.h"
#include "db2con/Esportazione.h"
#include "db2con/ScrittoreFileXml.h"
#include "store/Sql.h"

namespace pandexd::db2con {

namespace {

// yyyymmdd as yyyy-mm-dd. A stored value of another form is written as it is rather than
// dropped: the loader then sees what the store holds.
std::string_view DataIso(std::string_view data, char (&buffer)[11]) {
    if (data.size() != 8) return data;
    for (char c : data) {
        if (!Cifra(c)) return data;
    }
    std::memcpy(buffer, data.data(), 4);
    buffer[4] = '-';
    std::memcpy(buffer + 5, data.data() + 4, 2);
    buffer[7] = '-';
    std::memcpy(buffer + 8, data.data() + 6, 2);
    return {buffer, 10};
}

void Annota(FileScritti& scritti, const std::filesystem::path& percorso, const ScrittoreFileXml& f) {
    scritti.push_back({percorso.filename().string(), f.ByteScritti(), f.ImprontaFile()});
}

// A file of one root element, `radice`.xml, whose rows `righe` writes; noted among the files
// written once closed.
template <class Righe>
void ScriviFileSemplice(const std::filesystem::path& cartella, std::string_view radice, const Attributi& attributi,
                        FileScritti& scritti, Righe&& righe) {
    const auto percorso = cartella / (std::string(radice) + ".xml");
    ScrittoreFileXml f(percorso);
    f.ApriRadice(radice, attributi);
    righe(f);
    f.ChiudiRadice(radice);
    f.Chiudi();
    Annota(scritti, percorso, f);
}

void FormattaEventi(const Lotto& lotto, std::string_view azienda, ScrittoreFileXml& f) {
    char d1[11], d2[11];
    for (const RigaLetta& r : lotto.righe) {
        f.ApriRiga("Evento");
        f.Campo("Azienda", azienda);
        f.Campo("Serie", lotto.Campo(r, Serie));
        f.Campo("Esercizio", lotto.Campo(r, Esercizio));
        f.Campo("Numero", r.numero);
        f.Campo("Data", DataIso(lotto.Campo(r, Data), d1));
        f.Campo("Causale", lotto.Campo(r, CausaleMov));
        f.Campo("Descrizione", lotto.Campo(r, Descrizione));
        f.Campo("Scadenza", DataIso(lotto.Campo(r, Scadenza), d2));
        f.Campo("Periodicita", lotto.Campo(r, Periodicita));
        f.Campo("Mesi", lotto.Campo(r, Mesi));
        f.Campo("Modificato", lotto.Campo(r, Modificato));
        f.ChiudiRiga("Evento");
    }
}

void FormattaRighe(const Lotto& lotto, std::string_view azienda, ScrittoreFileXml& f) {
    for (const RigaLetta& r : lotto.righe) {
        for (int riga = 1; riga <= 2; ++riga) {
            f.ApriRiga("Movimento");
            f.Campo("Azienda", azienda);
            f.Campo("Serie", lotto.Campo(r, Serie));
            f.Campo("Esercizio", lotto.Campo(r, Esercizio));
            f.Campo("Numero", r.numero);
            f.Campo("Riga", std::int64_t{riga});
            f.Campo("Segno", riga == 1 ? "D" : "A");
            f.Campo("Conto", lotto.Campo(r, riga == 1 ? ContoDare : ContoAvere));
            f.Campo("ContoBanca", lotto.Campo(r, ContoBanca));
            f.Campo("Importo", r.importo);
            f.ChiudiRiga("Movimento");
        }
    }
}

// The tombstones of a changes export: one Rimosso row per key the query gives (the keys
// removed after the sequence and not there again at the snapshot), the key as one field.
void ScriviRimossi(Connessione& db, const char* sql, std::string_view azienda, std::int64_t dopo,
                   std::string_view campo, ScrittoreFileXml& f) {
    auto q = db.Prepara(sql);
    q.LegaTutti(azienda, dopo);
    while (q.Passo()) {
        f.ApriRiga("Rimosso");
        f.Campo(campo, q.Vista(0));
        f.ChiudiRiga("Rimosso");
    }
}

struct EventoRimosso {
    std::string serie, esercizio;
    std::int64_t numero = 0;
    auto operator<=>(const EventoRimosso&) const = default;
};

// serie|esercizio|numero, split from the right (a series could hold the separator). False
// for a key of another form, which only a hand-made tombstone can have.
bool LeggiChiaveEvento(std::string_view chiave, EventoRimosso& e) {
    const auto ultimo = chiave.rfind('|');
    if (ultimo == std::string_view::npos || ultimo == 0) return false;
    const auto penultimo = chiave.rfind('|', ultimo - 1);
    if (penultimo == std::string_view::npos) return false;
    const std::string_view numero = chiave.substr(ultimo + 1);
    if (numero.empty() || numero.size() > 18) return false;
    e.numero = 0;
    for (char c : numero) {
        if (!Cifra(c)) return false;
        e.numero = e.numero * 10 + (c - '0');
    }
    e.serie.assign(chiave.substr(0, penultimo));
    e.esercizio.assign(chiave.substr(penultimo + 1, ultimo - penultimo - 1));
    return true;
}

// The identities of the movements removed after `dopo` (deleted, or moved to another fiscal
// year) that no movement holds at the snapshot, in the order of the events. Their number is
// bounded by the tombstones kept (the pruning).
std::vector<EventoRimosso> EventiRimossi(Connessione& db, std::string_view azienda, std::int64_t dopo) {
    auto lapidi = db.Prepara(
        "SELECT DISTINCT chiave FROM lapidi WHERE azienda = ?1 AND tabella = 'movimenti_extra' AND seq > ?2");
    lapidi.LegaTutti(azienda, dopo);
    std::vector<EventoRimosso> rimossi;
    EventoRimosso e;
    while (lapidi.Passo()) {
        if (!LeggiChiaveEvento(lapidi.Vista(0), e)) continue;
        auto esiste = db.Prepara(
            "SELECT 1 FROM movimenti_extra WHERE azienda = ?1 AND serie = ?2 AND esercizio = ?3 AND numero = ?4");
        esiste.LegaTutti(azienda, e.serie, e.esercizio, e.numero);
        if (!esiste.Passo()) rimossi.push_back(e);
    }
    std::sort(rimossi.begin(), rimossi.end());
    return rimossi;
}

void FormattaEventiRimossi(const std::vector<EventoRimosso>& rimossi, std::string_view azienda, ScrittoreFileXml& f) {
    for (const EventoRimosso& e : rimossi) {
        f.ApriRiga("Rimosso");
        f.Campo("Azienda", azienda);
        f.Campo("Serie", e.serie);
        f.Campo("Esercizio", e.esercizio);
        f.Campo("Numero", e.numero);
        f.ChiudiRiga("Rimosso");
    }
}

}  // namespace

Attributi ConRighe(Attributi attributi, std::int64_t righe) {
    attributi.emplace_back("righe", std::to_string(righe));
    return attributi;
}

void ScriviCausali(const std::filesystem::path& cartella, const Attributi& attributi, FileScritti& scritti) {
    ScriviFileSemplice(cartella, "TipiEventiContabili", attributi, scritti, [](ScrittoreFileXml& f) {
        for (const Causale& c : Causali) {
            f.ApriRiga("TipoEvento");
            f.Campo("Codice", c.codice);
            f.Campo("Descrizione", c.descrizione);
            f.ChiudiRiga("TipoEvento");
        }
    });
}

void ScriviEsercizi(Connessione& db, std::string_view azienda, Dopo dopo, const std::filesystem::path& cartella,
                    const Attributi& attributi, FileScritti& scritti) {
    ScriviFileSemplice(cartella, "EserciziContabili", attributi, scritti, [&](ScrittoreFileXml& f) {
        auto q =
            db.Prepara(dopo ? "SELECT codice, data_inizio, data_fine FROM esercizi WHERE azienda = ?1 AND seq > ?2 "
                              "ORDER BY data_inizio, codice"
                            : "SELECT codice, data_inizio, data_fine FROM esercizi WHERE azienda = ?1 "
                              "ORDER BY data_inizio, codice");
        q.Lega(1, azienda);
        if (dopo) q.Lega(2, *dopo);
        char d1[11], d2[11];
        while (q.Passo()) {
            f.ApriRiga("Esercizio");
            f.Campo("Azienda", azienda);
            f.Campo("Codice", q.Vista(0));
            f.Campo("DataInizio", DataIso(q.Vista(1), d1));
            f.Campo("DataFine", DataIso(q.Vista(2), d2));
            f.ChiudiRiga("Esercizio");
        }
        if (dopo) {
            ScriviRimossi(db,
                          "SELECT DISTINCT l.chiave FROM lapidi l WHERE l.azienda = ?1 AND l.tabella = 'esercizi' "
                          "AND l.seq > ?2 AND NOT EXISTS (SELECT 1 FROM esercizi e WHERE e.azienda = l.azienda "
                          "AND e.codice = l.chiave) ORDER BY l.chiave",
                          azienda, *dopo, "Codice", f);
        }
    });
}

void ScriviConti(Connessione& db, std::string_view azienda, Dopo dopo, const std::filesystem::path& cartella,
                 const Attributi& attributi, FileScritti& scritti) {
    ScriviFileSemplice(cartella, "ContiContabili", attributi, scritti, [&](ScrittoreFileXml& f) {
        // An account is changed also when its ledger is: the ledger's description and kind are
        // fields of its rows.
        auto q = db.Prepara(dopo ? "SELECT c.codice_mastro, c.codice_conto, c.descrizione, m.descrizione, m.tipo, "
                                   "c.utilizzabile FROM conti c JOIN mastri m ON m.azienda = c.azienda AND m.codice = "
                                   "c.codice_mastro WHERE c.azienda = ?1 AND (c.seq > ?2 OR m.seq > ?2) "
                                   "ORDER BY c.codice_mastro, c.codice_conto"
                                 : "SELECT c.codice_mastro, c.codice_conto, c.descrizione, m.descrizione, m.tipo, "
                                   "c.utilizzabile FROM conti c JOIN mastri m ON m.azienda = c.azienda AND m.codice = "
                                   "c.codice_mastro WHERE c.azienda = ?1 ORDER BY c.codice_mastro, c.codice_conto");
        q.Lega(1, azienda);
        if (dopo) q.Lega(2, *dopo);
        std::string codice;
        while (q.Passo()) {
            codice.assign(q.Vista(0));
            codice.append(q.Vista(1));
            f.ApriRiga("Conto");
            f.Campo("Codice", codice);
            f.Campo("CodiceMastro", q.Vista(0));
            f.Campo("CodiceConto", q.Vista(1));
            f.Campo("Descrizione", q.Vista(2));
            f.Campo("DescrizioneMastro", q.Vista(3));
            f.Campo("TipoMastro", q.Vista(4));
            f.Campo("Utilizzabile", q.Intero(5) != 0 ? std::int64_t{1} : std::int64_t{0});
            f.ChiudiRiga("Conto");
        }
        if (dopo) {
            ScriviRimossi(db,
                          "SELECT DISTINCT l.chiave FROM lapidi l WHERE l.azienda = ?1 AND l.tabella = 'conti' "
                          "AND l.seq > ?2 AND NOT EXISTS (SELECT 1 FROM conti c WHERE c.azienda = l.azienda "
                          "AND c.codice_mastro = substr(l.chiave, 1, 2) AND c.codice_conto = substr(l.chiave, 3)) "
                          "ORDER BY l.chiave",
                          azienda, *dopo, "Codice", f);
        }
    });
}

// Events and their lines in one pass over the movements, in the order of the unique index
// (no sort, whatever the number of rows). This thread scans; one thread per file formats
// its rows, and each file's own thread writes them.
std::int64_t ScriviMovimenti(Connessione& db, std::string_view azienda, Dopo dopo,
                             const std::filesystem::path& cartella, const Attributi& attributiEventi,
                             const Attributi& attributiRighe, FileScritti& scritti) {
    const auto percorsoEventi = cartella / "EventiContabili.xml";
    const auto percorsoRighe = cartella / "MovimentiContabili.xml";
    ScrittoreFileXml eventi(percorsoEventi);
    ScrittoreFileXml righe(percorsoRighe);
    eventi.ApriRadice("EventiContabili", attributiEventi);
    righe.ApriRadice("MovimentiContabili", attributiRighe);

    // Read before the scan, in the same snapshot; the events' thread writes them after the
    // last event (lines have none: a removed event removes its lines).
    const std::vector<EventoRimosso> rimossi = dopo ? EventiRimossi(db, azienda, *dopo) : std::vector<EventoRimosso>{};
    CodaLotti coda(2);
    const auto formattatore = [&](std::size_t lettore, ScrittoreFileXml& f, const char* radice,
                                  void (*formatta)(const Lotto&, std::string_view, ScrittoreFileXml&),
                                  const std::vector<EventoRimosso>* daAggiungere) {
        return std::thread([&coda, &f, azienda, lettore, radice, formatta, daAggiungere] {
            try {
                while (const Lotto* lotto = coda.Prossimo(lettore)) {
                    formatta(*lotto, azienda, f);
                    coda.Letto(lettore);
                }
                if (!coda.Completa()) return;
                if (daAggiungere) FormattaEventiRimossi(*daAggiungere, azienda, f);
                f.ChiudiRadice(radice);
                f.Termina();
            } catch (...) {
                coda.Fallito(std::current_exception());
            }
        });
    };
    // Whatever happens below, the formatting threads are stopped and joined before the
    // writers and the ring they use go away.
    struct Attesa {
        CodaLotti& coda;
        std::thread eventi, righe;
        ~Attesa() {
            coda.Fine(false);  // no effect once the scan has ended it
            if (eventi.joinable()) eventi.join();
            if (righe.joinable()) righe.join();
        }
    };

    std::int64_t movimenti = 0;
    {
        Attesa attesa{coda, {}, {}};
        attesa.eventi = formattatore(0, eventi, "EventiContabili", FormattaEventi, &rimossi);
        attesa.righe = formattatore(1, righe, "MovimentiContabili", FormattaRighe, nullptr);
        // The complete export reads in the order of the unique index; the changes take the
        // sequence index (partial: "seq > 0" lets the planner use it) and sort the few rows.
        auto q = db.Prepara(dopo ? "SELECT serie, esercizio, numero, data, causale, conto_dare, conto_avere, "
                                   "conto_banca, descrizione, scadenza, importo, periodicita, mesi, modificato_il "
                                   "FROM movimenti_extra WHERE azienda = ?1 AND seq > ?2 AND seq > 0 "
                                   "ORDER BY serie, esercizio, numero"
                                 : "SELECT serie, esercizio, numero, data, causale, conto_dare, conto_avere, "
                                   "conto_banca, descrizione, scadenza, importo, periodicita, mesi, modificato_il "
                                   "FROM movimenti_extra WHERE azienda = ?1 ORDER BY serie, esercizio, numero");
        q.Lega(1, azienda);
        if (dopo) q.Lega(2, *dopo);
        // Column of the query for each text kept.
        static constexpr std::array<int, ColonneTesto> colonne = {0, 1, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13};
        Lotto* lotto = &coda.DaRiempire();
        while (q.Passo()) {
            ++movimenti;
            RigaLetta& r = lotto->righe.emplace_back();
            for (std::size_t c = 0; c < ColonneTesto; ++c) {
                const std::string_view v = q.Vista(colonne[c]);
                r.inizio[c] = lotto->testo.size();
                r.lunghezza[c] = static_cast<std::uint32_t>(v.size());
                lotto->testo.append(v);
            }
            r.numero = q.Intero(2);
            r.importo = q.Intero(10);
            if (lotto->righe.size() == CodaLotti::RighePerLotto || lotto->testo.size() >= CodaLotti::TestoPerLotto) {
                coda.Pubblica();
                lotto = &coda.DaRiempire();
            }
        }
        if (!lotto->righe.empty()) coda.Pubblica();
        coda.Fine(true);
    }
    if (auto errore = coda.Errore()) std::rethrow_exception(errore);
    eventi.Chiudi();
    righe.Chiudi();
    Annota(scritti, percorsoEventi, eventi);
    Annota(scritti, percorsoRighe, righe);
    return movimenti;
}

}  // namespace pandexd::db2con
