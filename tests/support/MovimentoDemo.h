// Typing a movement of the demo data into the entry window, as a user does, and reading the
// replica back. The demo's fiscal years are this calendar year and the next (codes "0yy"),
// so every date and year code here is computed from today's date: the tests keep working in
// any year.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDate>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <cstdio>
#include <map>
#include <string>

#include "support/DatabaseDiProva.h"
#include "support/Finestre.h"

namespace zefa::test {

// The year code of the demo's fiscal year `scarto` years from this one ("026" in 2026).
inline std::string EsercizioDemo(int scarto = 0) {
    char codice[8];
    std::snprintf(codice, sizeof codice, "%03d", (QDate::currentDate().year() + scarto) % 1000);
    return codice;
}

// A date "ggmmaa" on day and month "ggmm" of the year `scarto` years from this one.
inline std::string DataDemo(const char* ggmm, int scarto = 0) {
    char aa[4];
    std::snprintf(aa, sizeof aa, "%02d", (QDate::currentDate().year() + scarto) % 100);
    return std::string(ggmm) + aa;
}

// Types the text into the named field and leaves it with Tab (the field's leave rules run).
inline void Scrivi(QWidget* f, const char* nome, const std::string& testo, bool sostituisci = false) {
    auto* campo = f->findChild<QLineEdit*>(nome);
    ASSERT_NE(campo, nullptr) << nome;
    campo->setFocus(Qt::MouseFocusReason);
    if (sostituisci) campo->selectAll();
    QTest::keyClicks(campo, QString::fromStdString(testo));
    QTest::keyClick(campo, Qt::Key_Tab);
}

// Picks the causal at `posizione` in the list with the keyboard.
inline void ScegliCausale(QWidget* f, int posizione) {
    auto* lista = f->findChild<QComboBox*>("ComboCausale");
    ASSERT_NE(lista, nullptr);
    lista->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(lista, Qt::Key_Home);
    for (int i = 0; i < posizione; ++i) QTest::keyClick(lista, Qt::Key_Down);
}

// One movement of this year between two demo accounts, typed and confirmed.
inline void RegistraMovimentoDemo(QWidget* f, const std::string& descrizione, const char* importo = "1250,5",
                                  int causale = 2) {
    Scrivi(f, "TextData", DataDemo("1503"));
    ScegliCausale(f, causale);
    Scrivi(f, "TextContoDare", "2200001");
    Scrivi(f, "TextContoAvere", "1000001");
    Scrivi(f, "TextDescrizione", descrizione);
    Scrivi(f, "TextScadenza", DataDemo("3004"));
    Scrivi(f, "TextImporto", importo);
    Clicca(f, "PicConferma");
}

// The events of company 504 in the SQLite replica: "series year number" -> description.
inline std::map<std::string, std::string> EventiDellaReplica() {
    auto c = provadb::Ambiente::Get().Connetti(provadb::Motore::SQLite);
    std::map<std::string, std::string> eventi;
    for (const auto& r :
         provadb::Righe(*c, "SELECT Serie, Esercizio, Numero, Descrizione FROM EventiContabili WHERE Azienda = '504'"))
        eventi[r[0] + " " + r[1] + " " + r[2]] = r[3];
    return eventi;
}

}  // namespace zefa::test
