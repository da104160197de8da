#include "Conteggi.h"

#include <charconv>

#include "Errore.h"

namespace caricatoredb2 {

std::string DdlConteggi() {
    return "CREATE TABLE IF NOT EXISTS " + std::string(TabellaConteggi) +
           " (Azienda TEXT NOT NULL, Tabella TEXT NOT NULL, Righe BIGINT NOT NULL, RigheCaricate BIGINT NOT NULL, "
           "PRIMARY KEY (Azienda, Tabella))";
}

void PreparaTriggerConteggi(odbc::Connessione& c) {
    // A statement of another program recounts the table's companies that the figures know: rare
    // on a replica, and it leaves the loader's own statements (the setting) at no cost, where a
    // transition table would copy every row the loader writes.
    c.Esegui(std::string("CREATE OR REPLACE FUNCTION caricatoredb2_riconta() RETURNS TRIGGER LANGUAGE plpgsql AS $$ "
                         "BEGIN IF coalesce(current_setting('") +
             ImpostazioneCaricamento +
             "', true), '') = '1' THEN RETURN NULL; END IF; "
             "EXECUTE format('UPDATE %I." +
             std::string(TabellaConteggi) +
             " c SET Righe = (SELECT count(*) FROM %I.%I t WHERE t.Azienda = c.Azienda) WHERE c.Tabella = %L', "
             "TG_TABLE_SCHEMA, TG_TABLE_SCHEMA, TG_TABLE_NAME, TG_ARGV[0]); "
             "RETURN NULL; END $$");
    for (const auto& d : Definizioni()) {
        const std::string tabella(d.tabella);
        const std::string nome = "caricatoredb2_" + tabella + "_righe";
        auto q =
            c.Prepara("SELECT count(*) FROM pg_trigger WHERE tgname = lower(?) AND tgrelid = to_regclass(lower(?))");
        q.LegaTesto(1, nome).LegaTesto(2, tabella);
        q.Esegui();
        const bool presente = q.Avanza() && q.Testo(1) != "0";
        q.ChiudiCursore();
        if (presente) continue;
        c.Esegui("CREATE TRIGGER " + nome + " AFTER INSERT OR DELETE OR TRUNCATE ON " + tabella +
                 " FOR EACH STATEMENT EXECUTE FUNCTION caricatoredb2_riconta('" + tabella + "')");
    }
}

std::optional<Righe> LeggiConteggi(odbc::Connessione& c, const std::string& azienda, bool caricate) {
    auto q = c.Prepara(std::string("SELECT Tabella, ") + (caricate ? "RigheCaricate" : "Righe") + " FROM " +
                       std::string(TabellaConteggi) + " WHERE Azienda = ?");
    q.LegaTesto(1, azienda);
    q.Esegui();
    Righe righe{};
    std::array<bool, 5> visto{};
    while (q.Avanza()) {
        const std::string tabella = q.Testo(1);
        long long n = 0;
        const std::string valore = q.Testo(2);
        if (std::from_chars(valore.data(), valore.data() + valore.size(), n).ec != std::errc()) continue;
        for (std::size_t f = 0; f < Definizioni().size(); ++f) {
            if (Definizioni()[f].tabella == tabella) {
                righe[f] = n;
                visto[f] = true;
            }
        }
    }
    q.ChiudiCursore();
    for (bool v : visto) {
        if (!v) return std::nullopt;
    }
    return righe;
}

void CancellaConteggi(odbc::Connessione& c, const std::string& azienda) {
    auto cancella = c.Prepara("DELETE FROM " + std::string(TabellaConteggi) + " WHERE Azienda = ?");
    cancella.LegaTesto(1, azienda);
    cancella.Esegui();
}

void TogliRighe(odbc::Connessione& c, const std::string& azienda, std::string_view tabella, long long n) {
    auto conta =
        c.Prepara("UPDATE " + std::string(TabellaConteggi) +
                  " SET Righe = Righe - ?, RigheCaricate = RigheCaricate - ? WHERE Azienda = ? AND Tabella = ?");
    conta.LegaIntero64(1, n).LegaIntero64(2, n).LegaTesto(3, azienda).LegaTesto(4, std::string(tabella));
    conta.Esegui();
}

void ScriviConteggi(odbc::Connessione& c, const std::string& azienda, const Righe& righe) {
    CancellaConteggi(c, azienda);
    auto inserisci = c.Prepara("INSERT INTO " + std::string(TabellaConteggi) +
                               " (Azienda, Tabella, Righe, RigheCaricate) VALUES (?, ?, ?, ?)");
    for (std::size_t f = 0; f < Definizioni().size(); ++f) {
        inserisci.LegaTesto(1, azienda).LegaTesto(2, std::string(Definizioni()[f].tabella));
        inserisci.LegaIntero64(3, righe[f]).LegaIntero64(4, righe[f]);
        inserisci.Esegui();
    }
}

Righe ContaRighe(odbc::Connessione& c, const std::string& azienda) {
    Righe righe{};
    for (std::size_t f = 0; f < Definizioni().size(); ++f) {
        auto q = c.Prepara("SELECT count(*) FROM " + std::string(Definizioni()[f].tabella) + " WHERE Azienda = ?");
        q.LegaTesto(1, azienda);
        q.Esegui();
        if (q.Avanza()) {
            const std::string valore = q.Testo(1);
            std::from_chars(valore.data(), valore.data() + valore.size(), righe[f]);
        }
        q.ChiudiCursore();
    }
    return righe;
}

std::optional<long long> RigheAttese(const std::string& attributo, std::string_view file) {
    if (attributo.empty()) return std::nullopt;
    long long n = 0;
    const auto [fine, ec] = std::from_chars(attributo.data(), attributo.data() + attributo.size(), n);
    if (ec != std::errc() || fine != attributo.data() + attributo.size() || n < 0 || attributo.size() > 18)
        throw ErroreCaricamento("Il file " + std::string(file) + " indica un numero di righe non valido (\"" +
                                attributo.substr(0, 20) + "\"): replica non aggiornata");
    return n;
}

void ControllaConteggi(const std::string& azienda, const Righe& replica,
                       const std::array<std::optional<long long>, 5>& attese, bool modifiche) {
    for (std::size_t f = 0; f < Definizioni().size(); ++f) {
        if (!attese[f] || *attese[f] == replica[f]) continue;
        const std::string tabella(Definizioni()[f].tabella);
        if (modifiche)
            throw ErroreCaricamento("Replica non allineata: dopo le modifiche la replica avrebbe " +
                                        std::to_string(replica[f]) + " righe di " + tabella + " per l'azienda " +
                                        azienda + ", l'archivio dell'host ne ha " + std::to_string(*attese[f]),
                                    CodiceErrore::NonAllineata);
        throw ErroreCaricamento("Esportazione incoerente: " + tabella + " ha " + std::to_string(replica[f]) +
                                " righe per l'azienda " + azienda + ", l'host ne dichiara " +
                                std::to_string(*attese[f]) + ": replica non aggiornata");
    }
}

}  // namespace caricatoredb2
