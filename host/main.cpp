// pandexd: the reference host. Everything but start-up and signals lives in pandexd_core.
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <thread>

#include "ArchivioConfigurato.h"
#include "ConfigurazioneRigaComando.h"
#include "demo/DatiDemo.h"
#include "server/Servitore.h"

namespace {

int CreaDemo(const pandexd::Avvio& avvio) {
    const pandexd::Configurazione& c = avvio.configurazione;
    c.Verifica();
    const pandexd::OpzioniMagazzino opzioni = pandexd::OpzioniArchivio(c);
    const std::string nome = c.archivio.empty() ? (c.cartellaDati / pandexd::Magazzino::NomeFile).string() : c.archivio;
    if (pandexd::Magazzino::Esiste(c.cartellaDati, opzioni)) {
        if (!avvio.sovrascriviDemo) {
            std::cerr << "pandexd demo: " << nome << " esiste già (usare --sovrascrivi per sostituirlo)\n";
            return 1;
        }
        pandexd::Magazzino::Elimina(c.cartellaDati, opzioni);
    }
    std::time_t adesso = std::time(nullptr);
    std::tm locale{};
    localtime_r(&adesso, &locale);
    int anno = locale.tm_year + 1900;
    pandexd::Magazzino magazzino(c.cartellaDati, opzioni);
    pandexd::CreaDatiDemo(magazzino, anno);
    std::cerr << "pandexd demo: creato " << nome << " (azienda " << pandexd::AziendaDemo << ", esercizi "
              << pandexd::CodiceEsercizio(anno) << " e " << pandexd::CodiceEsercizio(anno + 1) << ", serie G1)\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    pandexd::Avvio avvio;
    if (auto codice = pandexd::LeggiRigaComando(argc, argv, avvio)) return *codice;

    try {
        if (avvio.azione == pandexd::Avvio::Azione::Demo) return CreaDemo(avvio);

        // SIGTERM and SIGINT are taken by one thread with sigwait, so that the stop runs as
        // ordinary code; blocked before any other thread starts so that all inherit the mask.
        sigset_t segnali;
        sigemptyset(&segnali);
        sigaddset(&segnali, SIGTERM);
        sigaddset(&segnali, SIGINT);
        pthread_sigmask(SIG_BLOCK, &segnali, nullptr);

        pandexd::Servitore servitore(avvio.configurazione);
        servitore.Avvia();
        std::thread guardia([&] {
            int segnale = 0;
            sigwait(&segnali, &segnale);
            std::cerr << "pandexd: segnale " << segnale << ", arresto in corso\n";
            servitore.Ferma();
        });
        servitore.Attendi();
        // Stopped by a signal the guard has returned; otherwise wake it with one of our own.
        pthread_kill(guardia.native_handle(), SIGTERM);
        guardia.join();
        std::cerr << "pandexd: arrestato\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "pandexd: " << e.what() << "\n";
        return 1;
    }
}
