// Placeholder until the full window lands: a modal "ZefaExtra" window closed with "chiudi".
#include "forms/extra/FormExtra.h"

#include <QLabel>

namespace zefa {

FormExtra::FormExtra(QWidget* parent) : QDialog(parent) {
    setWindowTitle("ZefaExtra");
    setFixedSize(498, 346);
    auto* chiudi = new QLabel(this);
    chiudi->setObjectName("PicChiudi");
}

FormExtra::~FormExtra() = default;

void FormExtra::ResizeTutto() {}

std::string FormExtra::VisualizzaExtra() {
    exec();
    return esito_;
}

}  // namespace zefa
