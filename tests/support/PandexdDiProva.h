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

class PandexdDiProva {
public:
    // Empty when pandexd is not built or did not start: errore() says why.
    explicit PandexdDiProva(const QString& eseguibile) {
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
        host_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        host_.start(eseguibile, {"--dati", dati_, "--indirizzo", "127.0.0.1", "--porta", "0", "--file-porta", filePorta});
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

private:
    QTemporaryDir cartella_;
    QString dati_;
    QProcess host_;
    QString porta_;
    std::string errore_;
};

}  // namespace zefa::test
