// Where the windows open, with the window manager's real frame around them.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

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

namespace {

// The program answering on the local account, in multi-call mode, with more settings.
quint16 startCallable(Program &program, const QStringList &more = {})
{
    const quint16 port = freeUdpPort();
    program.writeSettings(QStringList{QStringLiteral("sourcePort=%1").arg(port), QStringLiteral("enableLocalAccount=1"),
                                      QStringLiteral("accountId=0"), QStringLiteral("singleMode=0")}
                          + more);
    return port;
}

// A call from this caller that rings until the test ends.
bool ring(SippPeer &caller, quint16 port, const QString &name)
{
    return caller.run(QStringLiteral("uac_answered_until_bye.xml"), freeUdpPort(), port,
                      {QStringLiteral("-key"), QStringLiteral("caller"), name, QStringLiteral("-key"),
                       QStringLiteral("extra"), QStringLiteral("X-Test: 1")});
}

// The program's shown and framed ringing popups, oldest first as they came.
QList<XSession::Window> framedPopups(const Program &program)
{
    QList<XSession::Window> out;
    for (const XSession::Window &w : program.shownWindows())
        if (w.title == QStringLiteral("Incoming Call") && !w.frame.isNull())
            out.append(w);
    return out;
}

// Share of the image's pixels in a colour bar's colour: each of R, G, B
// either off or full, and not black (a window with no picture is grey or black).
double colourBarShare(const QImage &image)
{
    if (image.isNull())
        return 0;
    qint64 bars = 0;
    const auto level = [](int v) { return v < 40 || v > 170; };
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            bars += level(qRed(p)) && level(qGreen(p)) && level(qBlue(p)) && (qRed(p) | qGreen(p) | qBlue(p)) > 170;
        }
    return double(bars) / (qint64(image.width()) * image.height());
}

struct PopupCase
{
    enum Where { Centre, BottomRight, TopLeft, Anywhere };
    const char *name;
    int ringinX, ringinY; // the stored place; 0, 0 none
    bool random;
    int calls;
    Where first; // where the first popup stands
    friend void PrintTo(const PopupCase &c, std::ostream *os) { *os << c.name; }
};

class RingingPopupPlacement : public ::testing::TestWithParam<PopupCase>
{
};

} // namespace

// Each ringing call's popup lies whole, frame included, inside the work
// area: at its default place in the middle, at a stored place beyond an edge
// (pulled back to touch that edge), stacked one over the other, and at a
// random place. Neither the pulling back nor the stacking changes the stored
// place.
TEST_P(RingingPopupPlacement, PopupsLieWholeInsideTheWorkArea)
{
    const PopupCase c = GetParam();
    TempHome home;
    Program program(home);
    const quint16 port = startCallable(program, {QStringLiteral("ringinX=%1").arg(c.ringinX),
                                                 QStringLiteral("ringinY=%1").arg(c.ringinY),
                                                 QStringLiteral("randomAnswerBox=%1").arg(c.random ? 1 : 0)});
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(settled(program));
    const QRect area = desktop().workArea();
    const int slack = desktop().dpi() % 96 ? 4 : 1;
    const int step = 22 * desktop().dpi() / 96;

    std::vector<std::unique_ptr<SippPeer>> callers;
    QList<XSession::Window> popups;
    for (int i = 0; i < c.calls; ++i) {
        callers.push_back(std::make_unique<SippPeer>());
        ASSERT_TRUE(ring(*callers.back(), port, QStringLiteral("40%1").arg(i)));
        // The popup is framed and has been placed again with its frame.
        const bool shown = waitFor(
            [&] {
                popups = framedPopups(program);
                return popups.size() == i + 1 && area.contains(popups.last().outer());
            },
            15000);
        keepScreenshot(desktop().grab(desktop().screen()), QStringLiteral("popup-%1-%2").arg(QLatin1String(c.name)).arg(i));
        ASSERT_EQ(popups.size(), i + 1) << "popup " << i << " is shown";
        EXPECT_TRUE(shown) << "popup " << i << ": " << describe(popups.last(), area);
    }

    const QRect first = popups.first().outer();
    if (c.first == PopupCase::Centre) {
        EXPECT_LE(std::abs(first.center().x() - area.center().x()), slack) << describe(popups.first(), area);
        EXPECT_LE(std::abs(first.center().y() - area.center().y()), slack) << describe(popups.first(), area);
    } else if (c.first == PopupCase::BottomRight) {
        EXPECT_LE(area.right() - first.right(), slack) << describe(popups.first(), area);
        EXPECT_LE(area.bottom() - first.bottom(), slack) << describe(popups.first(), area);
    } else if (c.first == PopupCase::TopLeft) {
        EXPECT_EQ(first.topLeft(), area.topLeft()) << describe(popups.first(), area);
    }
    // With room to go, each next popup stands one step right of and below the
    // one before (a random place takes no account of the others).
    for (qsizetype i = 1; i < popups.size() && !c.random; ++i) {
        const QRect before = popups[i - 1].outer();
        const QRect now = popups[i].outer();
        if (before.right() + step <= area.right() && before.bottom() + step <= area.bottom()) {
            EXPECT_LE((now.topLeft() - before.topLeft() - QPoint(step, step)).manhattanLength(), slack)
                << describe(popups[i], area);
        }
    }

    ASSERT_EQ(program.second({QStringLiteral("/exit")}), 0);
    ASSERT_TRUE(program.ended());
    EXPECT_EQ(program.setting(QStringLiteral("ringinX")), QString::number(c.ringinX));
    EXPECT_EQ(program.setting(QStringLiteral("ringinY")), QString::number(c.ringinY));
}

