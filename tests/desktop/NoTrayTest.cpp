// A desktop without a notification area: the main window's close box and a
// hidden start leave it on the taskbar, since no icon could bring it back.
#include <gtest/gtest.h>

#include "DesktopSupport.h"

using namespace zt::test;

namespace {

struct TrayCase
{
    const char *name;
    bool tray;
    friend void PrintTo(const TrayCase &c, std::ostream *os) { *os << c.name; }
};

class CloseBoxTest : public ::testing::TestWithParam<TrayCase>
{
};

} // namespace

TEST_P(CloseBoxTest, HidesOnlyWhenTheIconCanBringItBack)
{
    XSession::Options options;
    options.dpi = desktop().dpi();
    options.tray = GetParam().tray;
    XSession session(options);
    ASSERT_TRUE(session.ok()) << session.error().toStdString();
    TempHome home;
    Program program(home, &session);
    const auto main = program.start();
    ASSERT_TRUE(main);
    ASSERT_TRUE(session.keyTo(main->id, QStringLiteral("alt+F4")));
    // Hidden windows leave the window manager's list; minimised ones stay in it.
    if (GetParam().tray) {
        EXPECT_TRUE(waitFor([&] { return !session.window(QStringLiteral("ZUNTA Teb"), program.pid()); }, 10000));
    } else {
        EXPECT_TRUE(waitFor(
            [&] {
                const auto w = session.window(QStringLiteral("ZUNTA Teb"), program.pid());
                return w && w->iconic;
            },
            10000));
        program.second({QStringLiteral("/hangupcalling")});
        EXPECT_TRUE(session.window(QStringLiteral("ZUNTA Teb"), program.pid())) << "still on the taskbar";
    }
    EXPECT_EQ(program.second({QStringLiteral("/exit")}), 0);
    EXPECT_TRUE(program.ended());
}

INSTANTIATE_TEST_SUITE_P(Desktops, CloseBoxTest,
                         ::testing::Values(TrayCase{"WithTray", true}, TrayCase{"WithoutTray", false}),
                         [](const auto &info) { return std::string(info.param.name); });
