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

// A failure in a desktop test says what the display held at that moment: the
// managed windows in their stacking order and the active one, as the window
// manager keeps them. A run that fails only now and then leaves no other trace.
class DisplayAtFailure : public ::testing::EmptyTestEventListener
{
    void OnTestPartResult(const ::testing::TestPartResult &result) override
    {
        if (!result.failed() || !g_desktop)
            return;
        const quint32 active = g_desktop->activeWindow();
        std::fprintf(stderr, "  the display now (bottom to top; * active):\n");
        const QList<XSession::Window> all = g_desktop->windows();
        for (quint32 id : g_desktop->stacking()) {
            for (const XSession::Window &w : all) {
                if (w.id != id)
                    continue;
                std::fprintf(stderr, "  %c 0x%x pid %lld \"%s\" %s%s %dx%d+%d+%d\n", id == active ? '*' : ' ', w.id,
                             static_cast<long long>(w.pid), qPrintable(w.title), w.viewable ? "shown" : "not shown",
                             w.iconic ? ", minimised" : "", w.client.width(), w.client.height(), w.client.x(),
                             w.client.y());
            }
        }
    }
};
} // namespace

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
    ::testing::UnitTest::GetInstance()->listeners().Append(new zt::test::DisplayAtFailure);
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
