// Answering a call, by each way the user has, leaves the main window on
// screen; so does ending with the call/chat window.
#include <gtest/gtest.h>

#include "DesktopSupport.h"
#include "support/PeerProcess.h"

using namespace zt::test;

namespace {

enum class Answer { F2Key, CommandLine, Automatic };

struct AnswerCase
{
    const char *name;
    Answer how;
    bool singleMode;
    friend void PrintTo(const AnswerCase &c, std::ostream *os) { *os << c.name; }
};

// A window that is shown now is still shown once the program has handled
// everything sent to it so far: a command from a second start is handled
// after the earlier events, and the window manager then has a moment to act.
bool staysShown(const Program &program, quint32 id)
{
    program.second({QStringLiteral("/hangupcalling")});
    return !waitFor(
        [&] {
            for (const XSession::Window &w : program.shownWindows())
                if (w.id == id)
                    return false;
            return true;
        },
        1500);
}

class AnswerTest : public ::testing::TestWithParam<AnswerCase>
{
};

} // namespace

TEST_P(AnswerTest, MainWindowStaysShown)
{
    const AnswerCase c = GetParam();
    TempHome home;
    Program program(home);
    const quint16 port = freeUdpPort();
    QStringList settings{QStringLiteral("sourcePort=%1").arg(port), QStringLiteral("enableLocalAccount=1"),
                         QStringLiteral("accountId=0"),
                         QStringLiteral("singleMode=%1").arg(c.singleMode ? 1 : 0)};
    if (c.how == Answer::Automatic)
        settings << QStringLiteral("autoAnswer=all") << QStringLiteral("autoAnswerDelay=0");
    program.writeSettings(settings);
    const auto main = program.start();
    ASSERT_TRUE(main);

    SippPeer caller;
    ASSERT_TRUE(caller.run(QStringLiteral("uac_answered_until_bye.xml"), freeUdpPort(), port,
                           {QStringLiteral("-key"), QStringLiteral("caller"), QStringLiteral("200"),
                            QStringLiteral("-key"), QStringLiteral("extra"), QStringLiteral("X-Test: 1")}));
    if (c.how != Answer::Automatic) {
        ASSERT_TRUE(program.window(QStringLiteral("Incoming Call"))) << "the ringing popup is shown";
        if (c.how == Answer::F2Key)
            ASSERT_TRUE(desktop().keyTo(main->id, QStringLiteral("F2")));
        else
            ASSERT_EQ(program.second({QStringLiteral("/answer")}), 0);
    }
    ASSERT_TRUE(waitFor([&] { return caller.messages().contains(QStringLiteral("SIP/2.0 200 OK")); }, 15000))
        << caller.output().toStdString();
    EXPECT_TRUE(staysShown(program, main->id));
    EXPECT_EQ(program.second({QStringLiteral("/hangupall")}), 0);
    EXPECT_TRUE(caller.waitForExit(15000)) << caller.output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ways, AnswerTest,
                         ::testing::Values(AnswerCase{"F2Single", Answer::F2Key, true},
                                           AnswerCase{"CommandLineSingle", Answer::CommandLine, true},
                                           AnswerCase{"AutomaticSingle", Answer::Automatic, true},
                                           AnswerCase{"F2Multi", Answer::F2Key, false}),
                         [](const auto &info) { return std::string(info.param.name); });

namespace {

enum class Before { Active, Hidden, Minimised, Behind };

struct ForwardCase
{
    const char *name;
    Before before;
    friend void PrintTo(const ForwardCase &c, std::ostream *os) { *os << c.name; }
};

class AutoAnswerForwardTest : public ::testing::TestWithParam<ForwardCase>
{
};

} // namespace

