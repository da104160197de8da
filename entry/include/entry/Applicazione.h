// Who owns the windows. Qt widgets live on one thread: the first thread that calls the
// component owns the QApplication (created here when the host application has none).
#pragma once

namespace zefa {

enum class StatoApplicazione {
    Pronta,         // this thread owns the windows
    AltroThread,    // another thread owns them
    NessunDisplay,  // no display to show windows on
    SenzaWidget,    // the host application runs a Qt application without widgets
};

StatoApplicazione AssicuraApplicazione();

}  // namespace zefa
