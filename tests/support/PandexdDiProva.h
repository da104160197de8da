// The reference host for end-to-end tests: a fresh demo store (company 504) in a temporary
// folder, pandexd serving it on a free loopback port as a child process, stopped at the end.
#pragma once

#include <QString>
#include <QTest>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include <pandex/Comunicazione.h>

#include "support/AvviaPandexd.h"
#include "support/CartellaTemporanea.h"

namespace zefa::test {

inline QString EseguibilePandexd() { return QString::fromStdString(EseguibilePandexdPredefinito().string()); }

class PandexdDiProva {
public:
    // Empty when pandexd is not built or did not start: errore() says why.
    // With a token, the host serves only requests that carry it (the token file is owner-only).
    // archivio: the flags of a store other than the SQLite file (--archivio URI ...), for the
    // demo and the host alike.
    explicit PandexdDiProva(const QString& eseguibile = EseguibilePandexd(), const std::string& token = {},
                            const std::vector<std::string>& archivio = {}) {
        const std::filesystem::path programma = eseguibile.toStdString();
        if (!std::filesystem::exists(programma)) {
            errore_ = "pandexd non costruito: " + programma.string();
            return;
        }
        const std::filesystem::path log = cartella_ / "pandexd.log";
        std::vector<std::string> comando{programma.string(), "demo", "--dati", Dati().string()};
        comando.insert(comando.end(), archivio.begin(), archivio.end());
        ProcessoFiglio demo(comando, log);
        if (demo.Attendi(std::chrono::seconds(60)) != 0) {
            errore_ = "pandexd demo non riuscito: " + CodaDelFile(log);
            return;
        }
        PandexdFiglio::Opzioni o;
        o.eseguibile = programma;
        o.dati = Dati();
        o.fileLog = log;
        if (!token.empty()) {
            const std::filesystem::path file = cartella_ / "token";
            std::ofstream(file) << token << "\n";
            std::filesystem::permissions(file,
                                         std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
            o.argomenti = {"--file-token", file.string()};
        }
        o.argomenti.insert(o.argomenti.end(), archivio.begin(), archivio.end());
        try {
            host_ = std::make_unique<PandexdFiglio>(o);
        } catch (const std::exception& e) {
            errore_ = e.what();
        }
    }

    ~PandexdDiProva() {
        pandex::AzzeraGlobali();  // the kept-alive connection closed first: the host stops at once
        host_.reset();
    }

    bool Pronto() const { return errore_.empty(); }
    const std::string& Errore() const { return errore_; }
    std::string Indirizzo() const { return host_ ? host_->Indirizzo() : std::string(); }
    QString Store() const { return QString::fromStdString((Dati() / "pandexd.sqlite").string()); }
    QString Cartella(const QString& nome) const {
        return QString::fromStdString((cartella_ / nome.toStdString()).string());
    }

    // The host's log (its output) so far.
    std::string Log() const { return CodaDelFile(cartella_ / "pandexd.log", std::string::npos); }
    // The host writes a request's line once it has answered: wait for it, within a bound.
    bool AttendiNelLog(const std::string& testo, int limiteMs = 10000) const {
        return QTest::qWaitFor([&] { return Log().find(testo) != std::string::npos; }, limiteMs);
    }

private:
    std::filesystem::path Dati() const { return cartella_ / "dati"; }

    CartellaTemporanea cartella_{"zefa-pandexd"};
    std::unique_ptr<PandexdFiglio> host_;
    std::string errore_;
};

}  // namespace zefa::test
