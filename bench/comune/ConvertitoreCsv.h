// What the loader benchmarks compare with: the rows of the five export files as CSV, one
// file per table, in the form the loader stores them, for the sqlite3 shell and psql to import.
#pragma once

#include <expat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace zefa::bench {

namespace fs = std::filesystem;

// One CSV per export file: the fields of every row in document order (the Azienda of the
// files whose rows carry none first, from the root), as the loader stores them.
class ConvertitoreCsv {
public:
    static long long Converti(const fs::path& xml, const fs::path& csv, bool aziendaDallaRadice) {
        ConvertitoreCsv c(csv, aziendaDallaRadice);
        XML_Parser p = XML_ParserCreate("UTF-8");
        XML_SetUserData(p, &c);
        XML_SetElementHandler(p, &Inizio, &Fine);
        XML_SetCharacterDataHandler(p, &Testo);
        std::FILE* f = std::fopen(xml.c_str(), "rb");
        if (!f) throw std::runtime_error("apertura di " + xml.string());
        for (;;) {
            void* b = XML_GetBuffer(p, 1 << 16);
            const std::size_t n = std::fread(b, 1, 1 << 16, f);
            if (XML_ParseBuffer(p, static_cast<int>(n), n == 0) != XML_STATUS_OK) {
                XML_ParserFree(p);
                std::fclose(f);
                throw std::runtime_error("XML " + xml.string());
            }
            if (n == 0) break;
        }
        std::fclose(f);
        XML_ParserFree(p);
        return c.righe_;
    }

private:
    ConvertitoreCsv(const fs::path& csv, bool azienda) : out_(csv, std::ios::binary), aziendaDallaRadice_(azienda) {}

    static void XMLCALL Inizio(void* d, const XML_Char* nome, const XML_Char** attr) {
        auto* c = static_cast<ConvertitoreCsv*>(d);
        ++c->profondita_;
        if (c->profondita_ == 1) {
            for (int i = 0; attr[i]; i += 2) {
                if (std::strcmp(attr[i], "azienda") == 0) c->azienda_ = attr[i + 1];
            }
        } else if (c->profondita_ == 2) {
            c->campi_ = 0;
            if (c->aziendaDallaRadice_) c->Campo(c->azienda_);
        } else if (c->profondita_ == 3) {
            c->valore_.clear();
            c->nullabile_ = std::strcmp(nome, "Scadenza") == 0 || std::strcmp(nome, "ContoBanca") == 0;
        }
    }
    static void XMLCALL Fine(void* d, const XML_Char*) {
        auto* c = static_cast<ConvertitoreCsv*>(d);
        if (c->profondita_ == 3) c->Campo(c->valore_, c->nullabile_);
        if (c->profondita_ == 2) {
            c->out_ << '\n';
            ++c->righe_;
        }
        --c->profondita_;
    }
    static void XMLCALL Testo(void* d, const XML_Char* s, int n) {
        auto* c = static_cast<ConvertitoreCsv*>(d);
        if (c->profondita_ == 3) c->valore_.append(s, static_cast<std::size_t>(n));
    }
    // An empty value is NULL only in the columns where the loader stores NULL; elsewhere it is
    // written "" (the empty text for psql, and for the sqlite3 shell either way).
    void Campo(const std::string& v, bool nullabile = false) {
        if (campi_++) out_ << ',';
        if (v.empty() && !nullabile) {
            out_ << "\"\"";
            return;
        }
        if (v.find_first_of(",\"\r\n") == std::string::npos) {
            out_ << v;
            return;
        }
        out_ << '"';
        for (char ch : v) {
            if (ch == '"') out_ << '"';
            out_ << ch;
        }
        out_ << '"';
    }

    std::ofstream out_;
    bool aziendaDallaRadice_;
    std::string azienda_, valore_;
    int profondita_ = 0, campi_ = 0;
    bool nullabile_ = false;
    long long righe_ = 0;
};

struct FileTabella {
    const char* tabella;
    bool aziendaDallaRadice;
};
const FileTabella Tabelle[] = {{"ContiContabili", true},
                               {"EventiContabili", false},
                               {"MovimentiContabili", false},
                               {"TipiEventiContabili", true},
                               {"EserciziContabili", false}};

}  // namespace zefa::bench
