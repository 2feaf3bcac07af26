// Restoring the main window brings back the call/chat window that went away
// with it, also when that window holds only chats: from the taskbar, from the
// notification-area icon and from a second start, after a minimise or after
// a message came in while the main window was hidden in the tray.
#include <gtest/gtest.h>

#include "DesktopSupport.h"
#include "support/PeerProcess.h"

using namespace zt::test;

namespace {

enum class Restore { Taskbar, TrayIcon, SecondStart };

struct RestoreCase
{
    const char *name;
    Restore how;
    bool hiddenInTray; // else minimised
    friend void PrintTo(const RestoreCase &c, std::ostream *os) { *os << c.name; }
};

bool shown(const Program &program, quint32 id)
{
    for (const XSession::Window &w : program.shownWindows())
        if (w.id == id)
            return true;
    return false;
}

class RestoreTest : public ::testing::TestWithParam<RestoreCase>
{
};

} // namespace

TEST_P(RestoreTest, CallWindowWithOnlyAChatComesBack)
{
    const RestoreCase c = GetParam();
    TempHome home;
    Program program(home);
    const quint16 port = freeUdpPort();
    program.writeSettings({QStringLiteral("sourcePort=%1").arg(port), QStringLiteral("enableLocalAccount=1"),
                           QStringLiteral("accountId=0"), QStringLiteral("singleMode=0")});
    const auto main = program.start();
    ASSERT_TRUE(main);

    const auto mainShown = [&] {
        const auto w = desktop().window(QStringLiteral("ZUNTA Teb"), program.pid());
        return w && w->viewable && !w->iconic;
    };
    if (c.hiddenInTray) {
        // The close box hides it (a key sent while the window manager was busy
        // activating it may be lost: sent again while the window stays).
        bool hidden = false;
        for (int attempt = 0; attempt < 3 && !hidden; ++attempt) {
            ASSERT_TRUE(desktop().keyTo(main->id, QStringLiteral("alt+F4")));
            hidden = waitFor([&] { return !desktop().window(QStringLiteral("ZUNTA Teb"), program.pid()); }, 5000);
        }
        ASSERT_TRUE(hidden);
    }

    // An instant message opens its chat tab in the call/chat window (not
    // shown while the main window is hidden).
    SippPeer sender;
    ASSERT_TRUE(sender.run(QStringLiteral("uac_message.xml"), freeUdpPort(), port,
                           {QStringLiteral("-key"), QStringLiteral("caller"), QStringLiteral("alice"),
                            QStringLiteral("-key"), QStringLiteral("ctype"), QStringLiteral("text/plain"),
                            QStringLiteral("-key"), QStringLiteral("text"), QStringLiteral("hello")}));
    ASSERT_TRUE(sender.waitForExit(15000)) << sender.output().toStdString();
    // The chat's window: the program's other shown window.
    const auto chatWindow = [&]() -> std::optional<XSession::Window> {
        for (const XSession::Window &w : program.shownWindows())
            if (w.id != main->id)
                return w;
        return std::nullopt;
    };
    if (c.hiddenInTray) {
        program.second({QStringLiteral("/hangupcalling")}); // all that came before is handled
        EXPECT_FALSE(chatWindow()) << "a chat that came in while hidden waits for the main window";
    } else {
        ASSERT_TRUE(waitFor([&] { return chatWindow().has_value(); }, 15000));
        const quint32 chat = chatWindow()->id;
        ASSERT_TRUE(desktop().minimize(main->id));
        ASSERT_TRUE(waitFor(
            [&] {
                const auto w = desktop().window(QStringLiteral("ZUNTA Teb"), program.pid());
                return w && w->iconic && !shown(program, chat);
            },
            10000))
            << "minimising takes the call/chat window away";
    }

    switch (c.how) {
    case Restore::Taskbar:
        // What a taskbar button does: the window manager is asked to activate
        // it (which window ends up active is the window manager's choice).
        ASSERT_TRUE(desktop().activate(main->id, false));
        break;
    case Restore::TrayIcon: {
        std::optional<QRect> icon;
        ASSERT_TRUE(waitFor([&] { return (icon = desktop().trayIcon(program.pid())).has_value(); }, 10000));
        ASSERT_TRUE(desktop().click(icon->center()));
        break;
    }
    case Restore::SecondStart:
        ASSERT_EQ(program.second({}), 0);
        break;
    }
    EXPECT_TRUE(waitFor(mainShown, 10000));
    EXPECT_TRUE(waitFor([&] { return chatWindow().has_value(); }, 10000)) << "the chat is on screen";
    keepScreenshot(desktop().grab(desktop().screen()), QStringLiteral("restore-%1").arg(QString::fromLatin1(c.name)));

    EXPECT_EQ(program.second({QStringLiteral("/exit")}), 0);
    EXPECT_TRUE(program.ended());
}

INSTANTIATE_TEST_SUITE_P(Ways, RestoreTest,
                         ::testing::Values(RestoreCase{"MinimisedTaskbar", Restore::Taskbar, false},
                                           RestoreCase{"MinimisedTrayIcon", Restore::TrayIcon, false},
                                           RestoreCase{"MinimisedSecondStart", Restore::SecondStart, false},
                                           RestoreCase{"InTrayTrayIcon", Restore::TrayIcon, true},
                                           RestoreCase{"InTraySecondStart", Restore::SecondStart, true}),
                         [](const auto &info) { return std::string(info.param.name); });
