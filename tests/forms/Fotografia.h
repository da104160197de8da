// main() of the programs that take the window pictures of docs/: the file named on the
// command line, Qt on the offscreen platform unless told otherwise, every box on standard
// error, and the picture saved once `prepara` has the window ready.
#pragma once

#include <QApplication>
#include <QString>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <string>

#include <common/Messaggi.h>

namespace zefa::test {

// `scatta` shows the window and returns 0 after saving it with SalvaFoto, else an exit code.
inline int Fotografa(int argc, char** argv, const std::function<int(const QString& file)>& scatta) {
    if (argc != 2) {
        std::fprintf(stderr, "uso: %s FILE.png\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ImpostaMostratore([](const std::string& testo) { std::fprintf(stderr, "messaggio: %s\n", testo.c_str()); });
    return scatta(QString::fromLocal8Bit(argv[1]));
}

inline bool SalvaFoto(QWidget& finestra, const QString& file) {
    QApplication::processEvents();
    if (finestra.grab().save(file, "PNG")) return true;
    std::fprintf(stderr, "impossibile scrivere %s\n", file.toLocal8Bit().constData());
    return false;
}

}  // namespace zefa::test
