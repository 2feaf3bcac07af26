// Where the windows open, with the window manager's real frame around them.
#include <gtest/gtest.h>

#include "DesktopSupport.h"
#include "support/PeerProcess.h"

using namespace zt::test;

namespace {

std::string describe(const XSession::Window &w, const QRect &area)
{
    const QRect o = w.outer();
    return QStringLiteral("window %1,%2 %3x%4 (frame %5 %6 %7 %8) in work area %9,%10 %11x%12")
        .arg(o.x()).arg(o.y()).arg(o.width()).arg(o.height())
        .arg(w.frame.left()).arg(w.frame.top()).arg(w.frame.right()).arg(w.frame.bottom())
        .arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height())
        .toStdString();
}

// The main window once it has settled inside the work area (the window
// manager frames it a moment after it is shown), or as it is after 5 s.
std::optional<XSession::Window> settled(const Program &program)
{
    const QRect area = desktop().workArea();
    const auto inside = desktop().waitForWindow(
        QStringLiteral("ZUNTA Teb"), program.pid(),
        [&](const XSession::Window &w) { return w.viewable && area.contains(w.outer()); }, 5000);
    return inside ? inside : program.mainWindow(1000);
}

} // namespace


TEST(Placement, FirstStartPutsTheWholeFrameInTheWorkAreaCorner)
{
    TempHome home;
    Program program(home);
    ASSERT_TRUE(program.start());
    const auto w = settled(program);
    ASSERT_TRUE(w);
    const QRect area = desktop().workArea();
    EXPECT_FALSE(w->frame.isNull()) << "the window manager framed the window";
    EXPECT_TRUE(area.contains(w->outer())) << describe(*w, area);
    // The bottom right corner of the work area, frame included (to a pixel
    // or two at a fractional scale, where Qt rounds the frame).
    const int slack = desktop().dpi() % 96 ? 4 : 0;
    EXPECT_LE(area.right() - w->outer().right(), slack) << describe(*w, area);
    EXPECT_LE(area.bottom() - w->outer().bottom(), slack) << describe(*w, area);
}

TEST(Placement, SizeAndPlaceStayTheSameOverThreeRestarts)
{
    TempHome home;
    Program program(home);
    std::optional<XSession::Window> first;
    for (int run = 0; run < 4; ++run) {
        ASSERT_TRUE(program.start()) << "run " << run;
        const auto w = settled(program);
        ASSERT_TRUE(w) << "run " << run;
        if (!first)
            first = w;
        const QRect area = desktop().workArea();
        EXPECT_TRUE(area.contains(w->outer())) << "run " << run << ": " << describe(*w, area);
        // At a fractional scale the first saved size may differ from the first
        // start's by the frame's rounding, a pixel or two; from then on it holds.
        const int slack = desktop().dpi() % 96 ? 4 : 0;
        if (run == 1) {
            EXPECT_LE(std::abs(w->outer().width() - first->outer().width()), slack) << describe(*w, area);
            EXPECT_LE(std::abs(w->outer().height() - first->outer().height()), slack) << describe(*w, area);
            first = w;
        }
        EXPECT_EQ(w->outer(), first->outer()) << "run " << run << ": " << describe(*w, area);
        ASSERT_EQ(program.second({QStringLiteral("/exit")}), 0);
        ASSERT_TRUE(program.ended());
    }
}

// Stored sizes and places from another screen, or from a broken file, are
// pulled back so that the whole window lies inside the work area.
TEST(Placement, StoredPlaceAndSizeBeyondTheScreenArePulledBack)
{
    TempHome home;
    Program program(home);
    program.writeSettings({QStringLiteral("mainX=5000"), QStringLiteral("mainY=-4000"), QStringLiteral("mainW=300"),
                           QStringLiteral("mainH=99999999")});
    ASSERT_TRUE(program.start());
    const auto w = settled(program);
    ASSERT_TRUE(w);
    const QRect area = desktop().workArea();
    EXPECT_TRUE(area.contains(w->outer())) << describe(*w, area);
    EXPECT_EQ(w->outer().top(), area.top()) << describe(*w, area);
}

// The call/chat window opens at its default size, 550 wide and as tall as the
// main window, and a stored place off every screen is pulled back.
TEST(Placement, CallWindowTakesItsDefaultSizeAndComesBackOnScreen)
{
    TempHome home;
    Program program(home);
    const quint16 port = freeUdpPort();
    program.writeSettings({QStringLiteral("sourcePort=%1").arg(port), QStringLiteral("enableLocalAccount=1"),
                           QStringLiteral("accountId=0"), QStringLiteral("singleMode=0"),
                           QStringLiteral("messagesX=-6000"), QStringLiteral("messagesY=3000")});
    ASSERT_TRUE(program.start());
    const auto main = settled(program);
    ASSERT_TRUE(main);
    SippPeer sender;
    ASSERT_TRUE(sender.run(QStringLiteral("uac_message.xml"), freeUdpPort(), port,
                           {QStringLiteral("-key"), QStringLiteral("caller"), QStringLiteral("301"),
                            QStringLiteral("-key"), QStringLiteral("ctype"), QStringLiteral("text/plain"),
                            QStringLiteral("-key"), QStringLiteral("text"), QStringLiteral("hello")}));
    const QRect area = desktop().workArea();
    const auto chat = desktop().waitForWindow(
        QStringLiteral("301"), program.pid(),
        [&](const XSession::Window &w) { return w.viewable && !w.frame.isNull() && area.contains(w.outer()); }, 10000);
    const auto seen = program.window(QStringLiteral("301"), 1000);
    ASSERT_TRUE(seen) << "the message opens the call/chat window";
    EXPECT_TRUE(chat) << describe(*seen, area);
    const int slack = desktop().dpi() % 96 ? 4 : 0;
    EXPECT_LE(std::abs(seen->outer().width() - 550 * desktop().dpi() / 96), slack) << describe(*seen, area);
    EXPECT_LE(std::abs(seen->outer().height() - main->outer().height()), slack) << describe(*seen, area);
}
