// Schema of the host store, as versioned steps. The version lives in PRAGMA user_version;
// storia_schema keeps when each step ran.
//
// Tables (version 1):
//   aziende               companies: codice ("504"), ragione_sociale
//   mastri                ledgers: azienda, codice (2 characters), descrizione,
//                         tipo ('' or 'BANCA')
//   conti                 accounts: azienda, codice_mastro, codice_conto (the 5 characters
//                         after the ledger code; ledger + conto = the 7-character account code),
//                         descrizione, descrizione_maiuscola (descrizione upper-cased by
//                         Maiuscole(), what searches compare), utilizzabile (1 = may be used in
//                         extra movements)
//   esercizi              fiscal years: azienda, codice ("025"), data_inizio, data_fine
//                         (yyyymmdd, both included; ranges of one company never overlap)
//   impostazioni_serie    per company and fiscal year, the series extra movements use:
//                         serie ('' = none set), impegnata (1 = series engaged, registrations
//                         refused), primo_numero (number of the first registration)
//   numeratori            last number given per company, series and fiscal year; numbers are
//                         never given twice, also when a movement later moves to another year
//   movimenti_extra       extra movements: azienda, serie, esercizio, numero (identity, unique),
//                         data (yyyymmdd), causale ('00001'..'00009'), conto_dare, conto_avere,
//                         conto_banca ('' or 7 characters), descrizione (the user's text: the
//                         '@' of the wire form back to ','), scadenza (yyyymmdd or '' for none),
//                         importo (hundredths, > 0), periodicita ('M','2','3','4','6','A'), mesi,
//                         creato_il, modificato_il (UTC, ISO 8601)
//   modifiche_in_sospeso  the modification scratch state: every registration and change since
//                         it was last cleared (the command "rm -f /tmp/EXTRAMOD" clears all of
//                         it); operazione ('REGISTRAZIONE', 'MODIFICA', 'CAMBIOREGISTRAZIONE'),
//                         the movement's identity after the change and before it
//   storia_schema         versione, descrizione, applicata_il
//
// Version 2 changes no table: it turns the '@' that earlier hosts stored for commas in the
// descriptions of movements into ','.
//
// Version 3 adds the change journal the incremental export reads:
//   identita_archivio     one row: id, a random text made once, so that a replica can tell
//                         this store from another (a copy keeps it: a copy is the same store)
//   sequenze              per company, ultima: the last change sequence given
//   lapidi                tombstones: azienda, seq, tabella, chiave (the exported key, fields
//                         joined by '|'), momento; a removed row or a movement's old identity
//   seq                   a column of esercizi, mastri, conti and movimenti_extra: the sequence
//                         of the row's last change
// Triggers give the sequences, inside the transaction that makes the change, so a change made
// by any program (the generator, the sqlite3 shell) is seen. Existing rows get sequence 1.
// A row whose key or company changes leaves a tombstone of its old key in its old company.
//
// Version 4 adds potata_fino to sequenze: the highest sequence of a tombstone removed by the
// pruning (0: none yet). Changes after a sequence below it can no longer be told.
//
// Version 5 serves the account completion as you type:
//   descrizione_normalizzata  a column of conti: MaiuscoleSenzaAccenti(descrizione), written
//                         by the writers of conti beside descrizione_maiuscola (existing rows:
//                         the step fills it); conti_per_normalizzata orders it per company
//   conti_trigrammi       trigram index (FTS5) of the normalized descriptions with the
//                         account's key, kept by triggers on conti: "contains" for 3+ letters
//
// Version 6 adds punti_storia: per company, the points of the store's history its exports gave
// out (punto, a random text; seq, the company's sequence then; momento). A replica's position
// names one; a position whose point the store does not record (a store restored from a backup
// made before the point was given, a forged position) is not in this store's history and gets
// a complete export. Not journaled: a backup keeps exactly the points it had.
// It adds conteggi too: per company and table (conti, movimenti_extra, esercizi), the rows
// the company has, kept by triggers in the transaction that adds or removes a row (whatever
// program makes it), so that an export says what the company adds up to without counting.
#include "store/Migrazioni.h"

#include <string>

#include "store/Sql.h"

