// A host application that runs a Qt application without widgets: the component cannot open
// windows there and must say so with "error", not take the process down.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <zefaextra/zefaextra.h>

TEST(SenzaWidget, UnaQCoreApplicationDellOspiteDaErrore) {
    EXPECT_EQ(zefa::ZefaExtraReg().EseguiZefaExtra("-D 504"), "error");
    EXPECT_EQ(zefa::ZefaExtraReg().EseguiZefaExtra(""), "error");
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
