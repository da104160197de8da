// DB2CON with the optional "posizione" member, against the real pandexd on loopback: after a
// complete export at a position, every kind of change (through the host's own requests and
// through SQL, as other tools make them) gives a changes export holding exactly the rows that
// changed and the keys removed; a position the store cannot serve gives a complete export;
// exports made at the same time as registrations are each one snapshot.
#include <httplib.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "Supporto.h"

namespace provadb2con {
namespace {

// The rows of one export file by key (every field, in order, as one text) and the keys of its
// Rimosso rows.
struct Contenuto {
    std::map<std::string, std::string> righe;
    std::set<std::string> rimossi;
};

std::string Chiave(pugi::xml_node riga, const std::vector<std::string>& campi) {
    std::string k;
    for (const auto& c : campi) k += std::string(k.empty() ? "" : "|") + riga.child_value(c.c_str());
    return k;
}

struct Esportazione {
    fs::path cartella;

    std::string Attributo(const std::string& file, const std::string& nome) const {
        FileEsportato f(cartella / file);
        return f.Radice().attribute(nome.c_str()).as_string();
    }
    std::string Tipo() const { return Attributo("ContiContabili.xml", "tipo"); }
    // The position a loader keeps after applying this export.
    std::string Posizione() const {
        return Attributo("ContiContabili.xml", "archivio") + ":" + Attributo("ContiContabili.xml", "a") + ":" +
               Attributo("ContiContabili.xml", "punto");
    }
    std::int64_t A() const { return std::stoll(Attributo("ContiContabili.xml", "a")); }

    Contenuto Leggi(const std::string& file, const std::string& riga, const std::vector<std::string>& campi) const {
        FileEsportato f(cartella / file);
        EXPECT_TRUE(f.esito) << file;
        Contenuto c;
        for (auto r : f.Radice().children()) {
            if (riga == r.name()) {
                std::string valori;
                for (auto campo : r.children()) valori += std::string(campo.name()) + "=" + campo.text().get() + ";";
                EXPECT_TRUE(c.righe.emplace(Chiave(r, campi), valori).second) << file << ": chiave ripetuta";
            } else {
                EXPECT_STREQ(r.name(), "Rimosso") << file;
                EXPECT_TRUE(c.rimossi.insert(Chiave(r, campi)).second) << file << ": lapide ripetuta";
            }
        }
        return c;
    }
    Contenuto Conti() const { return Leggi("ContiContabili.xml", "Conto", {"Codice"}); }
    Contenuto Eventi() const { return Leggi("EventiContabili.xml", "Evento", {"Serie", "Esercizio", "Numero"}); }
    Contenuto Righe() const {
        return Leggi("MovimentiContabili.xml", "Movimento", {"Serie", "Esercizio", "Numero", "Riga"});
    }
    Contenuto Esercizi() const { return Leggi("EserciziContabili.xml", "Esercizio", {"Codice"}); }
};

// What a changes export between `prima` and `dopo` (two complete exports) must hold: the rows
// of `dopo` that are new or differ, and the keys of `prima` that `dopo` no longer has.
Contenuto Differenza(const Contenuto& prima, const Contenuto& dopo) {
    Contenuto d;
    for (const auto& [k, v] : dopo.righe) {
        auto it = prima.righe.find(k);
        if (it == prima.righe.end() || it->second != v) d.righe.emplace(k, v);
    }
    for (const auto& [k, v] : prima.righe) {
        if (!dopo.righe.count(k)) d.rimossi.insert(k);
    }
    return d;
}

std::string Elenco(const Contenuto& c) {
    std::string s;
    for (const auto& [k, v] : c.righe) s += "  " + k + "\n";
    for (const auto& k : c.rimossi) s += "  rimosso " + k + "\n";
    return s;
}

class EsportazioneModifiche : public ::testing::Test {
public:
    explicit EsportazioneModifiche(pandexd::strumenti::OpzioniGeneratore archivio = HostDiProva::Piccolo())
        : h(std::move(archivio)) {}

    HostDiProva h;