namespace pandexd {

namespace {

constexpr Migrazione TutteLeMigrazioni[] = {
    {1, "Schema iniziale: aziende, mastri, conti, esercizi, serie, movimenti extra", R"SQL(
CREATE TABLE aziende (
    codice           TEXT PRIMARY KEY,
    ragione_sociale  TEXT NOT NULL DEFAULT ''
) WITHOUT ROWID;

CREATE TABLE mastri (
    azienda      TEXT NOT NULL REFERENCES aziende(codice),
    codice       TEXT NOT NULL CHECK (length(codice) = 2),
    descrizione  TEXT NOT NULL,
    tipo         TEXT NOT NULL DEFAULT '' CHECK (tipo IN ('', 'BANCA')),
    PRIMARY KEY (azienda, codice)
) WITHOUT ROWID;

CREATE TABLE conti (
    azienda                TEXT NOT NULL,
    codice_mastro          TEXT NOT NULL,
    codice_conto           TEXT NOT NULL CHECK (length(codice_conto) = 5),
    descrizione            TEXT NOT NULL CHECK (descrizione <> ''),
    descrizione_maiuscola  TEXT NOT NULL,
    utilizzabile           INTEGER NOT NULL DEFAULT 1 CHECK (utilizzabile IN (0, 1)),
    PRIMARY KEY (azienda, codice_mastro, codice_conto),
    FOREIGN KEY (azienda, codice_mastro) REFERENCES mastri(azienda, codice)
) WITHOUT ROWID;
-- Serves the "begins with" search as a range within one ledger.
CREATE INDEX conti_per_descrizione ON conti(azienda, codice_mastro, descrizione_maiuscola);

CREATE TABLE esercizi (
    azienda      TEXT NOT NULL REFERENCES aziende(codice),
    codice       TEXT NOT NULL,
    data_inizio  TEXT NOT NULL CHECK (length(data_inizio) = 8),
    data_fine    TEXT NOT NULL CHECK (length(data_fine) = 8 AND data_fine >= data_inizio),
    PRIMARY KEY (azienda, codice)
) WITHOUT ROWID;
CREATE INDEX esercizi_per_data ON esercizi(azienda, data_inizio);

CREATE TABLE impostazioni_serie (
    azienda       TEXT NOT NULL,
    esercizio     TEXT NOT NULL,
    serie         TEXT NOT NULL DEFAULT '',
    impegnata     INTEGER NOT NULL DEFAULT 0 CHECK (impegnata IN (0, 1)),
    primo_numero  INTEGER NOT NULL DEFAULT 1 CHECK (primo_numero > 0),
    PRIMARY KEY (azienda, esercizio),
    FOREIGN KEY (azienda, esercizio) REFERENCES esercizi(azienda, codice)
) WITHOUT ROWID;

CREATE TABLE numeratori (
    azienda        TEXT NOT NULL,
    serie          TEXT NOT NULL,
    esercizio      TEXT NOT NULL,
    ultimo_numero  INTEGER NOT NULL,
    PRIMARY KEY (azienda, serie, esercizio),
    FOREIGN KEY (azienda, esercizio) REFERENCES esercizi(azienda, codice)
) WITHOUT ROWID;

CREATE TABLE movimenti_extra (
    id             INTEGER PRIMARY KEY,
    azienda        TEXT NOT NULL,
    serie          TEXT NOT NULL,
    esercizio      TEXT NOT NULL,
    numero         INTEGER NOT NULL CHECK (numero > 0),
    data           TEXT NOT NULL CHECK (length(data) = 8),
    causale        TEXT NOT NULL CHECK (length(causale) = 5 AND causale BETWEEN '00001' AND '00009'),
    conto_dare     TEXT NOT NULL CHECK (length(conto_dare) = 7),
    conto_avere    TEXT NOT NULL CHECK (length(conto_avere) = 7),
    conto_banca    TEXT NOT NULL DEFAULT '' CHECK (conto_banca = '' OR length(conto_banca) = 7),
    descrizione    TEXT NOT NULL,
    scadenza       TEXT NOT NULL DEFAULT '' CHECK (scadenza = '' OR length(scadenza) = 8),
    importo        INTEGER NOT NULL CHECK (importo > 0),
    periodicita    TEXT NOT NULL CHECK (periodicita IN ('M', '2', '3', '4', '6', 'A')),
    mesi           TEXT NOT NULL DEFAULT '',
    creato_il      TEXT NOT NULL,
    modificato_il  TEXT NOT NULL,
    UNIQUE (azienda, serie, esercizio, numero),
    FOREIGN KEY (azienda, esercizio) REFERENCES esercizi(azienda, codice)
);
CREATE INDEX movimenti_per_data ON movimenti_extra(azienda, data);

CREATE TABLE modifiche_in_sospeso (
    id                    INTEGER PRIMARY KEY,
    azienda               TEXT NOT NULL,
    operazione            TEXT NOT NULL
                          CHECK (operazione IN ('REGISTRAZIONE', 'MODIFICA', 'CAMBIOREGISTRAZIONE')),
    id_movimento          INTEGER NOT NULL REFERENCES movimenti_extra(id) ON DELETE CASCADE,
    serie                 TEXT NOT NULL,
    esercizio             TEXT NOT NULL,
    numero                INTEGER NOT NULL,
    serie_precedente      TEXT NOT NULL,
    esercizio_precedente  TEXT NOT NULL,
    numero_precedente     INTEGER NOT NULL,
    momento               TEXT NOT NULL
);
CREATE INDEX modifiche_per_azienda ON modifiche_in_sospeso(azienda, id);
CREATE INDEX modifiche_per_movimento ON modifiche_in_sospeso(id_movimento);
)SQL"},
    {2, "Descrizioni dei movimenti con le virgole al posto delle chiocciole", R"SQL(
UPDATE movimenti_extra SET descrizione = replace(descrizione, '@', ',') WHERE instr(descrizione, '@') > 0;
)SQL"},
    {3, "Giornale delle modifiche: identità dell'archivio, sequenze per azienda, lapidi", R"SQL(
CREATE TABLE identita_archivio (
    id         TEXT NOT NULL,
    creata_il  TEXT NOT NULL
);
INSERT INTO identita_archivio (id, creata_il) VALUES (lower(hex(randomblob(16))), strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));

CREATE TABLE sequenze (
    azienda  TEXT PRIMARY KEY,
    ultima   INTEGER NOT NULL
) WITHOUT ROWID;
INSERT INTO sequenze (azienda, ultima) SELECT codice, 1 FROM aziende;

CREATE TABLE lapidi (
    azienda  TEXT NOT NULL,
    seq      INTEGER NOT NULL,
    tabella  TEXT NOT NULL,
    chiave   TEXT NOT NULL,
    momento  TEXT NOT NULL,
    PRIMARY KEY (azienda, seq, tabella, chiave)
) WITHOUT ROWID;

ALTER TABLE esercizi ADD COLUMN seq INTEGER NOT NULL DEFAULT 0;
UPDATE esercizi SET seq = 1;
CREATE TRIGGER esercizi_inserita AFTER INSERT ON esercizi BEGIN
    INSERT INTO sequenze (azienda, ultima) VALUES (NEW.azienda, 1)
        ON CONFLICT (azienda) DO UPDATE SET ultima = ultima + 1;
    UPDATE esercizi SET seq = (SELECT ultima FROM sequenze WHERE azienda = NEW.azienda) WHERE azienda = NEW.azienda AND codice = NEW.codice;
END;
CREATE TRIGGER esercizi_modificata AFTER UPDATE ON esercizi WHEN NEW.seq = OLD.seq BEGIN
    INSERT INTO sequenze (azienda, ultima) SELECT OLD.azienda, 1
        WHERE OLD.azienda IS NOT NEW.azienda OR OLD.codice IS NOT NEW.codice
        ON CONFLICT (azienda) DO UPDATE SET ultima = ultima + 1;
    INSERT INTO lapidi (azienda, seq, tabella, chiave, momento)
        SELECT OLD.azienda, ultima, 'esercizi', OLD.codice, strftime('%Y-%m-%dT%H:%M:%SZ', 'now')
        FROM sequenze WHERE azienda = OLD.azienda
        AND (OLD.azienda IS NOT NEW.azienda OR OLD.codice IS NOT NEW.codice);
    INSERT INTO sequenze (azienda, ultima) VALUES (NEW.azienda, 1)
        ON CONFLICT (azienda) DO UPDATE SET ultima = ultima + 1;
    UPDATE esercizi SET seq = (SELECT ultima FROM sequenze WHERE azienda = NEW.azienda) WHERE azienda = NEW.azienda AND codice = NEW.codice;
END;
CREATE TRIGGER esercizi_rimossa AFTER DELETE ON esercizi BEGIN
    INSERT INTO sequenze (azienda, ultima) VALUES (OLD.azienda, 1)
        ON CONFLICT (azienda) DO UPDATE SET ultima = ultima + 1;
    INSERT INTO lapidi (azienda, seq, tabella, chiave, momento)
        SELECT OLD.azienda, ultima, 'esercizi', OLD.codice, strftime('%Y-%m-%dT%H:%M:%SZ', 'now')
        FROM sequenze WHERE azienda = OLD.azienda;
END;
ALTER TABLE mastri ADD COLUMN seq INTEGER NOT NULL DEFAULT 0;
UPDATE mastri SET seq = 1;
CREATE TRIGGER mastri_inserita AFTER INSERT ON mastri BEGIN
    INSERT INTO sequenze (azienda, ultima) VALUES (NEW.azienda, 1)
        ON CONFLICT (azienda) DO UPDATE SET ultima = ultima + 1;
    UPDATE mastri SET seq = (SELECT ultima FROM sequenze WHERE azienda = NEW.azienda) WHERE azienda = NEW.azienda AND codice = NEW.codice;
END;
CREATE TRIGGER mastri_modificata AFTER UPDATE ON mastri WHEN NEW.seq = OLD.seq BEGIN
    INSERT INTO sequenze (azienda, ultima) SELECT OLD.azienda, 1
        WHERE OLD.azienda IS NOT NEW.azienda OR OLD.codice IS NOT NEW.codice
        ON CONFLICT (azienda) DO UPDATE SET ultima = ultima + 1;
    INSERT INTO lapidi (azienda, seq, tabella, chiave, momento)
        SELECT OLD.azienda, ultima, 'mastri', OLD.codice, strftime('%Y-%m-%dT%H:%M:%SZ', 'now')
        FROM sequenze WHERE azienda = OLD.azienda
        AND (OLD.azienda IS NOT NEW.azienda OR OLD.codice IS NOT NEW.codice);
    INSERT INTO sequenze (azienda, ultima) VALUES (NEW.azienda, 1)
        ON CONFLICT (azienda) DO UPDATE SET ultima = ultima + 1;
    UPDATE mastri SET seq = (SELECT ultima FROM sequenze WHERE azienda = NEW.azienda) WHERE azienda = NEW.azienda AND codice = NEW.codice;
END;
CREATE TRIGGER mastri_rimossa AFTER DELETE ON mastri BEGIN
    INSERT INTO sequenze (azienda, ultima) VALUES (OLD.azienda, 1)
        ON CONFLICT (azienda) DO UPDATE SET ultima = ultima + 1;
    INSERT INTO lapidi (azienda, seq, tabella, chiave, momento)
        SELECT OLD.azienda, ultima, 'mastri', OLD.codice, strftime('%Y-%m-%dT%H:%M:%SZ', 'now')
        FROM sequenze WHERE azienda = OLD.azienda;
END;
ALTER TABLE conti ADD COLUMN seq INTEGER NOT NULL DEFAULT 0;
UPDATE conti SET seq = 1;
CREATE TRIGGER conti_inserita AFTER INSERT ON conti BEGIN
    INSERT INTO sequenze (azienda, ultima) VALUES (NEW.azienda, 1)
        ON CONFLICT (azienda) DO UPDATE SET ultima = ultima + 1;
    UPDATE conti SET seq = (SELECT ultima FROM sequenze WHERE azienda = NEW.azienda) WHERE azienda = NEW.azienda AND codice_mastro = NEW.codice_mastro AND codice_conto = NEW.codice_conto;
END;
CREATE TRIGGER conti_modificata AFTER UPDATE ON conti WHEN NEW.seq = OLD.seq BEGIN
    INSERT INTO sequenze (azienda, ultima) SELECT OLD.azienda, 1
        WHERE OLD.azienda IS NOT NEW.azienda OR OLD.codice_mastro || OLD.codice_conto IS NOT NEW.codice_mastro || NEW.codice_conto
        ON CONFLICT (azienda) DO UPDATE SET ultima = ultima + 1;
    INSERT INTO lapidi (azienda, seq, tabella, chiave, momento)
        SELECT OLD.azienda, ultima, 'conti', OLD.codice_mastro || OLD.codice_conto, strftime('%Y-%m-%dT%H:%M:%SZ', 'now')
        FROM sequenze WHERE azienda = OLD.azienda
        AND (OLD.azienda IS NOT NEW.azienda OR OLD.codice_mastro || OLD.codice_conto IS NOT NEW.codice_mastro || NEW.codice_conto);
    INSERT INTO sequenze (azienda, ultima) VALUES (NEW.azienda, 1)
        ON CONFLICT (azienda) DO UPDATE SET ultima = ultima + 1;
    UPDATE conti SET seq = (SELECT ultima FROM sequenze WHERE azienda = NEW.azienda) WHERE azienda = NEW.azienda AND codice_mastro = NEW.codice_mastro AND codice_conto = NEW.codice_conto;
END;
CREATE TRIGGER conti_rimossa AFTER DELETE ON conti BEGIN
    INSERT INTO sequenze (azienda, ultima) VALUES (OLD.azienda, 1)
        ON CONFLICT (azienda) DO UPDATE SET ultima = ultima + 1;
    INSERT INTO lapidi (azienda, seq, tabella, chiave, momento)
        SELECT OLD.azienda, ultima, 'conti', OLD.codice_mastro || OLD.codice_conto, strftime('%Y-%m-%dT%H:%M:%SZ', 'now')
        FROM sequenze WHERE azienda = OLD.azienda;
END;
ALTER TABLE movimenti_extra ADD COLUMN seq INTEGER NOT NULL DEFAULT 0;
UPDATE movimenti_extra SET seq = 1;
CREATE TRIGGER movimenti_extra_inserita AFTER INSERT ON movimenti_extra BEGIN
    INSERT INTO sequenze (azienda, ultima) VALUES (NEW.azienda, 1)
        ON CONFLICT (azienda) DO UPDATE SET ultima = ultima + 1;
    UPDATE movimenti_extra SET seq = (SELECT ultima FROM sequenze WHERE azienda = NEW.azienda) WHERE id = NEW.id;
END;
CREATE TRIGGER movimenti_extra_modificata AFTER UPDATE ON movimenti_extra WHEN NEW.seq = OLD.seq BEGIN
    INSERT INTO sequenze (azienda, ultima) SELECT OLD.azienda, 1
        WHERE OLD.azienda IS NOT NEW.azienda OR OLD.serie || '|' || OLD.esercizio || '|' || OLD.numero IS NOT NEW.serie || '|' || NEW.esercizio || '|' || NEW.numero
        ON CONFLICT (azienda) DO UPDATE SET ultima = ultima + 1;
    INSERT INTO lapidi (azienda, seq, tabella, chiave, momento)
        SELECT OLD.azienda, ultima, 'movimenti_extra', OLD.serie || '|' || OLD.esercizio || '|' || OLD.numero, strftime('%Y-%m-%dT%H:%M:%SZ', 'now')
        FROM sequenze WHERE azienda = OLD.azienda
        AND (OLD.azienda IS NOT NEW.azienda OR OLD.serie || '|' || OLD.esercizio || '|' || OLD.numero IS NOT NEW.serie || '|' || NEW.esercizio || '|' || NEW.numero);
    INSERT INTO sequenze (azienda, ultima) VALUES (NEW.azienda, 1)
        ON CONFLICT (azienda) DO UPDATE SET ultima = ultima + 1;
    UPDATE movimenti_extra SET seq = (SELECT ultima FROM sequenze WHERE azienda = NEW.azienda) WHERE id = NEW.id;
END;
CREATE TRIGGER movimenti_extra_rimossa AFTER DELETE ON movimenti_extra BEGIN
    INSERT INTO sequenze (azienda, ultima) VALUES (OLD.azienda, 1)
        ON CONFLICT (azienda) DO UPDATE SET ultima = ultima + 1;
    INSERT INTO lapidi (azienda, seq, tabella, chiave, momento)
        SELECT OLD.azienda, ultima, 'movimenti_extra', OLD.serie || '|' || OLD.esercizio || '|' || OLD.numero, strftime('%Y-%m-%dT%H:%M:%SZ', 'now')
        FROM sequenze WHERE azienda = OLD.azienda;
END;
-- Partial: a new row enters the index once, when its trigger gives it its sequence, not also
-- with the 0 of its insert (the cost of a registration). Queries add "seq > 0" to use them.
CREATE INDEX movimenti_per_sequenza ON movimenti_extra(azienda, seq) WHERE seq > 0;
CREATE INDEX conti_per_sequenza ON conti(azienda, seq) WHERE seq > 0;
)SQL"},
    {4, "Orizzonte delle lapidi potate, per azienda", R"SQL(
ALTER TABLE sequenze ADD COLUMN potata_fino INTEGER NOT NULL DEFAULT 0;
)SQL"},
    {5, "Descrizioni dei conti senza accenti e indice a trigrammi, per il completamento", R"SQL(
ALTER TABLE conti ADD COLUMN descrizione_normalizzata TEXT NOT NULL DEFAULT '';
-- seq goes negative and back so that the journal's trigger, which fires when seq stays,
-- does not record every account as changed.
UPDATE conti SET descrizione_normalizzata = maiuscole_senza_accenti(descrizione), seq = -seq;
UPDATE conti SET seq = -seq WHERE seq < 0;
CREATE INDEX conti_per_normalizzata ON conti(azienda, utilizzabile, descrizione_normalizzata);

CREATE VIRTUAL TABLE conti_trigrammi USING fts5(
    testo, azienda UNINDEXED, codice_mastro UNINDEXED, codice_conto UNINDEXED,
    tokenize = 'trigram case_sensitive 1');
INSERT INTO conti_trigrammi (testo, azienda, codice_mastro, codice_conto)
    SELECT descrizione_normalizzata, azienda, codice_mastro, codice_conto FROM conti;
CREATE TRIGGER conti_trigrammi_inserita AFTER INSERT ON conti BEGIN
    INSERT INTO conti_trigrammi (testo, azienda, codice_mastro, codice_conto)
        VALUES (NEW.descrizione_normalizzata, NEW.azienda, NEW.codice_mastro, NEW.codice_conto);
END;
-- Not on seq: the journal's own updates leave the index alone.
CREATE TRIGGER conti_trigrammi_modificata
    AFTER UPDATE OF azienda, codice_mastro, codice_conto, descrizione_normalizzata ON conti BEGIN
    DELETE FROM conti_trigrammi
        WHERE azienda = OLD.azienda AND codice_mastro = OLD.codice_mastro AND codice_conto = OLD.codice_conto;
    INSERT INTO conti_trigrammi (testo, azienda, codice_mastro, codice_conto)
        VALUES (NEW.descrizione_normalizzata, NEW.azienda, NEW.codice_mastro, NEW.codice_conto);
END;
CREATE TRIGGER conti_trigrammi_rimossa AFTER DELETE ON conti BEGIN
    DELETE FROM conti_trigrammi
        WHERE azienda = OLD.azienda AND codice_mastro = OLD.codice_mastro AND codice_conto = OLD.codice_conto;
END;
)SQL"},
    {6, "Punti della storia dell'archivio dati alle repliche", R"SQL(
CREATE TABLE punti_storia (
    azienda  TEXT NOT NULL,
    punto    TEXT NOT NULL,
    seq      INTEGER NOT NULL,
    momento  TEXT NOT NULL,
    PRIMARY KEY (azienda, punto)
);
CREATE INDEX punti_storia_per_momento ON punti_storia(azienda, momento);

CREATE TABLE conteggi (
    azienda  TEXT NOT NULL,
    tabella  TEXT NOT NULL,
    righe    INTEGER NOT NULL,
    PRIMARY KEY (azienda, tabella)
);
INSERT INTO conteggi (azienda, tabella, righe) SELECT azienda, 'conti', count(*) FROM conti GROUP BY azienda;
INSERT INTO conteggi (azienda, tabella, righe)
    SELECT azienda, 'movimenti_extra', count(*) FROM movimenti_extra GROUP BY azienda;
INSERT INTO conteggi (azienda, tabella, righe) SELECT azienda, 'esercizi', count(*) FROM esercizi GROUP BY azienda;
CREATE TRIGGER conti_contata AFTER INSERT ON conti BEGIN
    INSERT INTO conteggi (azienda, tabella, righe) VALUES (NEW.azienda, 'conti', 1)
        ON CONFLICT (azienda, tabella) DO UPDATE SET righe = righe + 1;
END;
CREATE TRIGGER conti_scontata AFTER DELETE ON conti BEGIN
    UPDATE conteggi SET righe = righe - 1 WHERE azienda = OLD.azienda AND tabella = 'conti';
END;
CREATE TRIGGER conti_spostata AFTER UPDATE OF azienda ON conti WHEN NEW.azienda IS NOT OLD.azienda BEGIN
    UPDATE conteggi SET righe = righe - 1 WHERE azienda = OLD.azienda AND tabella = 'conti';
    INSERT INTO conteggi (azienda, tabella, righe) VALUES (NEW.azienda, 'conti', 1)
        ON CONFLICT (azienda, tabella) DO UPDATE SET righe = righe + 1;
END;
CREATE TRIGGER movimenti_extra_contata AFTER INSERT ON movimenti_extra BEGIN
    INSERT INTO conteggi (azienda, tabella, righe) VALUES (NEW.azienda, 'movimenti_extra', 1)
        ON CONFLICT (azienda, tabella) DO UPDATE SET righe = righe + 1;
END;
CREATE TRIGGER movimenti_extra_scontata AFTER DELETE ON movimenti_extra BEGIN
    UPDATE conteggi SET righe = righe - 1 WHERE azienda = OLD.azienda AND tabella = 'movimenti_extra';
END;
CREATE TRIGGER movimenti_extra_spostata AFTER UPDATE OF azienda ON movimenti_extra WHEN NEW.azienda IS NOT OLD.azienda BEGIN
    UPDATE conteggi SET righe = righe - 1 WHERE azienda = OLD.azienda AND tabella = 'movimenti_extra';
    INSERT INTO conteggi (azienda, tabella, righe) VALUES (NEW.azienda, 'movimenti_extra', 1)
        ON CONFLICT (azienda, tabella) DO UPDATE SET righe = righe + 1;
END;
CREATE TRIGGER esercizi_contata AFTER INSERT ON esercizi BEGIN
    INSERT INTO conteggi (azienda, tabella, righe) VALUES (NEW.azienda, 'esercizi', 1)
        ON CONFLICT (azienda, tabella) DO UPDATE SET righe = righe + 1;
END;
CREATE TRIGGER esercizi_scontata AFTER DELETE ON esercizi BEGIN
    UPDATE conteggi SET righe = righe - 1 WHERE azienda = OLD.azienda AND tabella = 'esercizi';
END;
CREATE TRIGGER esercizi_spostata AFTER UPDATE OF azienda ON esercizi WHEN NEW.azienda IS NOT OLD.azienda BEGIN
    UPDATE conteggi SET righe = righe - 1 WHERE azienda = OLD.azienda AND tabella = 'esercizi';
    INSERT INTO conteggi (azienda, tabella, righe) VALUES (NEW.azienda, 'esercizi', 1)
        ON CONFLICT (azienda, tabella) DO UPDATE SET righe = righe + 1;
END;
)SQL"},
};

}  // namespace

