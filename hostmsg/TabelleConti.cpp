// The table replies: "MESSAGGIO" as in every reply; every child node of the table element,
// whatever its name or kind, is one row, so the collection holds as many items as the host
// sent rows, in order; only text made of blanks is no row (a host's empty table written
// with a space or a line break in it). A second table element appends its rows after the
// first one's.
#include <hostmsg/TabelleConti.h>

#include <hostmsg/Risposte.h>

#include <limits>
#include <stdexcept>

namespace zefa {

namespace {

bool SoloSpazi(std::string_view testo) { return testo.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// `nome` upper-cased (ASCII) equals `maiuscolo`, as the reply walking compares names.
bool NomeUguale(std::string_view nome, std::string_view maiuscolo) {
    if (nome.size() != maiuscolo.size()) return false;
    for (std::size_t i = 0; i < nome.size(); ++i) {
        char c = nome[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != maiuscolo[i]) return false;
    }
    return true;
}

// The fields of an account row, in the order TabellaConti keeps them.
constexpr const char* CampiConto[] = {"CODICEMASTRO", "CODICECONTO", "DESCRIZIONECONTO"};

// Whether a child of the table element is one of its rows.
bool FaRiga(pugi::xml_node nodo) {
    const auto tipo = nodo.type();
    return !((tipo == pugi::node_pcdata || tipo == pugi::node_cdata) && SoloSpazi(std::string_view(nodo.value())));
}

// Calls tabella(element) for each table element `elementoTabella` among the children of
// `nodo`, and sets `messaggio` from its last "MESSAGGIO" child.
template <class F>
void PerOgniTabella(const pandex::Nodo& nodo, const char* elementoTabella, std::string& messaggio, F&& tabella) {
    if (nodo.Nullo() || !nodo.HaFigli()) return;
    for (pugi::xml_node grezzo = nodo.Grezzo().first_child(); grezzo; grezzo = grezzo.next_sibling()) {
        const pandex::Nodo figlio(grezzo);
        if (ElementoDiNome(figlio, "MESSAGGIO")) {
            messaggio = figlio.Valore();
        } else if (ElementoDiNome(figlio, elementoTabella)) {
            tabella(grezzo);
        }
    }
}

// Calls riga(node) for each row of those tables.
template <class F>
void PerOgniRiga(const pandex::Nodo& nodo, const char* elementoTabella, std::string& messaggio, F&& riga) {
    PerOgniTabella(nodo, elementoTabella, messaggio, [&](pugi::xml_node tabella) {
        for (pugi::xml_node r = tabella.first_child(); r; r = r.next_sibling()) {
            if (FaRiga(r)) riga(r);
        }
    });
}

template <class Riga>
void LeggiTabella(const pandex::Nodo& nodo, const char* elementoTabella, Collezione<Riga>& tabella,
                  std::string& messaggio) {
    PerOgniTabella(nodo, elementoTabella, messaggio, [&](pugi::xml_node elemento) {
        std::size_t righe = 0;
        for (pugi::xml_node riga = elemento.first_child(); riga; riga = riga.next_sibling())
            righe += FaRiga(riga) ? 1 : 0;
        tabella.Riserva(righe);
        for (pugi::xml_node riga = elemento.first_child(); riga; riga = riga.next_sibling()) {
            if (FaRiga(riga)) tabella.Add().Parse(pandex::Nodo(riga));
        }
    });
}

}  // namespace

void XMLMastro::Parse(const pandex::Nodo& nodo) {
    LeggiCampi(nodo, {{"CODICEMASTRO", &CodiceMastro}, {"DESCRIZIONEMASTRO", &DescrizioneMastro}});
}

void XMLTabMastri::Parse(const pandex::Nodo& nodo) { LeggiTabella(nodo, "TABELLAMASTRI", TabellaMastri, Messaggio); }

void XMLCodice::Parse(const pandex::Nodo& nodo) {
    LeggiCampi(
        nodo,
        {{"CODICEMASTRO", &CodiceMastro}, {"CODICECONTO", &CodiceConto}, {"DESCRIZIONECONTO", &DescrizioneConto}});
}

void TabellaConti::Aggiungi(std::string_view mastro, std::string_view conto, std::string_view descrizione) {
    constexpr std::size_t massimo = std::numeric_limits<std::uint32_t>::max();
    if (mastro.size() > massimo || conto.size() > massimo || descrizione.size() > massimo)
        throw std::length_error("testo di un conto troppo lungo");
    Voce v{testi_.size(), static_cast<std::uint32_t>(mastro.size()), static_cast<std::uint32_t>(conto.size()),
           static_cast<std::uint32_t>(descrizione.size())};
    testi_.append(mastro).append(conto).append(descrizione);
    righe_.push_back(v);
}

void TabellaConti::Accoda(TabellaConti&& altra) {
    if (righe_.empty()) {
        testi_.swap(altra.testi_);
        righe_.swap(altra.righe_);
        return;
    }
    const std::size_t scarto = testi_.size();
    testi_.append(altra.testi_);
    righe_.reserve(righe_.size() + altra.righe_.size());
    for (Voce v : altra.righe_) {
        v.inizio += scarto;
        righe_.push_back(v);
    }
}

void XMLTabCodici::Parse(const pandex::Nodo& nodo) {
    std::string campi[3];
    PerOgniRiga(nodo, "TABELLACODICI", Messaggio, [&](pugi::xml_node riga) {
        for (auto& campo : campi) campo.clear();
        LeggiCampi(pandex::Nodo(riga),
                   {{CampiConto[0], &campi[0]}, {CampiConto[1], &campi[1]}, {CampiConto[2], &campi[2]}});
        TabellaCodici.Aggiungi(campi[0], campi[1], campi[2]);
    });
}

// The events walk the same tree Parse does: the root (1), its "MESSAGGIO" and table elements
// (2), the rows (3), a row's fields (4) and what a field holds (5 and deeper).
void XMLTabCodici::IniziaEventi(std::size_t dimensione) {
    lettura_ = std::make_unique<Lettura>();
    // The texts are fewer bytes than the reply: reserved once, the pages never written cost
    // nothing and no text is moved as the rows come.
    lettura_->tabella.RiservaTesti(dimensione);
}

void XMLTabCodici::ApreElemento(std::string_view nome) {
    Lettura& l = *lettura_;
    ++l.profondita;
    if (l.profondita == 2) {
        l.dove = Lettura::Dove::Altrove;
        if (NomeUguale(nome, "MESSAGGIO")) {
            l.dove = Lettura::Dove::Messaggio;
            l.messaggio.clear();
            l.conMessaggio = true;
        } else if (NomeUguale(nome, "TABELLACODICI")) {
            l.dove = Lettura::Dove::Tabella;
        }
    } else if (l.profondita == 3 && l.dove == Lettura::Dove::Tabella) {
        l.inRiga = true;
        for (auto& campo : l.campi) campo.clear();
    } else if (l.profondita == 4 && l.inRiga) {
        l.campo = nullptr;
        // The last occurrence of a field wins, even an empty one.
        for (std::size_t i = 0; i < std::size(CampiConto); ++i) {
            if (NomeUguale(nome, CampiConto[i])) l.campo = &l.campi[i];
        }
        if (l.campo != nullptr) l.campo->clear();
    }
}

void XMLTabCodici::Testo(std::string_view testo) {
    Lettura& l = *lettura_;
    if (l.dove == Lettura::Dove::Messaggio && l.profondita >= 2) {
        l.messaggio += testo;
    } else if (l.dove == Lettura::Dove::Tabella && l.profondita == 2) {
        // A text among the rows is a row of its own, with no fields.
        if (!SoloSpazi(testo)) l.tabella.Aggiungi({}, {}, {});
    } else if (l.campo != nullptr && l.profondita >= 4) {
        *l.campo += testo;
    }
}

void XMLTabCodici::ChiudeElemento() {
    Lettura& l = *lettura_;
    if (l.profondita == 4) {
        l.campo = nullptr;
    } else if (l.profondita == 3 && l.inRiga) {
        l.tabella.Aggiungi(l.campi[0], l.campi[1], l.campi[2]);
        l.inRiga = false;
    } else if (l.profondita == 2) {
        l.dove = Lettura::Dove::Altrove;
    }
    --l.profondita;
}

void XMLTabCodici::ConfermaEventi() {
    Lettura& l = *lettura_;
    if (l.conMessaggio) Messaggio = std::move(l.messaggio);
    TabellaCodici.Accoda(std::move(l.tabella));
    lettura_.reset();
}

void XMLTabCodici::AnnullaEventi() { lettura_.reset(); }

}  // namespace zefa
