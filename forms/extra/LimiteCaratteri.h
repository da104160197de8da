// The length limits of the entry fields. They hold what the user types: Qt cuts any text
// longer than a box's maximum length, also one set by code, but a value the window fills in
// (read from the host, picked in the search) must stay whole, so that the field's change rule
// writes back exactly that value. Code assignments widen the limit to fit; typing narrows it
// back, down to the field's own limit.
#pragma once

#include <QLineEdit>
#include <algorithm>

namespace zefa {

inline int LimiteDi(const QLineEdit* casella) {
    const QVariant limite = casella->property("limiteCaratteri");
    return limite.isValid() ? limite.toInt() : -1;  // -1: no limit of its own
}

inline void ImpostaLimite(QLineEdit* casella, int massimo) {
    casella->setProperty("limiteCaratteri", massimo);
    casella->setMaxLength(std::max(massimo, static_cast<int>(casella->text().size())));
    QObject::connect(casella, &QLineEdit::textEdited, casella, [casella, massimo] {
        casella->setMaxLength(std::max(massimo, static_cast<int>(casella->text().size())));
    });
}

// Sets the text as the window's own code does: never cut.
inline void ImpostaTesto(QLineEdit* casella, const QString& testo) {
    const int limite = LimiteDi(casella);
    if (limite >= 0) casella->setMaxLength(std::max(limite, static_cast<int>(testo.size())));
    casella->setText(testo);
}

}  // namespace zefa
