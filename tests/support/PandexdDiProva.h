// The reference host for end-to-end tests: a fresh demo store (company 504) in a temporary
// folder, pandexd serving it on a free loopback port as a child process, stopped at the end.
#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <string>

#include <pandex/Comunicazione.h>

namespace zefa::test {

// The pandexd the build made: named by the target's ZEFA_PANDEXD, else found in the build
// folder the tests run from.
inline QString EseguibilePandexd() {
#ifdef ZEFA_PANDEXD
    return QString::fromUtf8(ZEFA_PANDEXD);
#else
    return qEnvironmentVariable("ZEFA_BUILD_DIR") + "/host/pandexd";
#endif
}

class PandexdDiProva {
public:
    // Empty when pandexd is not built or did not start: errore() says why.
    // With a token, the host serves only requests that carry it (the token file is owner-only).
    explicit PandexdDiProva(const QString& eseguibile = EseguibilePandexd(), const std::string& token = {}) {
        if (!QFile::exists(eseguibile)) {
            errore_ = "pandexd non costruito: " + eseguibile.toStdString();
            return;
        }
        dati_ = cartella_.filePath("dati");
        QProcess demo;
        demo.start(eseguibile, {"demo", "--dati", dati_});
        if (!demo.waitForFinished(60000) || demo.exitStatus() != QProcess::NormalExit || demo.exitCode() != 0) {
            errore_ = "pandexd demo non riuscito: " + demo.readAllStandardError().toStdString();
            return;
        }
        const QString filePorta = cartella_.filePath("porta");
        QStringList argomenti = {"--dati",  dati_, "--indirizzo",  "127.0.0.1",
                                 "--porta", "0",   "--file-porta", filePorta};
        if (!token.empty()) {
            QFile file(cartella_.filePath("token"));
            file.open(QIODevice::WriteOnly);
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            file.write(QByteArray::fromStdString(token + "\n"));
            file.close();
            argomenti << "--file-token" << file.fileName();
        }
        host_.setStandardErrorFile(cartella_.filePath("pandexd.log"));
        host_.start(eseguibile, argomenti);
        if (!host_.waitForStarted(10000)) {
            errore_ = "pandexd non si avvia";
            return;
        }
        // The port file appears once the host listens (written aside and renamed).
        for (int i = 0; i < 400 && porta_.isEmpty() && host_.state() == QProcess::Running; ++i) {
            QTest::qWait(25);
            QFile file(filePorta);
            if (file.open(QIODevice::ReadOnly)) porta_ = QString::fromUtf8(file.readAll()).trimmed();
        }
        if (porta_.isEmpty()) errore_ = "pandexd non si è messo in ascolto";
    }

    ~PandexdDiProva() {
        pandex::AzzeraGlobali();  // the kept-alive connection closed first: the host stops at once
        if (host_.state() != QProcess::NotRunning) {
            host_.terminate();
            if (!host_.waitForFinished(10000)) host_.kill();
            host_.waitForFinished(5000);
        }
    }

    bool Pronto() const { return errore_.empty(); }
    const std::string& Errore() const { return errore_; }
    std::string Indirizzo() const { return "127.0.0.1:" + porta_.toStdString(); }
    QString Store() const { return dati_ + "/pandexd.sqlite"; }
    QString Cartella(const QString& nome) const { return cartella_.filePath(nome); }

    // The host's log (its standard error) so far.
    std::string Log() const {
        QFile file(cartella_.filePath("pandexd.log"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }
    // The host writes a request's line once it has answered: wait for it, within a bound.
    bool AttendiNelLog(const std::string& testo, int limiteMs = 10000) const {
        return QTest::qWaitFor([&] { return Log().find(testo) != std::string::npos; }, limiteMs);
    }

private:
    QTemporaryDir cartella_;
    QString dati_;
    QProcess host_;
    QString porta_;
    std::string errore_;
};

}  // namespace zefa::test