    // The DB2CON request with `membro` as the body's extra member (JSON text after the comma,
    // e.g. "\"posizione\": \"...\""; empty for none), over plain HTTP.
    Esportazione Esporta(const std::string& membro) {
        const auto due = h.Indirizzo().find("://");
        const std::string ospite = h.Indirizzo().substr(due == std::string::npos ? 0 : due + 3);
        httplib::Client client("http://" + ospite);
        std::string corpo = R"({"parametri": ["504", "EXTRA", "", "", "", "", "EXTRAMOD", ""])";
        if (!membro.empty()) corpo += ", " + membro;
        corpo += "}";
        auto r = client.Post("/pandex/v1/programmi/DB2CON", {{"User-Agent", "pandex/1"}}, corpo, "application/json");
        Esportazione e;
        if (!r) {
            ADD_FAILURE() << "nessuna risposta a " << corpo;
            return e;
        }
        EXPECT_EQ(r->status, 200) << corpo << "\n" << r->body;
        pugi::xml_document d;
        d.load_string(r->body.c_str());
        e.cartella = d.child("RISPOSTA").child_value("MSGDIRECTORY");
        EXPECT_FALSE(e.cartella.empty()) << corpo << "\n" << r->body;
        return e;
    }
    Esportazione EsportaDa(const std::string& posizione) { return Esporta("\"posizione\": \"" + posizione + "\""); }

    std::string Archivio() const { return h.Righe("SELECT id FROM identita_archivio")[0][0]; }

