// Draws the account search window's images: the round search and close pictures (26 x 26),
// the two sort indicators (10 x 10) and the two pale bands behind the result rows (418 x 28).
// Run it with the folder to write into; the files are kept in the tree.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cstdio>

#include "common/immagini/Disegno.h"

namespace {

using zefa::disegno::Tela;

const QColor Grigio(70, 80, 100);
const QColor Bordo(120, 135, 165);
const QColor Rosso(200, 40, 40);
const QColor Arancio(245, 150, 30);
const QColor RossoScuro(140, 30, 20);
const QColor BluScuro(26, 57, 115);
const QColor BluChiaro(110, 160, 220);

// The round base both buttons share: a pale disc with a thin rim.
void Disco(QPainter& p) {
    QLinearGradient luce(0, 1, 0, 25);
    luce.setColorAt(0, QColor(255, 255, 255));
    luce.setColorAt(1, QColor(214, 222, 236));
    p.setPen(QPen(Bordo, 1.2));
    p.setBrush(luce);
    p.drawEllipse(QRectF(1.5, 1.5, 23, 23));
}

// A sheet under a magnifying glass.
QImage Ricerca() {
    QImage immagine = Tela(26, 26);
    QPainter p(&immagine);
    p.setRenderHint(QPainter::Antialiasing);
    Disco(p);
    p.setPen(QPen(Grigio, 1));
    p.setBrush(Qt::white);
    QPainterPath foglio;
    foglio.moveTo(7, 5.5);
    foglio.lineTo(15, 5.5);
    foglio.lineTo(18, 8.5);
    foglio.lineTo(18, 20.5);
    foglio.lineTo(7, 20.5);
    foglio.closeSubpath();
    p.drawPath(foglio);
    for (double y : {10.0, 12.5, 15.0}) p.drawLine(QPointF(9, y), QPointF(15.5, y));
    p.setPen(QPen(Grigio, 1.8));
    p.setBrush(QColor(200, 222, 248, 200));
    p.drawEllipse(QPointF(14, 14), 4.2, 4.2);
    p.setPen(QPen(Grigio, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(17.2, 17.2), QPointF(21, 21));
    return immagine;
}

QImage Chiudi() {
    QImage immagine = Tela(26, 26);
    QPainter p(&immagine);
    p.setRenderHint(QPainter::Antialiasing);
    Disco(p);
    p.setPen(QPen(Rosso, 3.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8.5, 8.5), QPointF(17.5, 17.5));
    p.drawLine(QPointF(17.5, 8.5), QPointF(8.5, 17.5));
    return immagine;
}

// A downward arrow, orange with a dark red outline.
QImage Ordinato() {
    QImage immagine = Tela(10, 10);
    QPainter p(&immagine);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(RossoScuro, 1));
    p.setBrush(Arancio);
    p.drawPolygon(QPolygonF({QPointF(3, 0.5), QPointF(7, 0.5), QPointF(7, 4.5), QPointF(9.5, 4.5), QPointF(5, 9.5),
                             QPointF(0.5, 4.5), QPointF(3, 4.5)}));
    return immagine;
}

// Two small right-pointing arrows, dark and light blue.
QImage NonOrdinato() {
    QImage immagine = Tela(10, 10);
    QPainter p(&immagine);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(BluScuro);
    p.drawPolygon(QPolygonF({QPointF(0.5, 1), QPointF(5, 5), QPointF(0.5, 9)}));
    p.setBrush(BluChiaro);
    p.drawPolygon(QPolygonF({QPointF(5, 1), QPointF(9.5, 5), QPointF(5, 9)}));
    return immagine;
}

// Two pale horizontal bands, the upper one lighter than the lower light grey-blue one: one
// band behind each row, alternating.
QImage SfondoRighe() {
    QImage immagine(418, 28, QImage::Format_RGB32);
    QPainter p(&immagine);
    p.fillRect(QRect(0, 0, 418, 14), QColor(250, 251, 253));
    p.fillRect(QRect(0, 14, 418, 14), QColor(234, 238, 246));
    return immagine;
}

}  // namespace

int main(int argc, char** argv) {
    return zefa::disegno::SalvaImmagini(argc, argv,
                                        {{"ricerca.png", Ricerca},
                                         {"chiudi.png", Chiudi},
                                         {"ordinato.png", Ordinato},
                                         {"non-ordinato.png", NonOrdinato},
                                         {"sfondo-righe.png", SfondoRighe}});
}
