// See Magazzino.h.
#include "host/store/Magazzino.h"

#include "host/store/Migrazioni.h"

namespace pandexd {

Magazzino::Magazzino(const std::filesystem::path& cartellaDati, OpzioniMagazzino opzioni)
    : opzioni_(opzioni) {
    std::error_code ec;
    std::filesystem::create_directories(cartellaDati, ec);
    if (ec) {
        throw ErroreMagazzino(0, "Impossibile creare la cartella dati " + cartellaDati.string() + ": " +
                                     ec.message());
    }
    percorso_ = cartellaDati / NomeFile;
    scrittura_ = std::make_unique<Connessione>(percorso_.string(), Connessione::Modo::Scrittura,
                                               opzioni_.attesaOccupatoMs, opzioni_.sincronizzazioneCompleta);
    ApplicaMigrazioni(*scrittura_);
}

Magazzino::~Magazzino() = default;

int Magazzino::VersioneSchema() {
    auto p = PrendiLettura();
    auto q = p->Prepara("PRAGMA user_version");
    q.Passo();
    return static_cast<int>(q.Intero(0));
}

Magazzino::Prestito Magazzino::PrendiLettura() {
    std::unique_lock blocco(mutexPool_);
    liberata_.wait(blocco, [&] { return !libere_.empty() || aperte_ < opzioni_.connessioniLettura; });
    if (!libere_.empty()) {
        auto c = std::move(libere_.back());
        libere_.pop_back();
        return Prestito(*this, std::move(c));
    }
    ++aperte_;
    blocco.unlock();
    try {
        return Prestito(*this, std::make_unique<Connessione>(percorso_.string(), Connessione::Modo::Lettura,
                                                             opzioni_.attesaOccupatoMs,
                                                             opzioni_.sincronizzazioneCompleta));
    } catch (...) {
        std::lock_guard g(mutexPool_);
        --aperte_;
        liberata_.notify_one();
        throw;
    }
}

void Magazzino::Restituisci(std::unique_ptr<Connessione> c) {
    {
        std::lock_guard g(mutexPool_);
        libere_.push_back(std::move(c));
    }
    liberata_.notify_one();
}

Magazzino::Prestito::~Prestito() {
    if (c_) m_->Restituisci(std::move(c_));
}

}  // namespace pandexd