    RispostaGenerica Registra(const std::string& data) {
        RispostaGenerica r = h.Invia("VB0002", {"504", "EXTRAREGISTRAZIONE", data, "00001", "0100001", "0300001",
                                                "Nuova", "", "00000000", "5", "00", "A", "0", ""});
        EXPECT_EQ(r.Campo("TIPOMESSAGGIO"), "OK") << r.Campo("MOTIVO") << r.Campo("MESSAGGIO");
        return r;
    }
    void Modifica(const std::string& data) {
        const auto m = h.Righe(
            "SELECT serie, esercizio, numero FROM movimenti_extra WHERE azienda = '504' AND esercizio = '026' "
            "ORDER BY numero LIMIT 1");
        ASSERT_EQ(m.size(), 1u);
        RispostaGenerica r = h.Invia("VB0002", {"504", "EXTRASCRIVIMODIFICA", m[0][0], m[0][1], m[0][2], data, "00002",
                                                "0100001", "0300001", "Modificata", "", "00000000", "7", "50", ""});
        EXPECT_EQ(r.Campo("TIPOMESSAGGIO"), "OK") << r.Campo("MESSAGGIO");
    }
};

struct Scenario {
    const char* nome;  // the test's name
    // Run on the store before the first export (fixtures the change then works on).
    const char* prima;
    std::function<void(EsportazioneModifiche&, HostDiProva&)> cambia;
    // Rows and Rimosso rows the changes export must hold: accounts (-1: every account of
    // ledger 01), events, fiscal years.
    int conti, contiRimossi, eventi, eventiRimossi, esercizi, eserciziRimossi;
};

class ScenariModifiche : public EsportazioneModifiche, public ::testing::WithParamInterface<Scenario> {};

TEST_P(ScenariModifiche, DannoLeSoleRigheCambiateELeLapidi) {
    const Scenario& s = GetParam();
    if (*s.prima) h.Sql(s.prima);
    h.Avvia();
    const Esportazione iniziale = Esporta("");
    ASSERT_EQ(iniziale.Tipo(), "completa");
    s.cambia(*this, h);
    const Esportazione completa = Esporta("");
    const Esportazione modifiche = EsportaDa(iniziale.Posizione());

    // The roots: kind, store, range.
    for (const auto& file : {"ContiContabili.xml", "EventiContabili.xml", "MovimentiContabili.xml",
                             "TipiEventiContabili.xml", "EserciziContabili.xml"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(modifiche.Attributo(file, "versione"), "2");
        EXPECT_EQ(modifiche.Attributo(file, "tipo"), "modifiche");
        EXPECT_EQ(modifiche.Attributo(file, "archivio"), Archivio());
        EXPECT_EQ(modifiche.Attributo(file, "da"), iniziale.Attributo(file, "a"));
        EXPECT_EQ(modifiche.Attributo(file, "a"), completa.Attributo(file, "a"));
        EXPECT_EQ(completa.Attributo(file, "versione"), "1");
        EXPECT_EQ(completa.Attributo(file, "tipo"), "completa");
        EXPECT_EQ(completa.Attributo(file, "da"), "0");
    }
    EXPECT_GT(modifiche.A(), iniziale.A());
    EXPECT_EQ(completa.A(), std::stoll(h.Righe("SELECT ultima FROM sequenze WHERE azienda = '504'")[0][0]));

    // Exactly the difference of the two complete exports, file by file.
    struct Confronto {
        const char* file;
        Contenuto atteso, trovato;
        int righe, rimossi;
    };
    const int contiMastro =
        std::stoi(h.Righe("SELECT count(*) FROM conti WHERE azienda = '504' AND "
                          "codice_mastro = '01'")[0][0]);
    std::vector<Confronto> confronti = {
        {"ContiContabili.xml", Differenza(iniziale.Conti(), completa.Conti()), modifiche.Conti(),
         s.conti < 0 ? contiMastro : s.conti, s.contiRimossi},
        {"EventiContabili.xml", Differenza(iniziale.Eventi(), completa.Eventi()), modifiche.Eventi(), s.eventi,
         s.eventiRimossi},
        {"EserciziContabili.xml", Differenza(iniziale.Esercizi(), completa.Esercizi()), modifiche.Esercizi(),
         s.esercizi, s.eserciziRimossi},
    };
    for (const Confronto& c : confronti) {
        EXPECT_EQ(c.trovato.righe, c.atteso.righe) << c.file << ": attese\n"
                                                   << Elenco(c.atteso) << "trovate\n"
                                                   << Elenco(c.trovato);
        EXPECT_EQ(c.trovato.rimossi, c.atteso.rimossi) << c.file;
        EXPECT_EQ(static_cast<int>(c.trovato.righe.size()), c.righe) << c.file << "\n" << Elenco(c.trovato);
        EXPECT_EQ(static_cast<int>(c.trovato.rimossi.size()), c.rimossi) << c.file << "\n" << Elenco(c.trovato);
    }
    // The lines: those of the events written, as the complete export has them, no Rimosso.
    const Contenuto righe = modifiche.Righe();
    const Contenuto tutteLeRighe = completa.Righe();
    EXPECT_TRUE(righe.rimossi.empty());
    std::map<std::string, std::string> attese;
    for (const auto& [k, v] : modifiche.Eventi().righe) {
        for (const char* riga : {"|1", "|2"}) {
            auto it = tutteLeRighe.righe.find(k + riga);
            if (it != tutteLeRighe.righe.end()) attese.emplace(it->first, it->second);
        }
    }
    EXPECT_EQ(attese.size(), 2 * modifiche.Eventi().righe.size());
    EXPECT_EQ(righe.righe, attese);
    // The causals stay complete.
    EXPECT_EQ(modifiche.Leggi("TipiEventiContabili.xml", "TipoEvento", {"Codice"}).righe.size(), 9u);
    EXPECT_EQ(VerificaManifesto(
                  [&] {
                      std::ifstream in(modifiche.cartella / "Manifesto.txt");
                      std::stringstream t;
                      t << in.rdbuf();
                      return t.str();
                  }(),
                  modifiche.cartella),
              "");
}

const Scenario Scenari[] = {
    {"Registrazione", "", [](auto& t, auto&) { t.Registra("20260320"); }, 0, 0, 1, 0, 0, 0},
    {"ModificaNelloStessoEsercizio", "", [](auto& t, auto&) { t.Modifica("20260321"); }, 0, 0, 1, 0, 0, 0},
    {"ModificaConCambioDiEsercizio", "", [](auto& t, auto&) { t.Modifica("20250321"); }, 0, 0, 1, 1, 0, 0},
    {"ContoRinominato", "",
     [](auto&, auto& h) {
         h.Sql(
             "UPDATE conti SET descrizione = 'Rinominato' WHERE azienda = '504' AND codice_mastro = '03' "
             "AND codice_conto = '00001'");
     },
     1, 0, 0, 0, 0, 0},
    {"MastroRinominato", "",
     [](auto&, auto& h) {
         h.Sql("UPDATE mastri SET descrizione = 'Rinominato' WHERE azienda = '504' AND codice = '01'");
     },
     -1, 0, 0, 0, 0, 0},
    {"ContoAggiuntoEContoRimosso",
     "INSERT INTO conti (azienda, codice_mastro, codice_conto, descrizione, descrizione_maiuscola) "
     "VALUES ('504', '03', '99999', 'Da togliere', 'DA TOGLIERE')",
     [](auto&, auto& h) {
         h.Sql("DELETE FROM conti WHERE azienda = '504' AND codice_mastro = '03' AND codice_conto = '99999'");
         h.Sql(
             "INSERT INTO conti (azienda, codice_mastro, codice_conto, descrizione, descrizione_maiuscola) "
             "VALUES ('504', '03', '99998', 'Nuovo', 'NUOVO')");
     },
     1, 1, 0, 0, 0, 0},
    {"EsercizioAggiuntoConSql", "",
     [](auto&, auto& h) {
         h.Sql(
             "INSERT INTO esercizi (azienda, codice, data_inizio, data_fine) "
             "VALUES ('504', '040', '20400101', '20401231')");
     },
     0, 0, 0, 0, 1, 0},
    {"EsercizioRimossoConSql",
     "INSERT INTO esercizi (azienda, codice, data_inizio, data_fine) VALUES ('504', '041', '20410101', '20411231')",
     [](auto&, auto& h) { h.Sql("DELETE FROM esercizi WHERE azienda = '504' AND codice = '041'"); }, 0, 0, 0, 0, 0, 1},
    {"MovimentoCancellatoConSql", "",
     [](auto&, auto& h) {
         h.Sql("DELETE FROM movimenti_extra WHERE id = (SELECT max(id) FROM movimenti_extra WHERE azienda = '504')");
     },
     0, 0, 0, 1, 0, 0},
};

// A fresh store for each: the counts are of one change.
INSTANTIATE_TEST_SUITE_P(Cambiamenti, ScenariModifiche, ::testing::ValuesIn(Scenari),
                         [](const ::testing::TestParamInfo<Scenario>& i) { return std::string(i.param.nome); });

// A key removed and made again after the position is a row, never a Rimosso: the loader
// applies Rimosso first, and the row must stay. (The key it had in between is gone: that one
// is a Rimosso, harmless to a replica that never had it.)
TEST_F(EsportazioneModifiche, ChiaveRimossaERifattaEUnaRigaNonUnaLapide) {
    h.Avvia();
    const Esportazione iniziale = Esporta("");
    h.Sql(
        "UPDATE conti SET codice_conto = '99990' WHERE azienda = '504' AND codice_mastro = '03' AND "
        "codice_conto = '00001'");
    h.Sql(
        "UPDATE conti SET codice_conto = '00001' WHERE azienda = '504' AND codice_mastro = '03' AND "
        "codice_conto = '99990'");
    const Esportazione modifiche = EsportaDa(iniziale.Posizione());
    ASSERT_EQ(modifiche.Tipo(), "modifiche");
    const Contenuto conti = modifiche.Conti();
    EXPECT_EQ(conti.righe.count("0300001"), 1u) << Elenco(conti);
    EXPECT_EQ(conti.rimossi.count("0300001"), 0u) << Elenco(conti);
}

// Positions the store cannot serve, or that are not positions at all: a complete export, with
// every row, never an error.
TEST_F(EsportazioneModifiche, PosizioneNonServibileDaUnEsportazioneCompleta) {
    h.Avvia();
    const Esportazione iniziale = Esporta("");
    Registra("20260320");
    const std::string id = Archivio();
    const std::string ultima = h.Righe("SELECT ultima FROM sequenze WHERE azienda = '504'")[0][0];
    std::string maiuscolo = id;
    for (char& c : maiuscolo) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string altro = id[0] == '0' ? "1" + id.substr(1) : "0" + id.substr(1);
    const std::vector<std::pair<const char*, std::string>> casi = {
        {"un altro archivio", "\"posizione\": \"" + altro + ":" + ultima + "\""},
        {"una sequenza oltre l'archivio",
         "\"posizione\": \"" + id + ":" + std::to_string(std::stoll(ultima) + 1) + "\""},
        {"nessun membro", ""},
        {"posizione vuota", "\"posizione\": \"\""},
        {"esadecimale maiuscolo", "\"posizione\": \"" + maiuscolo + ":" + ultima + "\""},
        {"senza sequenza", "\"posizione\": \"" + id + ":\""},
        {"senza separatore", "\"posizione\": \"" + id + ultima + "\""},
        {"sequenza non numerica", "\"posizione\": \"" + id + ":1a\""},
        {"sequenza negativa", "\"posizione\": \"" + id + ":-1\""},
        {"venti cifre", "\"posizione\": \"" + id + ":00000000000000000001\""},
        {"oltre i 64 bit", "\"posizione\": \"" + id + ":9999999999999999999\""},
        {"archivio corto", "\"posizione\": \"" + id.substr(1) + ":1\""},
        {"spazio in coda", "\"posizione\": \"" + id + ":1 \""},
        {"un numero invece di un testo", "\"posizione\": 5"},
        {"null", "\"posizione\": null"},
        {"testo lunghissimo", "\"posizione\": \"" + id + ":" + std::string(100000, '1') + "\""},
    };
    const std::size_t eventi = Esporta("").Eventi().righe.size();
    for (const auto& [nome, membro] : casi) {
        SCOPED_TRACE(nome);
        const Esportazione e = Esporta(membro);
        for (const auto& file : {"ContiContabili.xml", "EventiContabili.xml", "EserciziContabili.xml"}) {
            EXPECT_EQ(e.Attributo(file, "tipo"), "completa") << file;
            EXPECT_EQ(e.Attributo(file, "versione"), "1") << file;
            EXPECT_EQ(e.Attributo(file, "da"), "0") << file;
            EXPECT_EQ(e.Attributo(file, "a"), ultima) << file;
            EXPECT_EQ(e.Attributo(file, "archivio"), id) << file;
        }
        EXPECT_EQ(e.Eventi().righe.size(), eventi);
        EXPECT_TRUE(e.Eventi().rimossi.empty());
    }
    // The same store and a served sequence: changes (the cases above fail for their own reason).
    EXPECT_EQ(EsportaDa(iniziale.Posizione()).Tipo(), "modifiche");
    const Esportazione attuale = Esporta("");
    ASSERT_EQ(attuale.Attributo("ContiContabili.xml", "a"), ultima);
    EXPECT_EQ(EsportaDa(attuale.Posizione()).Tipo(), "modifiche");
    EXPECT_TRUE(EsportaDa(attuale.Posizione()).Eventi().righe.empty());
}

// A position is served changes only from a point of this store's history that an export gave
// out: a store restored from a backup made before that export, a sequence forged or altered by
// hand, a point the store never gave, or a replica that asks for it, get a complete export
// made for that position (origine), which the loader then takes in place of its rows.
TEST_F(EsportazioneModifiche, PosizioneFuoriDallaStoriaDaUnaCompletaPerQuellaPosizione) {
    h.Avvia();
    const Esportazione iniziale = Esporta("");
    Registra("20260320");
    const std::string id = Archivio();
    const std::string a = iniziale.Attributo("ContiContabili.xml", "a");
    const std::string punto = iniziale.Attributo("ContiContabili.xml", "punto");
    ASSERT_EQ(punto.size(), 32u);
    const std::string altroPunto(32, 'e');
    const std::vector<std::pair<const char*, std::string>> casi = {
        {"una sequenza senza punto", id + ":" + a},
        {"un punto mai dato", id + ":" + a + ":" + altroPunto},
        {"una sequenza alzata a mano", id + ":999999999999999999:" + punto},
        {"una sequenza abbassata a mano", id + ":1:" + punto},
    };
    const std::size_t eventi = Esporta("").Eventi().righe.size();
    for (const auto& [nome, posizione] : casi) {
        SCOPED_TRACE(nome);
        const Esportazione e = EsportaDa(posizione);
        EXPECT_EQ(e.Tipo(), "completa");
        EXPECT_EQ(e.Attributo("EventiContabili.xml", "origine"), posizione);
        EXPECT_EQ(e.Eventi().righe.size(), eventi);
    }
    // Asked for a complete export from a served position: the origin is the position itself.
    const Esportazione chiesta = EsportaDa("completa:" + iniziale.Posizione());
    EXPECT_EQ(chiesta.Tipo(), "completa");
    EXPECT_EQ(chiesta.Attributo("MovimentiContabili.xml", "origine"), iniziale.Posizione());
    // The store restored from a backup made before the first export: its point is not there.
    EXPECT_EQ(EsportaDa(iniziale.Posizione()).Tipo(), "modifiche");
    h.Sql("DELETE FROM punti_storia WHERE punto = '" + punto + "'");
    const Esportazione restaurata = EsportaDa(iniziale.Posizione());
    EXPECT_EQ(restaurata.Tipo(), "completa");
    EXPECT_EQ(restaurata.Attributo("ContiContabili.xml", "origine"), iniziale.Posizione());
    // Every export gives out a point of its own, which is then served.
    EXPECT_NE(restaurata.Attributo("ContiContabili.xml", "punto"), punto);
    EXPECT_EQ(EsportaDa(restaurata.Posizione()).Tipo(), "modifiche");
}

// A store of 24,000 movements: a change set past the size that is always served as changes
// (10,000) can be more or less than half of it.
class EsportazioneModificheGrandi : public EsportazioneModifiche {
public:
    EsportazioneModificheGrandi() : EsportazioneModifiche(Archivio24000()) {}

    static pandexd::strumenti::OpzioniGeneratore Archivio24000() {
        auto o = HostDiProva::Piccolo();
        o.movimenti = 24000;
        return o;
    }
};

// More changed movements and tombstones than half the company's movements: a complete export
// (every row, no Rimosso, the same sequence). Fewer, or many changes of a few movements (more
// sequences than half the movements): the changes.
TEST_F(EsportazioneModificheGrandi, UnaGranParteDelleRigheCambiateDaUnEsportazioneCompleta) {
    h.Avvia();
    const std::string id = Archivio();
    const auto ultima = [&] { return h.Righe("SELECT ultima FROM sequenze WHERE azienda = '504'")[0][0]; };
    // A point of the store's history at its last sequence, as an export would give it out.
    int punti = 0;
    const auto posizione = [&] {
        const std::string punto = std::string(31, 'a') + std::to_string(++punti % 10);
        h.Sql("INSERT INTO punti_storia (azienda, punto, seq, momento) VALUES ('504', '" + punto + "', " + ultima() +
              ", strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))");
        return id + ":" + ultima() + ":" + punto;
    };
    // The movements from the `dopo`-th by id, `quanti` of them.
    const auto movimenti = [](int dopo, int quanti) {
        return "id IN (SELECT id FROM movimenti_extra WHERE azienda = '504' ORDER BY id LIMIT " +
               std::to_string(quanti) + " OFFSET " + std::to_string(dopo) + ")";
    };
    struct Passo {
        const char* nome;
        std::string sql;
        int volte;
        // The export asked from the position before this step (or before the first one).
        bool dallInizio;
        const char* tipo;
        std::size_t eventi;  // of a changes export
    };
    const std::vector<Passo> passi = {
        {"meno della metà", "UPDATE movimenti_extra SET descrizione = descrizione || ' *' WHERE " + movimenti(0, 11900),
         1, true, "modifiche", 11900},
        {"più della metà",
         "UPDATE movimenti_extra SET descrizione = descrizione || ' *' WHERE " + movimenti(11900, 200), 1, true,
         "completa", 0},
        {"solo l'ultimo passo", "UPDATE movimenti_extra SET descrizione = descrizione || ' +' WHERE " + movimenti(0, 1),
         1, false, "modifiche", 1},
        {"poche righe cambiate molte volte",
         "UPDATE movimenti_extra SET importo = importo + 1 WHERE " + movimenti(100, 100), 130, false, "modifiche", 100},
        {"più della metà rimosse", "DELETE FROM movimenti_extra WHERE " + movimenti(11900, 12100), 1, false, "completa",
         0},
    };
    const std::string inizio = posizione();
    for (const Passo& p : passi) {
        SCOPED_TRACE(p.nome);
        const std::string prima = posizione();
        for (int i = 0; i < p.volte; ++i) h.Sql(p.sql);
        const Esportazione e = EsportaDa(p.dallInizio ? inizio : prima);
        ASSERT_EQ(e.Tipo(), p.tipo);
        EXPECT_EQ(e.Attributo("ContiContabili.xml", "a"), ultima());
        const Contenuto eventi = e.Eventi();
        if (std::string(p.tipo) == "completa") {
            EXPECT_EQ(eventi.righe.size(),
                      std::stoul(h.Righe("SELECT count(*) FROM movimenti_extra WHERE azienda = '504'")[0][0]));
            EXPECT_TRUE(eventi.rimossi.empty());
        } else {
            EXPECT_EQ(eventi.righe.size(), p.eventi);
        }
    }
}

// Tombstones older than the setting are pruned at each export; a replica whose position lies
// behind the pruned ones can no longer be told what was removed, and gets everything.
TEST_F(EsportazioneModifiche, PosizioneOltreLaPotaturaDaUnEsportazioneCompleta) {
    h.Avvia({"--conservazione-lapidi-giorni", "0"});
    const Esportazione vecchia = Esporta("");
    h.Sql("DELETE FROM movimenti_extra WHERE id = (SELECT max(id) FROM movimenti_extra WHERE azienda = '504')");
    const std::string lapide = h.Righe("SELECT max(seq) FROM lapidi WHERE azienda = '504'")[0][0];
    ASSERT_FALSE(lapide.empty());
    // This export prunes the tombstone (retention 0) after reading it.
    const Esportazione conLapide = EsportaDa(vecchia.Posizione());
    ASSERT_EQ(conLapide.Tipo(), "modifiche");
    EXPECT_EQ(conLapide.Eventi().rimossi.size(), 1u);
    EXPECT_TRUE(h.Righe("SELECT 1 FROM lapidi WHERE azienda = '504'").empty());
    EXPECT_EQ(h.Righe("SELECT potata_fino FROM sequenze WHERE azienda = '504'")[0][0], lapide);

    const Esportazione dopo = EsportaDa(vecchia.Posizione());
    EXPECT_EQ(dopo.Tipo(), "completa");
    EXPECT_EQ(dopo.Eventi().righe.size(), Esporta("").Eventi().righe.size());
    // A replica that had applied the pruned tombstone, at the horizon itself, is still served
    // changes.
    EXPECT_EQ(conLapide.Attributo("ContiContabili.xml", "a"), lapide);
    EXPECT_EQ(EsportaDa(conLapide.Posizione()).Tipo(), "modifiche");
}

// With the default retention the tombstones stay, and the old position is served changes.
TEST_F(EsportazioneModifiche, LapidiRecentiRestano) {
    h.Avvia();
    const Esportazione vecchia = Esporta("");
    h.Sql("DELETE FROM movimenti_extra WHERE id = (SELECT max(id) FROM movimenti_extra WHERE azienda = '504')");
    EXPECT_EQ(EsportaDa(vecchia.Posizione()).Tipo(), "modifiche");
    EXPECT_EQ(EsportaDa(vecchia.Posizione()).Eventi().rimossi.size(), 1u);
    EXPECT_EQ(h.Righe("SELECT potata_fino FROM sequenze WHERE azienda = '504'")[0][0], "0");
}

// Changes exports made two at a time while registrations go on: each holds exactly the
// movements its own snapshot has after the position (only registrations happen, so a
// movement's sequence is that of its registration).
TEST_F(EsportazioneModifiche, DueEsportazioniInsiemeSonoOgnunaUnaFotografia) {
    h.Avvia();
    const Esportazione iniziale = Esporta("");
    const std::int64_t da = iniziale.A();
    std::atomic<bool> fine{false};
    std::atomic<int> registrate{0};
    std::thread registrazioni([&] {
        HostDiProva* host = &h;
        pandex::Comunicazione client{pandex::Configurazione{}};
        while (!fine) {
            RispostaGenerica r;
            try {
                client.InviaRichiesta(host->Indirizzo(), "VB0002",
                                      {"504", "EXTRAREGISTRAZIONE", registrate % 2 ? "20260320" : "20250320", "00001",
                                       "0100001", "0300001", "Concorrente", "", "00000000", "5", "00", "A", "0", ""},
                                      r);
            } catch (const std::exception&) {
            }
            ++registrate;
        }
    });
    std::vector<Esportazione> fatte;
    for (int giro = 0; giro < 6; ++giro) {
        // Let at least one registration land between rounds, so the snapshots differ.
        const int visto = registrate;
        while (registrate == visto) std::this_thread::yield();
        Esportazione a, b;
        std::thread altra([&] { a = EsportaDa(iniziale.Posizione()); });
        b = EsportaDa(iniziale.Posizione());
        altra.join();
        fatte.push_back(a);
        fatte.push_back(b);
    }
    fine = true;
    registrazioni.join();
    for (const Esportazione& e : fatte) {
        ASSERT_EQ(e.Tipo(), "modifiche");
        const auto attesi = h.Righe(
            "SELECT serie || '|' || esercizio || '|' || numero FROM movimenti_extra WHERE azienda = '504' "
            "AND seq > ? AND seq <= ?",
            {std::to_string(da), std::to_string(e.A())});
        std::set<std::string> chiavi;
        for (const auto& r : attesi) chiavi.insert(r[0]);
        std::set<std::string> trovate;
        for (const auto& [k, v] : e.Eventi().righe) trovate.insert(k);
        EXPECT_EQ(trovate, chiavi) << e.cartella;
        EXPECT_EQ(e.Righe().righe.size(), 2 * trovate.size());
    }
}

}  // namespace
}  // namespace provadb2con
