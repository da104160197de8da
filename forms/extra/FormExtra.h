// FormExtra: the modal window in which one movement is entered or changed.
#pragma once

#include <QDialog>
#include <string>

namespace zefa {

class FormExtra : public QDialog {
    Q_OBJECT
public:
    explicit FormExtra(QWidget* parent = nullptr);
    ~FormExtra() override;

    // Has no effect: the window keeps its designed size.
    void ResizeTutto();
    // Prepares the window for the session's TipoGestione, shows it modally, returns Esito.
    std::string VisualizzaExtra();

    const std::string& Esito() const { return esito_; }

private:
    std::string esito_;
};

}  // namespace zefa
