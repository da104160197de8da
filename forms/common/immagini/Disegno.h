// What the two image-drawing programs of the windows share: a transparent canvas, and the
// program itself (the images drawn offscreen and written as PNG into the folder it is given).
#pragma once

#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <initializer_list>
#include <utility>

namespace zefa::disegno {

inline QImage Tela(int larghezza, int altezza) {
    QImage immagine(larghezza, altezza, QImage::Format_ARGB32);
    immagine.fill(Qt::transparent);
    return immagine;
}

using Immagine = std::pair<const char*, QImage (*)()>;

// main(): "uso: PROGRAMMA CARTELLA"; 0 when every image is written, 1 when one is not, 2 on
// a wrong command line.
inline int SalvaImmagini(int argc, char** argv, std::initializer_list<Immagine> immagini) {
    if (argc != 2) {
        std::fprintf(stderr, "uso: %s CARTELLA\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString cartella = QString::fromLocal8Bit(argv[1]);
    for (const auto& [nome, disegna] : immagini) {
        const QString percorso = cartella + "/" + nome;
        if (!disegna().save(percorso, "PNG")) {
            std::fprintf(stderr, "impossibile scrivere %s\n", qPrintable(percorso));
            return 1;
        }
    }
    return 0;
}

}  // namespace zefa::disegno
