// Who owns the windows. Qt widgets live on one thread: the first thread that calls the
// component owns the QApplication (created here when the host application has none).
#pragma once

namespace zefa {

enum class StatoApplicazione {
    Pronta,             // this thread owns the windows
    AltroThread,        // another thread owns them
    NessunDisplay,      // no display to show windows on
    SenzaWidget,        // the host application runs a Qt application without widgets
};

StatoApplicazione AssicuraApplicazione();

// Marks the owner thread busy for the length of a call (calls may nest on that thread).
class ChiamataInCorso {
public:
    ChiamataInCorso();
    ~ChiamataInCorso();
    ChiamataInCorso(const ChiamataInCorso&) = delete;
    ChiamataInCorso& operator=(const ChiamataInCorso&) = delete;
    static bool InCorso();
};

// Shows text on the owner thread's next event-loop turn (for calls refused on other threads).
void AvvisaProprietario(const char* testo);

}  // namespace zefa
