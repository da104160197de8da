// The public entry class and the run of a call: one trap around the whole run turns any
// escaping error into its message box and the result "error".
#include <cstdio>
#include <memory>

#include <pandex/Errore.h>
#include <stdexcept>

#include <entry/Applicazione.h>
#include <common/Marcatori.h>
#include <common/Errori.h>
#include <entry/Esecuzione.h>
#include <common/Messaggi.h>
#include <entry/Parametri.h>
#include <replication/Replica.h>
#include <replication/TestDB2.h>
#include <common/Sessione.h>
#include <forms/extra/FormExtra.h>
#include <zefaextra/zefaextra.h>

namespace zefa {

namespace {

// A call that cannot own the windows never touches Qt: it says why and fails.
std::string RifiutaChiamata(StatoApplicazione stato) {
    if (stato == StatoApplicazione::NessunDisplay) {
        std::fputs("ZefaExtra: nessun display disponibile per mostrare la finestra\n", stderr);
        return marcatori::Errore;
    }
    if (stato == StatoApplicazione::SenzaWidget) {
        std::fputs("ZefaExtra: l'applicazione ospite non ha un'applicazione Qt con finestre (QApplication)\n", stderr);
        return marcatori::Errore;
    }
    // Only said here: a box on the owner's thread would pop up inside whatever handler is
    // running there. The calling thread has its answer in the result.
    std::fprintf(stderr, "ZefaExtra: %s\n", DescrizioneErrore(errori::ThreadNonConsentito).c_str());
    return marcatori::Errore;
}

ZefaExtraReg::Registrazione Pubblica(const IdentitaMovimento& m) { return {m.Serie, m.Numero, m.Esercizio}; }

ZefaExtraReg::EsitoConMotivo Pubblico(const EsitoConMotivo& e) {
    const auto stato = e.Esito == EsitoOperazione::Riuscita  ? ZefaExtraReg::Esito::Riuscita
                       : e.Esito == EsitoOperazione::Fallita ? ZefaExtraReg::Esito::Fallita
                                                             : ZefaExtraReg::Esito::NonRichiesta;
    return {stato, e.Motivo};
}

}  // namespace

std::string EseguiExtra(const std::string& parametri) {
    LeggiParametri(parametri);
    Replica replica;
    auto finestra = std::make_unique<FormExtra>(replica);
    finestra->ResizeTutto();
    auto& sessione = SessioneCorrente();
    sessione.Risultato = finestra->VisualizzaExtra();
    finestra.reset();  // the next call meets a new window
    return sessione.Risultato;
}

ZefaExtraReg::ZefaExtraReg() = default;
ZefaExtraReg::~ZefaExtraReg() = default;

ZefaExtraReg::Resoconto ZefaExtraReg::UltimaChiamata() const {
    const ResocontoChiamata& interno = SessioneCorrente().UltimaChiamata;
    Resoconto r;
    for (const auto& m : interno.Registrazioni) r.Registrazioni.push_back(Pubblica(m));
    for (const auto& c : interno.CambiRegistrazione)
        r.CambiRegistrazione.push_back({Pubblica(c.Prima), Pubblica(c.Dopo)});
    r.Replica = Pubblico(interno.Replica);
    r.TestScrittura = Pubblico(interno.TestScrittura);
    return r;
}

std::string ZefaExtraReg::EseguiZefaExtra(std::string parametriDaZefa) {
    // Every call starts a new account, a refused one too: an old one must not pass for it.
    SessioneCorrente().UltimaChiamata = {};
    const auto stato = AssicuraApplicazione();
    if (stato != StatoApplicazione::Pronta) return RifiutaChiamata(stato);

    std::string risultato;
    // The trap: the box shows the number, CR LF and the catalogue's Italian description.
    const auto intrappola = [&risultato](int numero, const std::string& descrizione) {
        MostraErrore(TestoErrore(numero, descrizione), "");
        risultato = marcatori::Errore;
    };
    try {
        AzzeraMovimento();
        // Its outcome shows only as its own box: the result is the window's in any case.
        if (SelettoreTest(parametriDaZefa) == "TEST") TestDB2(LeggiParametriDB2(parametriDaZefa));
        risultato = EseguiExtra(parametriDaZefa);
    } catch (const ErroreZefa& e) {
        intrappola(e.Numero(), e.what());
    } catch (const pandex::ErrorePandex& e) {
        intrappola(e.Numero(), e.what());  // its descriptions are Italian already
    } catch (const std::out_of_range&) {
        intrappola(errori::IndiceFuoriIntervallo, DescrizioneErrore(errori::IndiceFuoriIntervallo));
    } catch (const std::invalid_argument&) {
        intrappola(errori::ChiamataNonValida, DescrizioneErrore(errori::ChiamataNonValida));
    } catch (...) {
        intrappola(errori::ErroreApplicazione, DescrizioneErrore(errori::ErroreApplicazione));
    }
    return risultato;
}

}  // namespace zefa
