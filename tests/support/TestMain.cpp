// Entry of every test binary: GoogleTest on top of a QApplication, so widget,
// timer and socket code runs as it does in the program. Qt's offscreen
// platform is the default, so no display is needed.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
