// MostraErrore's context line and the line-break forms the box understands.
#include <gtest/gtest.h>

#include <common/Errori.h>
#include <common/Messaggi.h>
#include "support/RegistroMessaggi.h"

using namespace zefa;

TEST(MostraErrore, ContestoVuotoOSoloSpaziMostraIlTestoDaSolo) {
    test::RegistroMessaggi registro;
    MostraErrore("error", "");
    MostraErrore("error", "   ");
    MostraErrore(TestoErrore(5, DescrizioneErrore(5)), "testScrittura");
    ASSERT_EQ(registro.Testi().size(), 3u);
    EXPECT_EQ(registro.Testi()[0], "error");
    EXPECT_EQ(registro.Testi()[1], "error");
    EXPECT_EQ(registro.Testi()[2], "testScrittura\r\n5\r\nChiamata di routine o argomento non validi");
}

TEST(NormalizzaACapo, OgniFormaDiventaUnaSolaInterruzione) {
    EXPECT_EQ(NormalizzaACapo("a\r\nb\rc\nd"), "a\nb\nc\nd");
    EXPECT_EQ(NormalizzaACapo("\r\r\n"), "\n\n");
    EXPECT_EQ(NormalizzaACapo("<b>x</b>"), "<b>x</b>");
}

TEST(Errori, CatalogoConNumeriNoti) {
    EXPECT_EQ(DescrizioneErrore(9), "Indice non compreso nell'intervallo");
    EXPECT_EQ(DescrizioneErrore(13), "Tipo non corrispondente");
    EXPECT_EQ(TestoErrore(9, "x"), "9\r\nx");
    EXPECT_EQ(ErroreZefa(13).Numero(), 13);
}
