// Installs the QMessageBox behind the message service (OK only, no icon, title "ZefaExtra",
// plain text, modal to the active window). Done once the widget application is there.
#pragma once

namespace zefa {

void InstallaBoxMessaggi();

}  // namespace zefa