std::span<const Migrazione> Migrazioni() { return TutteLeMigrazioni; }

int VersioneAttuale() { return TutteLeMigrazioni[std::size(TutteLeMigrazioni) - 1].versione; }

void ApplicaMigrazioni(Connessione& db) { ApplicaMigrazioni(db, VersioneAttuale()); }

void ApplicaMigrazioni(Connessione& db, int versioneFinale) {
    db.EseguiTesto(
        "CREATE TABLE IF NOT EXISTS storia_schema ("
        " versione INTEGER PRIMARY KEY, descrizione TEXT NOT NULL, applicata_il TEXT NOT NULL)");
    auto versioneCorrente = [&] {
        auto q = db.Prepara("PRAGMA user_version");
        q.Passo();
        return static_cast<int>(q.Intero(0));
    };
    int versione = versioneCorrente();
    if (versione > VersioneAttuale()) {
        throw ErroreMagazzino(0, "L'archivio ha lo schema versione " + std::to_string(versione) +
                                     ", più recente di quello che questo pandexd conosce (" +
                                     std::to_string(VersioneAttuale()) + ")");
    }
    for (const Migrazione& m : TutteLeMigrazioni) {
        if (m.versione <= versione || m.versione > versioneFinale) continue;
        db.EseguiTesto("BEGIN IMMEDIATE");
        try {
            // Re-read inside the write lock: another process may have migrated meanwhile.
            if (versioneCorrente() >= m.versione) {
                db.EseguiTesto("COMMIT");
                continue;
            }
            db.EseguiTesto(m.sql);
            db.Prepara(
                  "INSERT INTO storia_schema (versione, descrizione, applicata_il) "
                  "VALUES (?, ?, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))")
                .LegaTutti(m.versione, m.descrizione)
                .Esegui();
            // user_version takes no bound parameter; the value is our own constant.
            db.EseguiTesto("PRAGMA user_version = " + std::to_string(m.versione));
            db.EseguiTesto("COMMIT");
        } catch (...) {
            try {
                db.EseguiTesto("ROLLBACK");
            } catch (...) {
            }
            throw;
        }
    }
}

}  // namespace pandexd
