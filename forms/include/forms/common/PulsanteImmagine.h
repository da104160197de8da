// A picture used as a button: it draws its image and reports clicks. It takes the focus when
// clicked, so that the field the user was in is left (and its leave step runs) before the
// click is handled; it is not in the keyboard order.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

namespace zefa {

class PulsanteImmagine : public QAbstractButton {
    Q_OBJECT
public:
    PulsanteImmagine(const QPixmap& immagine, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* evento) override;
    // Only a click presses a picture: a Space on a picture left with the focus would confirm
    // or close again without the user meaning it.
    void keyPressEvent(QKeyEvent* evento) override;
    void keyReleaseEvent(QKeyEvent* evento) override;
    // The second click of a double click is no new press: one double click, one run.
    void mouseDoubleClickEvent(QMouseEvent* evento) override;

private:
    QPixmap immagine_;
};

}  // namespace zefa
