// One Sessione per calling thread, created on first use and kept while the component is loaded.
#include <common/Sessione.h>

namespace zefa {

Sessione& SessioneCorrente() {
    thread_local Sessione sessione;
    return sessione;
}

void AzzeraMovimento() {
    auto& m = SessioneCorrente().Movimento;
    for (std::string* campo :
         {&m.SerieRegistrazione, &m.EsercizioRegistrazione, &m.NumeroRegistrazione, &m.Data, &m.Causale,
          &m.IndiceCausale, &m.ContoDare, &m.ContoAvere, &m.Descrizione, &m.ContoBanca, &m.Scadenza, &m.Importo}) {
        campo->clear();
    }
}

}  // namespace zefa