INSTANTIATE_TEST_SUITE_P(
    Places, RingingPopupPlacement,
    ::testing::Values(PopupCase{"Default", 0, 0, false, 2, PopupCase::Centre},
                      PopupCase{"StoredBeyondBottomRight", 5000, 5000, false, 3, PopupCase::BottomRight},
                      PopupCase{"StoredBeyondTopLeft", -3000, -3000, false, 1, PopupCase::TopLeft},
                      PopupCase{"Random", 0, 0, true, 3, PopupCase::Anywhere}),
    [](const auto &info) { return std::string(info.param.name); });

// The local video preview of a video call, answered automatically, opens at
// the top right of the work area with its title bar on the screen, shows the
// camera's picture inside it, and closes when the call ends. The library's
// colour-bar source stands in for a camera.
TEST(Placement, VideoPreviewOpensWholeInsideTheWorkArea)
{
    TempHome home;
    Program program(home);
    const quint16 port = startCallable(program, {QStringLiteral("autoAnswer=all"), QStringLiteral("autoAnswerDelay=0"),
                                                 QStringLiteral("videoCaptureDevice=Colorbar generator")});
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(settled(program));
    SippPeer caller;
    ASSERT_TRUE(caller.run(QStringLiteral("uac_video_until_bye.xml"), freeUdpPort(), port,
                           {QStringLiteral("-key"), QStringLiteral("caller"), QStringLiteral("500")}));
    const QRect area = desktop().workArea();
    const int slack = desktop().dpi() % 96 ? 4 : 1;
    // Its own frame's height less 6 px from the top, once it is framed.
    const auto topOf = [&](const XSession::Window &w) {
        return w.frame.top() + w.frame.bottom() - 6 * desktop().dpi() / 96;
    };
    const auto placed = desktop().waitForWindow(
        QStringLiteral("Local Video"), program.pid(),
        [&](const XSession::Window &w) {
            return w.viewable && !w.frame.isNull() && area.contains(w.outer())
                   && std::abs(w.outer().top() - topOf(w)) <= slack;
        },
        15000);
    const auto seen = program.window(QStringLiteral("Local Video"), 1000);
    ASSERT_TRUE(seen) << "the video answer shows the preview\n" << caller.messages().toStdString();
    EXPECT_TRUE(placed) << describe(*seen, area);
    EXPECT_LE(area.right() - seen->outer().right(), slack) << describe(*seen, area);
    EXPECT_LE(std::abs(seen->client.width() - 320 * desktop().dpi() / 96), slack) << describe(*seen, area);
    EXPECT_LE(std::abs(seen->client.height() - 240 * desktop().dpi() / 96), slack) << describe(*seen, area);
    // The library's picture fills the window: the colour bars, not the bare
    // window or a render window of its own elsewhere on the screen.
    EXPECT_TRUE(waitFor([&] { return colourBarShare(desktop().grab(seen->client)) > 0.8; }, 10000))
        << colourBarShare(desktop().grab(seen->client));
    keepScreenshot(desktop().grab(desktop().screen()), QStringLiteral("preview"));

    EXPECT_EQ(program.second({QStringLiteral("/hangupall")}), 0);
    EXPECT_TRUE(caller.waitForExit(15000)) << caller.output().toStdString();
    EXPECT_TRUE(waitFor([&] { return !program.window(QStringLiteral("Local Video"), 0); }, 10000))
        << "the end of the last call closes the preview";
}

