// The replication against a scripted loopback host: the DB2CON request, the wait window, the
// five files in the work folder, and what the user sees when the loader cannot be had.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include <common/Sessione.h>
#include <pandex/Comunicazione.h>
#include <replication/FormAspetta.h>
#include <replication/Replica.h>
#include "support/Finestre.h"
#include "support/CartellaTemporanea.h"
#include "support/Impronta.h"
#include "support/SessioneDiProva.h"

using namespace zefa;
namespace fs = std::filesystem;

namespace {

// Runs azione once, from the event loop of whatever window is modal then, as soon as
// condizione holds; gives up after limiteMs (the test then fails on what it expected).
void QuandoVero(std::function<bool()> condizione, std::function<void()> azione, int limiteMs = 30000) {
    // Allocated on the heap under qApp because the function returns at once: callers arm it and
    // then block in RichiediReplica, and the ticks arrive from the event loop that runs during
    // that call. The lambda copies the two callables and shares the clock for the same reason.
    auto* timer = new QTimer(qApp);
    auto inizio = std::make_shared<QElapsedTimer>();
    inizio->start();
    QObject::connect(timer, &QTimer::timeout, [=] {
        if (condizione()) {
            // Stopped before azione runs: a click can enter another event loop, and a live timer
            // would run azione a second time from there. deleteLater, since the timer is still
            // emitting the signal that led here.
            timer->stop();
            timer->deleteLater();
            azione();
        } else if (inizio->elapsed() > limiteMs) {
            // Gives up without a word and without calling azione. The condition is tested first at
            // each tick, so one that comes true late still wins over an expired limit.
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(5);
}

// Looks only at the modal window of the moment, so it gives null both when nothing is modal and
// when another window, such as a message box, is on top. The match is by the qualified Qt class
// name, so renaming the class or its namespace breaks it without a compile error.
QWidget* Aspetta() {
    QWidget* modale = QApplication::activeModalWidget();
    return modale != nullptr && modale->inherits("zefa::FormAspetta") ? modale : nullptr;
}

// With no wait window the result is a null string, which equals no awaited text, so a condition
// polled through QuandoVero simply stays false until the window is up.
QString Avanzamento() {
    QWidget* finestra = Aspetta();
    return finestra != nullptr ? finestra->findChild<QLabel*>("LabelAvanzamento")->text() : QString();
}

// The order counts. The tests compare the download requests with this array by index, and
// ManifestoDi writes its lines in the same order, so an edit to the first line of a manifest
// concerns ContiContabili.xml.
const char* const Nomi[] = {"ContiContabili.xml", "EventiContabili.xml", "MovimentiContabili.xml",
                            "TipiEventiContabili.xml", "EserciziContabili.xml"};

// The loader path set here names a file that is not created, so even an export that passes its
// checks ends in "error". The tests tell how far a run went by its box: "Impossibile caricare il
// caricatore DB2" means that everything before the loader succeeded.
class Replica : public test::SessioneDiProva {
protected:
    void SetUp() override {
        fs::create_directories(cartella / "lavoro");
        std::ofstream(cartella / "pandex.conf") << "cartella_lavoro = " << (cartella / "lavoro").string() << "\n";
        // Kept so that TearDown can put it back; a variable that was not set is remembered as an
        // empty string.
        configPrima = std::getenv("PANDEX_CONFIG") != nullptr ? std::getenv("PANDEX_CONFIG") : "";
        ::setenv("PANDEX_CONFIG", (cartella / "pandex.conf").c_str(), 1);
        ::setenv("ZEFAEXTRA_CARICATORE", (cartella / "nessun-caricatore.so").c_str(), 1);
        ::setenv("ZEFAEXTRA_CONFIG", (cartella / "zefaextra.conf").c_str(), 1);
        pandex::AzzeraGlobali();
        auto& s = test::NuovaSessione(host.Indirizzo());
        s.DB2Source = "replica";
        s.DB2User = "utente";
        // The tail ;=} holds characters with a meaning in connection strings. The test of the box
        // text searches for the leading word alone, so that a password shown only in part is
        // caught too.
        s.DB2Pass = "segreta;=}";
        // The default export: a run that changes nothing downloads five small files with different
        // contents, hence different hashes. ContiContabili.xml, for example, is "<x/>" plus its
        // own name, 4 + 18 = 22 bytes.
        host.Rispondi("EXTRA", "<RISPOSTA><MSGDIRECTORY>/esportazioni/e1</MSGDIRECTORY></RISPOSTA>");
        for (const char* nome : Nomi)
            host.ServiFile(std::string("/esportazioni/e1/") + nome, std::string("<x/>") + nome);
        // Built from the same content as the files served above, so the default export agrees with
        // its manifest. A test that changes one side must change the other, or mean the mismatch.
        host.ServiFile("/esportazioni/e1/Manifesto.txt",
                       ManifestoDi([](const char* nome) { return std::string("<x/>") + nome; }));
    }
    void TearDown() override {
        ::setenv("PANDEX_CONFIG", configPrima.c_str(), 1);
        ::unsetenv("ZEFAEXTRA_CARICATORE");
        ::unsetenv("ZEFAEXTRA_CONFIG");
        pandex::AzzeraGlobali();
    }
    // SetUp creates only the parent "lavoro". A test that wants something in place before the run
    // creates this folder itself, and the symbolic link test relies on its absence.
    fs::path Lavoro() const { return cartella / "lavoro" / "DB2CON"; }
    // Writes the file that ZEFAEXTRA_CONFIG names. Each call replaces the whole content, so an
    // empty text takes back the settings of an earlier case.
    void Impostazioni(const std::string& testo) { std::ofstream(cartella / "zefaextra.conf") << testo; }
    // The manifest the host writes for files of this content.
    static std::string ManifestoDi(const std::function<std::string(const char*)>& contenuto) {
        std::string testo;
        for (const char* nome : Nomi) {
            const std::string c = contenuto(nome);
            // One line per file: hash, size in bytes and name, parted by single spaces and closed
            // by a newline. For the default ContiContabili.xml it is 64 hex digits, then " 22
            // ContiContabili.xml".
            testo += test::Sha256(c) + " " + std::to_string(c.size()) + " " + nome + "\n";
        }
        return testo;
    }
    // The one box of the run (a failure says so in exactly one).
    std::string UnicoBox() const {
        // EXPECT does not stop the test, hence the guard on the next line: with no box at all the
        // caller gets an empty string, and its own comparison fails too instead of reading past
        // the list.
        EXPECT_EQ(registro.Testi().size(), 1u);
        return registro.Testi().empty() ? std::string() : registro.Testi().back();
    }

    // Must stay declared before cartella, which is initialised from it: members are built in the
    // order of declaration.
    test::CartellaTemporanea temporanea{"zefa-replica"};
    const fs::path cartella = temporanea.Percorso();
    std::string configPrima;
};

TEST_F(Replica, SenzaCaricatoreIFileArrivanoEIlBoxLoDiceSenzaPassword) {
    // Leftovers of three kinds: a subfolder, a file with no extension and an .xml that is not part
    // of the export. Both files must go although no download would overwrite them.
    fs::create_directories(Lavoro() / "sotto");
    std::ofstream(Lavoro() / "vecchio") << "di un'altra volta";
    std::ofstream(Lavoro() / "vecchio.xml") << "di un'altra volta";

    EXPECT_EQ(RichiediReplica(), "error");
    EXPECT_EQ(SessioneCorrente().Risultato, "error");

    const auto richieste = host.Registrate();
    ASSERT_EQ(richieste.size(), 7u);  // the request, the manifest first, five files
    EXPECT_EQ(richieste[1].corpo, "/esportazioni/e1/Manifesto.txt");
    EXPECT_EQ(richieste[0].programma, "DB2CON");
    EXPECT_EQ(richieste[0].parametri, (std::vector<std::string>{"504", "EXTRA", "", "", "", "", "EXTRAMOD", ""}));
    for (int i = 0; i < 5; ++i) {
        // Offset by two: entry 0 is the DB2CON request and entry 1 the manifest, so the files are
        // entries 2 to 6.
        EXPECT_EQ(richieste[i + 2].corpo, std::string("/esportazioni/e1/") + Nomi[i]);
        EXPECT_TRUE(fs::exists(Lavoro() / Nomi[i])) << Nomi[i];
    }
    EXPECT_FALSE(fs::exists(Lavoro() / "vecchio"));
    EXPECT_FALSE(fs::exists(Lavoro() / "vecchio.xml"));
    EXPECT_TRUE(fs::exists(Lavoro() / "sotto"));  // folders stay

    ASSERT_EQ(registro.Testi().size(), 1u);
    const std::string box = registro.Testi()[0];
    EXPECT_NE(box.find("Impossibile caricare il caricatore DB2"), std::string::npos) << box;
    // The box repeats the connection options with the password masked, followed by the work folder
    // where the downloaded files can be found.
    EXPECT_NE(box.find("\r\n-DB2SOURCE replica -DB2USER utente -DB2PASS ********\r\n" + Lavoro().string()),
              std::string::npos)
        << box;
    EXPECT_EQ(box.find("segreta"), std::string::npos) << box;
}

// A request that fails on the host side downloads nothing, and one line says why the replica
// did not follow.
TEST_F(Replica, UnaRichiestaFallitaNonScaricaNullaEDiceperche) {
    struct Caso {
        const char* nome;
        std::function<void()> prepara;
        const char* motivo;
    };
    const Caso casi[] = {
        {"senza cartella", [&] { host.Rispondi("EXTRA", "<R/>"); }, "non ha indicato la cartella"},
        {"cartella vuota", [&] { host.Rispondi("EXTRA", "<R><msgdirectory></msgdirectory></R>"); },
         "non ha indicato la cartella"},
        // The host's own reason, when it gives one, is what the user reads.
        {"rifiutata con il motivo",
         [&] {
             host.Rispondi("EXTRA",
                           "<RISPOSTA><TIPOMESSAGGIO>ERRORE</TIPOMESSAGGIO><MESSAGGIO>Azienda sconosciuta</MESSAGGIO>"
                           "</RISPOSTA>");
         },
         "Replica non aggiornata: Azienda sconosciuta"},
        {"il motivo in minuscolo, l'ultimo vince",
         [&] { host.Rispondi("EXTRA", "<R><messaggio>primo</messaggio><Messaggio>Esercizio chiuso</Messaggio></R>"); },
         "Replica non aggiornata: Esercizio chiuso"},
        {"motivo di soli spazi", [&] { host.Rispondi("EXTRA", "<R><MESSAGGIO> </MESSAGGIO></R>"); },
         "non ha indicato la cartella"},
        // A reply of a folder's name is small: a large one is refused as it arrives, or on
        // the length it announces, never held.
        {"risposta oltre 64 KiB",
         [&] { host.Rispondi("EXTRA", "<R><MSGDIRECTORY>/" + std::string(100000, 'a') + "</MSGDIRECTORY></R>"); },
         "più grande del massimo di 65536 byte"},
        {"risposta annunciata di 250 MB",
         [&] {
             host.RispondiCon([](const test::RichiestaRegistrata&) {
                 test::RispostaScriptata r;
                 r.corpo = "<R><MSGDIRECTORY>/" + std::string(1000, 'a');
                 r.lunghezzaDichiarata = 250LL << 20;
                 return r;
             });
         },
         "più grande del massimo di 65536 byte"},
        {"token errato", [&] { host.RichiediToken("un-altro"); }, "non autorizzato"},
        {"rifiutata",
         [&] {
             host.RispondiCon([](const test::RichiestaRegistrata&) {
                 test::RispostaScriptata r;
                 r.stato = 500;
                 r.tipo = "text/plain";
                 r.corpo = "esportazione fallita";
                 return r;
             });
         },
         "errore HTTP 500"},
        {"host irraggiungibile", [&] { SessioneCorrente().HostIP = "127.0.0.1:1"; }, "non raggiungibile"},
    };
    for (const auto& caso : casi) {
        host.Azzera();
        registro.Azzera();
        caso.prepara();
        EXPECT_EQ(RichiediReplica(), "error") << caso.nome;
        EXPECT_LE(host.Registrate().size(), 1u) << caso.nome;
        const std::string box = UnicoBox();
        EXPECT_EQ(box.rfind("Replica non aggiornata: ", 0), 0u) << caso.nome << ": " << box;
        EXPECT_NE(box.find(caso.motivo), std::string::npos) << caso.nome << ": " << box;
        host.RichiediToken("");
        host.RispondiCon({});
        host.Rispondi("EXTRA", "<RISPOSTA><MSGDIRECTORY>/esportazioni/e1</MSGDIRECTORY></RISPOSTA>");
        SessioneCorrente().HostIP = host.Indirizzo();
    }
}

TEST_F(Replica, LaCartellaInMinuscoloELUltimaVince) {
    // Two folders under tags of different case. If the first one won, or only one spelling were
    // known, the manifest would be asked for under /altrove or not at all.
    host.Rispondi("EXTRA", "<R><msgdirectory>/altrove</msgdirectory><MsgDirectory>/esportazioni/e1</MsgDirectory></R>");
    RichiediReplica();
    const auto richieste = host.Registrate();
    ASSERT_EQ(richieste.size(), 7u);
    EXPECT_EQ(richieste[1].corpo, "/esportazioni/e1/Manifesto.txt");
    EXPECT_EQ(richieste[2].corpo, "/esportazioni/e1/ContiContabili.xml");
}

// The manifest names each file's size and SHA-256: a file that differs stops the load.
TEST_F(Replica, UnFileDiversoDalManifestoNonArrivaAlCaricatore) {
    const std::string vuoto = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";  // of ""
    for (const char* nome : Nomi) host.ServiFile(std::string("/esportazioni/e1/") + nome, "");
    struct Caso {
        const char* nome;
        std::string manifesto;
        std::string atteso;
        bool conservato;  // ContiContabili.xml stays in the work folder: a refused file goes at once
    };
    std::string buono;
    for (const char* nome : Nomi) buono += vuoto + " 0 " + nome + "\n";
    std::string alterato = buono;
    alterato.replace(0, 1, "f");
    std::string corto = buono;
    corto.replace(corto.find(" 0 "), 3, " 7 ");
    const Caso casi[] = {
        {"alterato", alterato, "File dell'esportazione alterato: ContiContabili.xml", false},
        {"incompleto", corto, "File dell'esportazione incompleto: ContiContabili.xml (0 byte su 7)", false},
        {"illeggibile", "x\n", "Manifesto dell'esportazione illeggibile", false},
        {"una riga in più", buono + buono.substr(0, buono.find('\n') + 1), "Manifesto dell'esportazione illeggibile",
         false},
        {"un campo in più", vuoto + " 0 ContiContabili.xml x\n" + buono.substr(buono.find('\n') + 1),
         "Manifesto dell'esportazione illeggibile", false},
        {"un altro nome", buono + vuoto + " 0 Altro.xml\n", "Manifesto dell'esportazione illeggibile", false},
        {"un file mancante", buono.substr(buono.find('\n') + 1), "Manifesto dell'esportazione illeggibile", false},
        {"vuoto", "", "Manifesto dell'esportazione vuoto", false},
        // 40,000 lines: refused unread, whatever they say
        {"enorme",
         [&] {
             std::string m;
             for (int i = 0; i < 40000; ++i) m += vuoto + " 0 ContiContabili.xml\n";
             return m;
         }(),
         "Manifesto dell'esportazione non ricevuto: ", false},
        {"conforme", buono, "Impossibile caricare il caricatore DB2", true},  // checked, then on to the loader
    };
    for (const auto& caso : casi) {
        registro.Azzera();
        host.ServiFile("/esportazioni/e1/Manifesto.txt", caso.manifesto);
        EXPECT_EQ(RichiediReplica(), "error") << caso.nome;
        ASSERT_EQ(registro.Testi().size(), 1u) << caso.nome;
        EXPECT_EQ(registro.Testi()[0].rfind(caso.atteso, 0), 0u) << registro.Testi()[0];
        EXPECT_EQ(fs::exists(Lavoro() / "ContiContabili.xml"), caso.conservato) << caso.nome;
    }
}

// A file of many megabytes is hashed block by block while it arrives: every byte counts, in
// its place, the first, one inside and the last of a tail shorter than a block alike.
TEST_F(Replica, UnFileDiPiuMegabyteSiVerificaByteperByte) {
    std::string grande(6 * 1024 * 1024 + 123, '\0');
    for (std::size_t i = 0; i < grande.size(); ++i) grande[i] = static_cast<char>('a' + (i * 7 + i / 4099) % 26);
    const auto contenuto = [&](const char* nome) {
        return std::string(nome) == "MovimentiContabili.xml" ? grande : std::string("<x/>") + nome;
    };
    host.ServiFile("/esportazioni/e1/Manifesto.txt", ManifestoDi(contenuto));
    struct Caso {
        const char* nome;
        std::size_t posizione;  // of the byte changed; npos: none
        const char* atteso;
    };
    const Caso casi[] = {
        {"intero", std::string::npos, "Impossibile caricare il caricatore DB2"},  // checked, then the loader
        {"primo byte", 0, "File dell'esportazione alterato: MovimentiContabili.xml"},
        {"dentro il terzo mega", 2 * 1024 * 1024 + 5, "File dell'esportazione alterato: MovimentiContabili.xml"},
        {"ultimo byte", grande.size() - 1, "File dell'esportazione alterato: MovimentiContabili.xml"},
    };
    for (const auto& caso : casi) {
        std::string servito = grande;
        if (caso.posizione != std::string::npos) servito[caso.posizione] ^= 1;
        host.ServiFile("/esportazioni/e1/MovimentiContabili.xml", servito);
        registro.Azzera();
        EXPECT_EQ(RichiediReplica(), "error") << caso.nome;
        EXPECT_EQ(UnicoBox().rfind(caso.atteso, 0), 0u) << caso.nome << ": " << UnicoBox();
        // Refused, it is gone at once: a host cannot fill the work folder with what it altered.
        EXPECT_EQ(fs::exists(Lavoro() / "MovimentiContabili.xml"), caso.posizione == std::string::npos) << caso.nome;
    }
}

// A download cut halfway leaves no file behind, and the manifest stops the load.
TEST_F(Replica, UnDownloadInterrottoNonLasciaFileENonCarica) {
    const std::string vuoto = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    std::string manifesto;
    for (const char* nome : Nomi) manifesto += vuoto + " 0 " + nome + "\n";
    // The first line now promises 9000 bytes with a made-up hash. The size matches the length that
    // the host declares below, so the file is not refused for its size and the transfer really
    // starts.
    manifesto.replace(0, 64, "1111111111111111111111111111111111111111111111111111111111111111");
    manifesto.replace(manifesto.find(" 0 "), 3, " 9000 ");
    host.RispondiFileCon([&](const test::RichiestaRegistrata& r) {
        test::RispostaScriptata risposta;
        risposta.tipo = "application/octet-stream";
        if (r.corpo == "/esportazioni/e1/Manifesto.txt") {
            risposta.corpo = manifesto;
        } else if (r.corpo == "/esportazioni/e1/ContiContabili.xml") {
            // Files other than this one keep an empty body, which agrees with their " 0 " lines,
            // so the cut download is the only thing wrong.
            risposta.corpo = std::string(3000, 'c');
            risposta.lunghezzaDichiarata = 9000;  // the connection drops after 3000 bytes
        }
        return risposta;
    });
    EXPECT_EQ(RichiediReplica(), "error");
    EXPECT_FALSE(fs::exists(Lavoro() / "ContiContabili.xml"));
    // The failure of one file does not stop the downloads after it; the run is refused once they
    // are done, with the box naming the file that did not arrive.
    EXPECT_TRUE(fs::exists(Lavoro() / "EventiContabili.xml"));
    ASSERT_EQ(registro.Testi().size(), 1u);
    EXPECT_EQ(registro.Testi()[0].rfind("File dell'esportazione non ricevuto: ContiContabili.xml", 0), 0u)
        << registro.Testi()[0];
}

// The wait window cannot be closed by the user while it works, and shows its fixed text.
TEST_F(Replica, LaFinestraDiAttesaNonSiChiudeMentreLavora) {
    FormAspetta finestra;
    EXPECT_EQ(finestra.findChild<QLabel*>("Label1")->text(), "Attendere, sto variando il movimento");
    finestra.show();
    // sendEvent delivers at once and leaves the event to its owner, so the flag can be read right
    // after. A close event starts out accepted: a false here means that the window refused it.
    QCloseEvent evento;
    QApplication::sendEvent(&finestra, &evento);
    EXPECT_FALSE(evento.isAccepted());
    EXPECT_TRUE(finestra.isVisible());
}

// Every line of the wait window shows whole at the platform's fonts, inside the window.
TEST_F(Replica, LeRigheDellaFinestraDiAttesaSiLeggonoIntere) {
    FormAspetta finestra;
    finestra.show();
    auto* fisso = finestra.findChild<QLabel*>("Label1");
    auto* riga = finestra.findChild<QLabel*>("LabelAvanzamento");
    auto* annulla = finestra.findChild<QPushButton*>("PulsanteAnnulla");
    // Measures the height the text needs when wrapped at the label's actual width, with a
    // rectangle tall enough not to limit it, and compares it with the height the label got. The
    // window is shown first so that these sizes are the final ones.
    const auto intera = [](QLabel* etichetta) {
        return etichetta->fontMetrics()
                   .boundingRect(QRect(0, 0, etichetta->width(), 100000), Qt::TextWordWrap, etichetta->text())
                   .height() <= etichetta->height();
    };
    EXPECT_TRUE(intera(fisso));
    for (const char* testo :
         {"Richiesta dell'esportazione all'host…", "Caricamento EventiContabili: 120000 righe",
          "File 3 di 5: MovimentiContabili.xml, 412 MB di 768 MB", "Replica non allineata: esportazione completa…"}) {
        finestra.Avanzamento(QString::fromUtf8(testo));
        EXPECT_TRUE(intera(riga)) << testo;
    }
    EXPECT_TRUE(finestra.rect().contains(annulla->geometry())) << annulla->geometry().y() << " " << finestra.height();
    EXPECT_GE(annulla->geometry().top(), riga->geometry().bottom());
}

// Without its manifest an export is not loaded: a host that has none (404) only where the
// settings allow it, a manifest that failed to arrive never.
TEST_F(Replica, SenzaIlManifestoLEsportazioneNonSiCarica) {
    const auto rispondi = [&](int stato, std::string corpo, long long dichiarata) {
        // Captures by value because the host keeps this lambda after rispondi has returned;
        // references to its parameters would dangle by the time a request comes in.
        host.RispondiFileCon([=](const test::RichiestaRegistrata& r) {
            test::RispostaScriptata risposta;
            risposta.tipo = "application/octet-stream";
            if (r.corpo == "/esportazioni/e1/Manifesto.txt") {
                risposta.stato = stato;
                risposta.corpo = corpo;
                risposta.lunghezzaDichiarata = dichiarata;
            } else {
                risposta.corpo = "<x/>" + r.corpo.substr(r.corpo.rfind('/') + 1);
            }
            return risposta;
        });
    };
    struct Caso {
        const char* nome;
        const char* impostazioni;
        int stato;
        std::string corpo;
        long long dichiarata;
        const char* atteso;
    };
    const std::string buono = ManifestoDi([](const char* nome) { return std::string("<x/>") + nome; });
    // The setting excuses the 404 alone: a 403 and a cut transfer are refused with it as well. The
    // 5000-byte case arrives whole and is refused for its length, while the good manifest is only
    // 448 bytes.
    const Caso casi[] = {
        {"assente", "", 404, "nessuno", -1, "Manifesto dell'esportazione non ricevuto: "},
        {"assente e permesso", "manifesto_obbligatorio = no\n", 404, "nessuno", -1,
         "Impossibile caricare il caricatore DB2"},
        {"rifiutato, anche se permesso", "manifesto_obbligatorio = no\n", 403, "no", -1,
         "Manifesto dell'esportazione non ricevuto: "},
        {"interrotto, anche se permesso", "manifesto_obbligatorio = no\n", 200, buono.substr(0, 50), 9000,
         "Manifesto dell'esportazione non ricevuto: "},
        {"oltre il limite", "", 200, std::string(5000, 'a'), -1, "Manifesto dell'esportazione non ricevuto: "},
        {"conforme", "", 200, buono, -1, "Impossibile caricare il caricatore DB2"},
    };
    for (const auto& caso : casi) {
        registro.Azzera();
        // Written in every case, even when empty, or the permission given by one case would still
        // hold in the next.
        Impostazioni(caso.impostazioni);
        rispondi(caso.stato, caso.corpo, caso.dichiarata);
        EXPECT_EQ(RichiediReplica(), "error") << caso.nome;
        EXPECT_EQ(UnicoBox().rfind(caso.atteso, 0), 0u) << caso.nome << ": " << UnicoBox();
    }
}

// A file may be no larger than its manifest says: one announced as ten terabytes is refused
// before a byte of it is written.
TEST_F(Replica, UnFilePiuGrandeDelManifestoERifiutatoSubito) {
    host.RispondiFileCon([&](const test::RichiestaRegistrata& r) {
        test::RispostaScriptata risposta;
        risposta.tipo = "application/octet-stream";
        if (r.corpo == "/esportazioni/e1/Manifesto.txt") {
            risposta.corpo = ManifestoDi([](const char* nome) { return std::string("<x/>") + nome; });
        } else {
            risposta.corpo = "<x/>" + r.corpo.substr(r.corpo.rfind('/') + 1);
            // The body is still the right 22 bytes; only the declared length is wrong. The refusal
            // can therefore come from nothing but the comparison of that length with the manifest.
            if (r.corpo.ends_with("/ContiContabili.xml")) risposta.lunghezzaDichiarata = 10'000'000'000'000LL;
        }
        return risposta;
    });
    EXPECT_EQ(RichiediReplica(), "error");
    const std::string box = UnicoBox();
    EXPECT_EQ(box.rfind("File dell'esportazione non ricevuto: ContiContabili.xml: ", 0), 0u) << box;
    EXPECT_NE(box.find("massimo di 22 byte"), std::string::npos) << box;
    EXPECT_FALSE(fs::exists(Lavoro() / "ContiContabili.xml"));
}

// The whole download of one replication has a cap (dimensione_massima_replica): a manifest
// that states more is refused before any file is fetched; without a manifest, the file that
// would cross it is refused as it arrives, and nothing past the cap is written.
TEST_F(Replica, UnEsportazioneOltreIlMassimoDellaReplicaNonSiScarica) {
    const auto contenuto = [](const std::string& nome) { return "<x/>" + nome; };
    std::uint64_t totale = 0;
    for (const char* nome : Nomi) totale += contenuto(nome).size();
    const std::string massimo = "dimensione_massima_replica = " + std::to_string(totale) + "\n";
    const std::string sottoDiUno = "dimensione_massima_replica = " + std::to_string(totale - 1) + "\n";
    const std::string senzaManifesto = "manifesto_obbligatorio = no\n";
    struct Caso {
        const char* nome;
        std::string impostazioni;
        bool manifesto;
        std::string atteso;
        std::size_t richieste;  // the request, the manifest, the files
        bool ultimoScritto;     // EserciziContabili.xml, the file that crosses the cap
    };
    const Caso casi[] = {
        {"manifesto al massimo", massimo, true, "Impossibile caricare il caricatore DB2", 7, true},
        {"manifesto un byte oltre", sottoDiUno, true,
         "Esportazione troppo grande: il manifesto indica " + std::to_string(totale) + " byte, oltre il massimo di " +
             std::to_string(totale - 1) + " byte (dimensione_massima_replica)",
         2, false},
        {"senza manifesto, al massimo", senzaManifesto + massimo, false, "Impossibile caricare il caricatore DB2", 7,
         true},
        {"senza manifesto, un byte oltre", senzaManifesto + sottoDiUno, false,
         "File dell'esportazione non ricevuto: EserciziContabili.xml: esportazione oltre il massimo di " +
             std::to_string(totale - 1) + " byte (dimensione_massima_replica)",
         7, false},
        {"senza limite", "dimensione_massima_replica = 0\n", true, "Impossibile caricare il caricatore DB2", 7, true},
    };
    for (const auto& caso : casi) {
        host.Azzera();
        registro.Azzera();
        Impostazioni(caso.impostazioni);
        host.RispondiFileCon([&](const test::RichiestaRegistrata& r) {
            test::RispostaScriptata risposta;
            risposta.tipo = "application/octet-stream";
            const std::string nome = r.corpo.substr(r.corpo.rfind('/') + 1);
            if (nome != "Manifesto.txt") {
                risposta.corpo = contenuto(nome);
            } else if (caso.manifesto) {
                risposta.corpo = ManifestoDi([&](const char* n) { return contenuto(n); });
            } else {
                risposta.stato = 404;
            }
            return risposta;
        });
        EXPECT_EQ(RichiediReplica(), "error") << caso.nome;
        EXPECT_EQ(UnicoBox().rfind(caso.atteso, 0), 0u) << caso.nome << ": " << UnicoBox();
        EXPECT_EQ(host.Registrate().size(), caso.richieste) << caso.nome;
        EXPECT_EQ(fs::exists(Lavoro() / "EserciziContabili.xml"), caso.ultimoScritto) << caso.nome;
    }

    // A value that is not a size stops the replication before it asks the host for anything.
    for (const char* valore : {"-1", "32GiB", "1e9", "", "1125899906842625"}) {
        host.Azzera();
        registro.Azzera();
        Impostazioni(std::string("dimensione_massima_replica = ") + valore + "\n");
        EXPECT_EQ(RichiediReplica(), "error") << valore;
        EXPECT_EQ(UnicoBox().rfind("Replica non aggiornata: File di configurazione ", 0), 0u) << UnicoBox();
        EXPECT_NE(UnicoBox().find("\"dimensione_massima_replica\" vuole un numero intero di byte"), std::string::npos)
            << UnicoBox();
        EXPECT_TRUE(host.Registrate().empty()) << valore;
    }
}

// The exports are the company's books: the work folder is its user's alone (0700, tightened
// when it was open to everyone), and so is every file downloaded into it (0600).
TEST_F(Replica, LaCartellaDiLavoroEISuoiFileSonoSoloDellUtente) {
    const mode_t maschera = ::umask(022);  // the usual one: 0644 files and 0755 folders unless told
    const auto modo = [](const fs::path& percorso) {
        return static_cast<unsigned>(fs::status(percorso).permissions()) & 07777;
    };
    for (const bool esistente : {false, true}) {
        fs::remove_all(Lavoro());
        if (esistente) {
            fs::create_directories(Lavoro());
            fs::permissions(Lavoro(), fs::perms::all);
        }
        registro.Azzera();
        EXPECT_EQ(RichiediReplica(), "error");
        EXPECT_EQ(UnicoBox().rfind("Impossibile caricare il caricatore DB2", 0), 0u) << UnicoBox();
        EXPECT_EQ(modo(Lavoro()), 0700u) << esistente;
        for (const char* nome : Nomi) EXPECT_EQ(modo(Lavoro() / nome), 0600u) << nome;
        EXPECT_EQ(modo(Lavoro() / "Manifesto.txt"), 0600u);
    }
    ::umask(maschera);
}

// Old files that cannot be removed are never loaded again as if they were the new export.
TEST_F(Replica, UnaCartellaCheNonSiSvuotaNonRicaricaLaVecchiaEsportazione) {
    fs::create_directories(Lavoro());
    const auto vecchio = [](const char* nome) { return std::string("<vecchio/>") + nome; };
    for (const char* nome : Nomi) std::ofstream(Lavoro() / nome) << vecchio(nome);
    // The old export is complete and agrees with its own manifest. If the run went on with what it
    // found in the folder, the hash check would pass and yesterday's data would reach the loader.
    std::ofstream(Lavoro() / "Manifesto.txt") << ManifestoDi(vecchio);
    // Root removes files whatever the folder's modes: the files are made immutable instead.
    const bool root = ::geteuid() == 0;
    // Reads the flags before writing them, so the file's other attributes are kept. Stops at the
    // first file that refuses and returns false, as happens on file systems without this
    // attribute.
    const auto immutabile = [&](bool si) {
        for (const char* nome : Nomi) {
            const int fd = ::open((Lavoro() / nome).c_str(), O_RDONLY | O_CLOEXEC);
            int flag = 0;
            ::ioctl(fd, FS_IOC_GETFLAGS, &flag);
            flag = si ? (flag | FS_IMMUTABLE_FL) : (flag & ~FS_IMMUTABLE_FL);
            const int esito = ::ioctl(fd, FS_IOC_SETFLAGS, &flag);
            ::close(fd);
            if (esito != 0) return false;
        }
        return true;
    };
    if (root) {
        if (!immutabile(true)) GTEST_SKIP() << "file immutabili non disponibili su questo file system";
    } else {
        // For an ordinary user a folder without write permission is enough: removing an entry
        // needs write access to the folder, not to the file.
        fs::permissions(Lavoro(), fs::perms::owner_read | fs::perms::owner_exec);
    }
    // The result is kept and checked only after the files or the folder are restored; otherwise
    // the temporary folder could not be removed at the end of the test.
    const std::string esito = RichiediReplica();
    if (root) {
        immutabile(false);
    } else {
        fs::permissions(Lavoro(), fs::perms::owner_all);
    }
    EXPECT_EQ(esito, "error");
    const std::string box = UnicoBox();
    EXPECT_EQ(box.rfind("Impossibile svuotare la cartella di lavoro: ", 0), 0u) << box;
}

// Annulla (or Escape) stops a replication whose host does not answer: the window answers at
// once, nothing is downloaded, nothing loaded.
TEST_F(Replica, AnnullaFermaLaReplicaENonCaricaNulla) {
    struct Caso {
        const char* nome;
        bool tasto;
        bool subito;  // before the work has even started
    };
    for (const Caso caso : {Caso{"clic", false, false}, Caso{"Esc", true, false}, Caso{"clic subito", false, true}}) {
        host.Azzera();
        registro.Azzera();
        host.RispondiCon([](const test::RichiestaRegistrata&) {
            test::RispostaScriptata r;
            r.maiRispondere = true;
            return r;
        });
        // The first two cases wait until the host has the request, so they cancel a call in
        // flight. The third acts as soon as the window is modal, when the request may not have
        // left yet; hence at most one request is accepted below.
        QuandoVero([&] { return Aspetta() != nullptr && (caso.subito || host.Registrate().size() == 1); },
                   [&] {
                       if (caso.tasto) {
                           QTest::keyClick(Aspetta(), Qt::Key_Escape);
                       } else {
                           test::Clicca(Aspetta(), "PulsanteAnnulla");
                       }
                   });
        EXPECT_EQ(RichiediReplica(), "error") << caso.nome;
        EXPECT_EQ(UnicoBox(), "Replica annullata dall'utente") << caso.nome;
        EXPECT_LE(host.Registrate().size(), 1u) << caso.nome;
        EXPECT_FALSE(fs::exists(Lavoro() / "ContiContabili.xml")) << caso.nome;
    }
}

// A host that holds the request ends at the configured deadline, not later.
TEST_F(Replica, IlTempoMassimoFermaUnHostCheNonRisponde) {
    // The value is in seconds, as the expected text "1 s" shows. The host holds the answer for
    // good, so the deadline is what ends the wait.
    Impostazioni("timeout_replica = 1\n");
    host.RispondiCon([](const test::RichiestaRegistrata&) {
        test::RispostaScriptata r;
        r.maiRispondere = true;
        return r;
    });
    EXPECT_EQ(RichiediReplica(), "error");
    EXPECT_EQ(UnicoBox().rfind("Replica interrotta: superato il tempo massimo di 1 s", 0), 0u) << UnicoBox();
}

TEST_F(Replica, UnaCartellaDiLavoroCheECollegamentoNonVieneSvuotata) {
    fs::create_directories(cartella / "altrove");
    std::ofstream(cartella / "altrove" / "prezioso.txt") << "da non perdere";
    // The work folder itself is the link. Emptying it as usual would go through the link and
    // delete prezioso.txt, a file outside the work folder.
    fs::create_directory_symlink(cartella / "altrove", Lavoro());
    EXPECT_EQ(RichiediReplica(), "error");
    EXPECT_EQ(UnicoBox().rfind("La cartella di lavoro è un collegamento simbolico", 0), 0u) << UnicoBox();
    EXPECT_TRUE(fs::exists(cartella / "altrove" / "prezioso.txt"));
}

// Two replications through one work folder: the second waits for the first.
TEST_F(Replica, UnaSecondaReplicaAspettaLaPrima) {
    fs::create_directories(Lavoro());
    const int fd = ::open(Lavoro().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The lock belongs to this open of the folder, not to the process, so the replication, which
    // opens the folder itself, has to wait even though it runs in the same process as the test.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    bool attesa = false;
    QuandoVero([] { return Avanzamento() == "In attesa della fine di un'altra replica…"; },
               [&] {
                   // One request means that the host has already been asked for the export, but
                   // the folder is not touched before the lock is had. Releasing it here, from
                   // inside the wait, lets the same run go on to its seven requests.
                   attesa = host.Registrate().size() == 1;  // nothing downloaded while it waits
                   ::flock(fd, LOCK_UN);
               });
    EXPECT_EQ(RichiediReplica(), "error");
    ::close(fd);
    EXPECT_TRUE(attesa);
    EXPECT_EQ(UnicoBox().rfind("Impossibile caricare il caricatore DB2", 0), 0u) << UnicoBox();
    EXPECT_EQ(host.Registrate().size(), 7u);
}

TEST_F(Replica, UnaCartellaDellHostTroppoLungaLoDice) {
    host.Rispondi("EXTRA", "<R><MSGDIRECTORY>/" + std::string(5000, 'a') + "</MSGDIRECTORY></R>");
    EXPECT_EQ(RichiediReplica(), "error");
    EXPECT_EQ(UnicoBox().rfind("Cartella dell'esportazione indicata dall'host troppo lunga", 0), 0u) << UnicoBox();
    // The path is refused as soon as the answer is read: not even the manifest is requested.
    EXPECT_EQ(host.Registrate().size(), 1u);
}

// A box that cannot be shown ends the replication as failed; nothing unwinds through the
// window's event loop.
TEST_F(Replica, UnBoxCheFallisceNonFaCadereNulla) {
    // Stands in for a display that fails at the moment the error has to be shown. The exception
    // must be caught before it gets to Qt's event loop, which does not support exceptions passing
    // through it.
    ImpostaMostratore([](const std::string&) -> void { throw std::runtime_error("nessuno schermo"); });
    EXPECT_EQ(RichiediReplica(), "error");  // the loader cannot be had: a box
    // The wait window must be gone as well: left modal, it would block the application after the
    // failed run.
    EXPECT_EQ(Aspetta(), nullptr);
    // The function is set for the whole process, so the throwing one is taken out before other
    // tests run.
    ImpostaMostratore({});
}

}  // namespace
