#include <hostmsg/File.h>

#include <common/Sessione.h>
#include <pandex/Comunicazione.h>

namespace zefa {

std::string CartellaLavoro() { return pandex::AmbienteGlobale().CartellaLavoro(); }

bool RiceviFileHost(const std::string& percorsoHost, const std::string& percorsoLocale) {
    try {
        pandex::ComunicazioneGlobale().RiceviFile(SessioneCorrente().HostIP, percorsoHost, percorsoLocale);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace zefa