// An automatically answered call brings the main window to the front and
// makes it the active one, wherever it was; one already there stays so.
TEST_P(AutoAnswerForwardTest, MainWindowEndsInFrontAndActive)
{
    const ForwardCase c = GetParam();
    TempHome home;
    Program program(home);
    const quint16 port = freeUdpPort();
    program.writeSettings({QStringLiteral("sourcePort=%1").arg(port), QStringLiteral("enableLocalAccount=1"),
                           QStringLiteral("accountId=0"), QStringLiteral("singleMode=1"),
                           QStringLiteral("autoAnswer=all"), QStringLiteral("autoAnswerDelay=0"),
                           QStringLiteral("bringToFrontOnIncoming=1")});
    const auto main = program.start();
    ASSERT_TRUE(main);
    const auto mainState = [&] { return desktop().window(QStringLiteral("ZUNTA Teb"), program.pid()); };
    // Another program's window over the main window's place.
    QWidget other;
    other.setWindowTitle(QStringLiteral("Another program"));
    other.setGeometry(main->client);
    std::optional<XSession::Window> o;
    const auto inFront = [&] {
        const auto w = mainState();
        const QList<quint32> stack = desktop().stacking();
        return w && w->viewable && !w->iconic && desktop().activeWindow() == main->id
               && (!o || stack.indexOf(main->id) > stack.indexOf(o->id));
    };

    switch (c.before) {
    case Before::Active:
        ASSERT_TRUE(desktop().activate(main->id));
        ASSERT_TRUE(waitFor(inFront, 10000));
        break;
    case Before::Hidden: {
        // The close box hides it in the tray (a key sent while the window
        // manager was busy activating it may be lost: sent again).
        bool hidden = false;
        for (int attempt = 0; attempt < 3 && !hidden; ++attempt) {
            ASSERT_TRUE(desktop().keyTo(main->id, QStringLiteral("alt+F4")));
            hidden = waitFor([&] { return !mainState(); }, 5000);
        }
        ASSERT_TRUE(hidden);
        break;
    }
    case Before::Minimised: {
        // Minimised as by its frame's button; a minimise that did not hold
        // (seen once on a loaded machine, the window shown again at once) is
        // asked for again.
        bool minimised = false;
        for (int attempt = 0; attempt < 3 && !minimised; ++attempt) {
            ASSERT_TRUE(desktop().minimize(main->id));
            minimised = waitFor([&] { const auto w = mainState(); return w && w->iconic; }, 5000);
        }
        ASSERT_TRUE(minimised);
        break;
    }
    case Before::Behind: {
        other.show();
        ASSERT_TRUE(waitFor([&] { return (o = desktop().window(other.windowTitle())).has_value() && o->viewable; },
                            10000));
        ASSERT_TRUE(desktop().activate(o->id));
        ASSERT_TRUE(waitFor(
            [&] {
                const QList<quint32> stack = desktop().stacking();
                return desktop().activeWindow() == o->id && stack.indexOf(o->id) > stack.indexOf(main->id);
            },
            10000));
        break;
    }
    }

    SippPeer caller;
    ASSERT_TRUE(startCallFrom200(caller, port));
    ASSERT_TRUE(waitFor([&] { return caller.messages().contains(QStringLiteral("SIP/2.0 200 OK")); }, 15000))
        << caller.output().toStdString();
    EXPECT_TRUE(waitFor(inFront, 10000));
    // Still so once everything sent to the program so far is handled.
    program.second({QStringLiteral("/hangupcalling")});
    EXPECT_TRUE(inFront());
    keepScreenshot(desktop().grab(desktop().screen()),
                   QStringLiteral("auto-answer-%1").arg(QString::fromLatin1(c.name)));

    EXPECT_EQ(program.second({QStringLiteral("/hangupall")}), 0);
    EXPECT_TRUE(caller.waitForExit(15000)) << caller.output().toStdString();
    EXPECT_EQ(program.second({QStringLiteral("/exit")}), 0);
    EXPECT_TRUE(program.ended());
}

INSTANTIATE_TEST_SUITE_P(Before, AutoAnswerForwardTest,
                         ::testing::Values(ForwardCase{"AlreadyActive", Before::Active},
                                           ForwardCase{"HiddenInTray", Before::Hidden},
                                           ForwardCase{"Minimised", Before::Minimised},
                                           ForwardCase{"BehindAnotherWindow", Before::Behind}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CallWindowTest, EndingWithTheCallWindowLeavesTheMainWindowShown)
{
    TempHome home;
    Program program(home);
    const quint16 port = freeUdpPort();
    program.writeSettings({QStringLiteral("sourcePort=%1").arg(port), QStringLiteral("enableLocalAccount=1"),
                           QStringLiteral("accountId=0"), QStringLiteral("singleMode=0")});
    const auto main = program.start();
    ASSERT_TRUE(main);
    SippPeer caller;
    ASSERT_TRUE(caller.run(QStringLiteral("uac_answered_until_bye.xml"), freeUdpPort(), port,
                           {QStringLiteral("-key"), QStringLiteral("caller"), QStringLiteral("200"),
                            QStringLiteral("-key"), QStringLiteral("extra"), QStringLiteral("X-Test: 1")}));
    ASSERT_TRUE(program.window(QStringLiteral("Incoming Call")));
    ASSERT_EQ(program.second({QStringLiteral("/answer")}), 0);
    // In multi-call mode the answered call has its tab in the call/chat window.
    std::optional<XSession::Window> calls;
    ASSERT_TRUE(waitFor(
        [&] {
            for (const XSession::Window &w : program.shownWindows())
                if (w.id != main->id && w.title != QStringLiteral("Incoming Call"))
                    calls = w;
            return calls.has_value();
        },
        15000));
    // Esc ends the tab's call, a second Esc closes the window.
    ASSERT_TRUE(desktop().keyTo(calls->id, QStringLiteral("Escape")));
    EXPECT_TRUE(caller.waitForExit(15000)) << caller.output().toStdString();
    ASSERT_TRUE(desktop().keyTo(calls->id, QStringLiteral("Escape")));
    EXPECT_TRUE(waitFor(
        [&] {
            for (const XSession::Window &w : program.shownWindows())
                if (w.id == calls->id)
                    return false;
            return true;
        },
        10000));
    EXPECT_TRUE(staysShown(program, main->id));
}
