// The one message-box service of the component. Every box the user sees goes through
// MostraMessaggio: OK only, no icon, title "ZefaExtra", plain text, modal to the active window.
// The entry installs that box (ImpostaMostratorePredefinito); tests replace it with a
// recorder (ImpostaMostratore) that captures the text. With neither, the text goes to
// standard error.
#pragma once

#include <functional>
#include <string>

namespace zefa {

using Mostratore = std::function<void(const std::string& testo)>;

inline constexpr const char* TitoloProdotto = "ZefaExtra";

void MostraMessaggio(const std::string& testo);

// Shows contesto (when not blank), CR LF, then testo; or testo alone.
void MostraErrore(const std::string& testo, const std::string& contesto);

// The real box, for this process.
void ImpostaMostratorePredefinito(Mostratore mostratore);

// Replaces the box for this process; an empty function restores the real box.
void ImpostaMostratore(Mostratore mostratore);

// CR LF, lone CR and lone LF each become one "\n": the form a Qt box shows as one break.
std::string NormalizzaACapo(const std::string& testo);

}  // namespace zefa