// Two monitors of different heights side by side, the primary one on the
// left. With multiMonitor on, a popup stored beyond the bottom of the right
// monitor comes back onto that monitor (the screen as a whole is taller, but
// that part of it is no monitor's), and so does the next one stacked on it;
// with multiMonitor off it comes onto the primary monitor.
TEST(Placement, RingingPopupsComeOntoTheMonitorTheyBelongTo)
{
    XSession::Options options;
    options.dpi = desktop().dpi();
    options.tray = false;
    const auto px = [&](int v) { return v * options.dpi / 96; };
    const QRect left(0, 0, px(1280), px(800));
    const QRect right(px(1280), 0, px(1024), px(600));
    options.monitors = {left, right};
    XSession session(options);
    ASSERT_TRUE(session.ok()) << session.error().toStdString();

    struct Case
    {
        bool multiMonitor;
        QRect monitor;
    };
    for (const Case &c : {Case{true, right}, Case{false, left}}) {
        SCOPED_TRACE(c.multiMonitor ? "multiMonitor on" : "multiMonitor off");
        TempHome home;
        Program program(home, &session);
        // In the program's own pixels: below the right monitor, on the screen's width.
        const quint16 port = startCallable(program, {QStringLiteral("ringinX=1580"), QStringLiteral("ringinY=5000"),
                                                     QStringLiteral("multiMonitor=%1").arg(c.multiMonitor ? 1 : 0)});
        ASSERT_TRUE(program.start());
        std::vector<std::unique_ptr<SippPeer>> callers;
        for (int i = 0; i < 2; ++i) {
            callers.push_back(std::make_unique<SippPeer>());
            ASSERT_TRUE(ring(*callers.back(), port, QStringLiteral("60%1").arg(i)));
            QList<XSession::Window> popups;
            const auto framed = [&] {
                popups.clear();
                for (const XSession::Window &w : session.windows(program.pid()))
                    if (w.viewable && w.title == QStringLiteral("Incoming Call") && !w.frame.isNull())
                        popups.append(w);
                return popups.size() == i + 1;
            };
            ASSERT_TRUE(waitFor(framed, 15000)) << "popup " << i << " is shown";
            const bool inside = waitFor([&] { return framed() && c.monitor.contains(popups.last().outer()); }, 5000);
            if (i == 1)
                keepScreenshot(session.grab(session.screen()),
                               QStringLiteral("popups-monitors-%1").arg(c.multiMonitor ? 1 : 0));
            EXPECT_TRUE(inside) << "popup " << i << ": " << describe(popups.last(), c.monitor);
        }
        ASSERT_EQ(program.second({QStringLiteral("/exit")}), 0);
        ASSERT_TRUE(program.ended());
    }
}

// Without a stored place the popup is centred in the work area, also with the
// panel at the top or on the left; the main window stands in that work
// area's bottom right corner.
TEST(Placement, RingingPopupIsCentredInTheWorkAreaWhereverThePanelIs)
{
    for (const QString &edge : {QStringLiteral("top"), QStringLiteral("left")}) {
        SCOPED_TRACE(edge.toStdString());
        XSession::Options options;
        options.dpi = desktop().dpi();
        options.width = options.width * options.dpi / 96;
        options.height = options.height * options.dpi / 96;
        options.trayEdge = edge;
        XSession session(options);
        ASSERT_TRUE(session.ok()) << session.error().toStdString();
        const QRect area = session.workArea();
        ASSERT_TRUE(area.top() > 0 || area.left() > 0) << "the panel takes its strip";
        TempHome home;
        Program program(home, &session);
        const quint16 port = startCallable(program);
        ASSERT_TRUE(program.start());
        const int slack = options.dpi % 96 ? 4 : 1;
        const auto main = session.waitForWindow(
            QStringLiteral("ZUNTA Teb"), program.pid(),
            [&](const XSession::Window &w) {
                return w.viewable && !w.frame.isNull()
                       && (w.outer().bottomRight() - area.bottomRight()).manhattanLength() <= 2 * slack;
            },
            10000);
        EXPECT_TRUE(main) << describe(*session.window(QStringLiteral("ZUNTA Teb"), program.pid()), area);
        SippPeer caller;
        ASSERT_TRUE(ring(caller, port, QStringLiteral("700")));
        const auto centred = [&](const XSession::Window &w) {
            return w.viewable && !w.frame.isNull()
                   && (w.outer().center() - area.center()).manhattanLength() <= 2 * slack;
        };
        const auto popup = session.waitForWindow(QStringLiteral("Incoming Call"), program.pid(), centred, 15000);
        keepScreenshot(session.grab(session.screen()), QStringLiteral("popup-panel-") + edge);
        const auto seen = session.window(QStringLiteral("Incoming Call"), program.pid());
        ASSERT_TRUE(seen) << "the popup is shown";
        EXPECT_TRUE(popup) << describe(*seen, area);
        ASSERT_EQ(program.second({QStringLiteral("/exit")}), 0);
        ASSERT_TRUE(program.ended());
    }
}
