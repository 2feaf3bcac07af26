// The dialer page as the user sees it: the Hold button of single-call mode
// shows when the call is held, and the logo shows the hand under the pointer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "DesktopSupport.h"
#include "support/PeerProcess.h"

using namespace zt::test;

namespace {

int scaled(int pixels)
{
    return pixels * desktop().dpi() / 96;
}

// The blue of the call row's hold marks and of the logo.
bool blue(QRgb c)
{
    return qBlue(c) > 150 && qBlue(c) - qRed(c) > 100 && qBlue(c) - qGreen(c) > 50;
}

int bluePixels(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += blue(image.pixel(x, y));
    return n;
}

// The rectangle (in image coordinates) of the pixels that differ.
QRect changed(const QImage &a, const QImage &b)
{
    QRect r;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                r |= QRect(x, y, 1, 1);
    return r;
}

// The screen in that rectangle once it holds still, null when it does not
// within the time (two grabs a moment apart that match).
QImage steady(const QRect &rect, int timeoutMs = 5000)
{
    QImage last = desktop().grab(rect);
    QImage now;
    const bool still = waitFor(
        [&] {
            waitFor([] { return false; }, 200); // a moment for the next frame
            now = desktop().grab(rect);
            const bool same = now == last;
            last = now;
            return same;
        },
        timeoutMs);
    return still ? now : QImage();
}

bool sameCursor(const QImage &a, const QImage &b)
{
    return a == b && a.offset() == b.offset();
}

// Moves the pointer there and waits until the cursor the X server shows
// fulfils the condition (the program sets it once it had the move).
bool cursorBecomes(const QPoint &rootPoint, const std::function<bool(const QImage &)> &condition)
{
    if (!desktop().mouseMove(rootPoint))
        return false;
    return waitFor(
        [&] {
            const QImage cursor = desktop().cursorImage();
            return !cursor.isNull() && condition(cursor);
        },
        5000);
}

} // namespace

TEST(DialerHoldTest, HoldButtonShowsTheHeldCallAndResumesIt)
{
    TempHome home;
    Program program(home);
    const quint16 port = freeUdpPort();
    program.writeSettings({QStringLiteral("sourcePort=%1").arg(port), QStringLiteral("enableLocalAccount=1"),
                           QStringLiteral("accountId=0"), QStringLiteral("singleMode=1")});
    const auto main = program.start();
    ASSERT_TRUE(main);
    // The pjsua sample UA calls and takes the hold and the resume.
    PjsuaPeer peer;
    ASSERT_TRUE(peer.run(freeUdpPort()));
    peer.send(QStringLiteral("m"));
    peer.send(QStringLiteral("sip:me@127.0.0.1:%1").arg(port));
    ASSERT_TRUE(program.window(QStringLiteral("Incoming Call"))) << peer.output().toStdString();
    ASSERT_EQ(program.second({QStringLiteral("/answer")}), 0);
    ASSERT_TRUE(desktop().mouseMove(QPoint(0, 0)));

    // The page above the status bar, whose call time ticks; in the call the
    // red End button takes the Call button's place.
    const auto shown = program.mainWindow();
    ASSERT_TRUE(shown);
    QRect page = shown->client;
    page.setBottom(page.bottom() - scaled(30));
    const auto endShown = [](const QImage &image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) == qRgb(255, 59, 48))
                    return true;
        return false;
    };
    QImage talking;
    ASSERT_TRUE(waitFor([&] { return endShown(talking = steady(page)); }, 15000));
    keepScreenshot(talking, QStringLiteral("dialer-hold-talking"));

    // The command line's hold, as a headset or another program gives it.
    ASSERT_EQ(program.second({QStringLiteral("velx:hold")}), 0);
    QImage held;
    const int marks = 30 * desktop().dpi() * desktop().dpi() / (96 * 96);
    EXPECT_TRUE(waitFor(
        [&] {
            held = steady(page);
            return !held.isNull() && std::abs(bluePixels(held) - bluePixels(talking)) >= marks;
        },
        15000))
        << "the Hold button shows the held icon";
    keepScreenshot(held, QStringLiteral("dialer-hold-held"));
    // Only the Hold button changed: click it to resume.
    const QRect button = changed(talking, held);
    ASSERT_FALSE(button.isEmpty());
    EXPECT_LE(button.width(), scaled(48));
    EXPECT_LE(button.height(), scaled(48));
    ASSERT_TRUE(desktop().click(page.topLeft() + button.center()));
    ASSERT_TRUE(desktop().mouseMove(QPoint(0, 0)));
    QImage resumed;
    EXPECT_TRUE(waitFor(
        [&] {
            resumed = steady(page);
            return !resumed.isNull() && std::abs(bluePixels(resumed) - bluePixels(talking)) < marks / 3;
        },
        15000))
        << "the plain Hold icon is back";
    keepScreenshot(resumed, QStringLiteral("dialer-hold-resumed"));

    EXPECT_EQ(program.second({QStringLiteral("/hangupall")}), 0);
    EXPECT_EQ(program.second({QStringLiteral("/exit")}), 0);
    EXPECT_TRUE(program.ended());
}

TEST(DialerLogoTest, PointerOverTheLogoShowsTheHand)
{
    TempHome home;
    Program program(home);
    program.writeSettings({QStringLiteral("sourcePort=%1").arg(freeUdpPort()), QStringLiteral("accountId=0")});
    const auto main = program.start();
    ASSERT_TRUE(main);
    // The logo: the blue square low in the page.
    QImage page;
    QRect logo;
    ASSERT_TRUE(waitFor(
        [&] {
            page = steady(main->client);
            logo = {};
            for (int y = page.height() / 2; y < page.height(); ++y)
                for (int x = 0; x < page.width(); ++x)
                    if (page.pixel(x, y) == qRgb(40, 110, 200))
                        logo |= QRect(x, y, 1, 1);
            return !logo.isEmpty();
        },
        10000));
    keepScreenshot(page, QStringLiteral("dialer-logo"));
    EXPECT_LE(logo.width(), scaled(30));
    logo.translate(main->client.topLeft());

    // Beside the logo the page shows the arrow; over it, edges included, the
    // hand; and the arrow again once the pointer has left it.
    const QPoint beside = logo.center() - QPoint(scaled(24), 0);
    QImage arrow;
    ASSERT_TRUE(cursorBecomes(beside, [&](const QImage &c) {
        const bool same = sameCursor(c, arrow);
        arrow = c;
        return same;
    }));
    QImage hand;
    EXPECT_TRUE(cursorBecomes(logo.center(), [&](const QImage &c) {
        hand = c;
        return !sameCursor(c, arrow);
    })) << "the hand over the logo";
    EXPECT_TRUE(cursorBecomes(beside, [&](const QImage &c) { return sameCursor(c, arrow); }));
    EXPECT_TRUE(cursorBecomes(logo.topLeft(), [&](const QImage &c) { return sameCursor(c, hand); }));
    keepScreenshot(hand, QStringLiteral("dialer-logo-cursor"));

    EXPECT_EQ(program.second({QStringLiteral("/exit")}), 0);
    EXPECT_TRUE(program.ended());
}
