// Replaces the message box with a recorder for the lifetime of the object: every text the
// component would show is kept in order and answered with OK at once.
#pragma once

#include <string>
#include <vector>

#include <common/Messaggi.h>

namespace zefa::test {

class RegistroMessaggi {
public:
    RegistroMessaggi() {
        ImpostaMostratore([this](const std::string& testo) { testi_.push_back(testo); });
    }
    ~RegistroMessaggi() { ImpostaMostratore({}); }
    RegistroMessaggi(const RegistroMessaggi&) = delete;
    RegistroMessaggi& operator=(const RegistroMessaggi&) = delete;

    const std::vector<std::string>& Testi() const { return testi_; }
    void Azzera() { testi_.clear(); }

private:
    std::vector<std::string> testi_;
};

}  // namespace zefa::test
