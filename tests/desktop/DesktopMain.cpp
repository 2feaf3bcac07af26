// Entry of the desktop tests: every test process gets an X display of its own
// with a window manager and a notification area (tests/support/XSession.h),
// at the density ZT_TEST_DPI names (96 when unset). This test process draws its
// own windows there on Qt's xcb platform, and the programs it starts use the
// same display. Listing the tests needs no display.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include <QApplication>

#include "DesktopSupport.h"

namespace zt::test {

namespace {
XSession *g_desktop = nullptr;
}

XSession &desktop()
{
    return *g_desktop;
}

} // namespace zt::test

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    zt::test::XSession::Options options;
    const int dpi = qEnvironmentVariableIntValue("ZT_TEST_DPI");
    if (dpi > 0)
        options.dpi = dpi;
    // The same physical screen at each density.
    options.width = options.width * options.dpi / 96;
    options.height = options.height * options.dpi / 96;
    auto session = std::make_unique<zt::test::XSession>(options);
    if (!session->ok()) {
        std::fprintf(stderr, "desktop tests: no X session: %s\n", qPrintable(session->error()));
        return 1;
    }
    for (const QString &var : session->environment()) {
        const qsizetype eq = var.indexOf(QLatin1Char('='));
        qputenv(var.left(eq).toLatin1().constData(), var.mid(eq + 1).toLocal8Bit());
    }
    zt::test::g_desktop = session.get();
    int code = 0;
    {
        // The application goes before its display does.
        QApplication app(argc, argv);
        code = RUN_ALL_TESTS();
    }
    zt::test::g_desktop = nullptr;
    session.reset();
    return code;
}
