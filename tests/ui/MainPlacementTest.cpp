/*
 * Checks the arithmetic that places the main window and the call window on the screen, and the
 * extra room taken by the shortcut panel. Both are computed from plain values, with no window
 * involved, so the tests are tables of inputs and expected results. Input supplies a common screen
 * layout, and single cases change the fields they are about.
 */
#include <gtest/gtest.h>

#include "ui/MainPlacement.h"

namespace {

struct PlacementCase
{
    const char *name;
    MainPlacementInput in;
    QRect main;
    QRect messages;
    // True when the call window's position was derived from the main window, false when it came
    // from the input.
    bool computed;
};

// The work area ends at x 1920 and y 1040, and a second monitor lies to its left, from x -1920 to
// 0. Saved sizes and the call window's position keep their defaults.
MainPlacementInput Input(int mainX, int mainY, int extraWidth = 0)
{
    MainPlacementInput in;
    in.workArea = QRect(0, 0, 1920, 1040);
    in.virtualScreen = QRect(-1920, 0, 3840, 1080);
    in.currentOuterSize = QSize(260, 560);
    in.mainX = mainX;
    in.mainY = mainY;
    in.extraWidth = extraWidth;
    return in;
}

} // namespace

TEST(MainPlacementTest, Table)
{
    MainPlacementInput saved = Input(300, 200);
    saved.mainW = 280;
    saved.mainH = 600;
    saved.messagesX = 40;
    saved.messagesY = 50;
    saved.messagesW = 600;
    saved.messagesH = 400;

    MainPlacementInput beyond = Input(5000, -300);
    MainPlacementInput leftScreen = Input(-1800, 100);
    MainPlacementInput leftScreenMulti = leftScreen;
    leftScreenMulti.multiMonitor = true;
    MainPlacementInput panelsTopLeft = Input(0, 0);
    // The work area starts at (48, 30) but still ends at 1920 and 1040, so the bottom right corner
    // must come out as for an area at the origin. Using the width alone would give 1872 - 260 =
    // 1612 instead of 1660.
    panelsTopLeft.workArea = QRect(48, 30, 1872, 1010);
    MainPlacementInput messagesOff = Input(300, 200);
    messagesOff.messagesX = 3000;
    messagesOff.messagesY = 10;

    // A main position of 0, 0 counts as not saved: x = 1920 - 260 = 1660 and y = 1040 - 560 = 480,
    // and the call window, 550 wide, goes to 1660 - 550 = 1110. A side panel of 140 moves both
    // left by 140. With multiMonitor the limit is the virtual screen: -1800 - 550 = -2350 is
    // pulled back to -1920.
    const PlacementCase cases[] = {
        {"bottom right, call window left of it", Input(0, 0), {1660, 480, 260, 560}, {1110, 480, 550, 560}, true},
        {"left of the side panel", Input(0, 0, 140), {1520, 480, 260, 560}, {970, 480, 550, 560}, true},
        {"corner of a work area off the origin", panelsTopLeft, {1660, 480, 260, 560}, {1110, 480, 550, 560}, true},
        {"saved geometry kept", saved, {300, 200, 280, 600}, {40, 50, 600, 400}, false},
        {"beyond the work area pulled back", beyond, {1660, 0, 260, 560}, {1110, 0, 550, 560}, true},
        {"second monitor without multiMonitor", leftScreen, {0, 100, 260, 560}, {0, 100, 550, 560}, true},
        {"second monitor with multiMonitor", leftScreenMulti, {-1800, 100, 260, 560}, {-1920, 100, 550, 560}, true},
        {"call window off screen pulled back", messagesOff, {300, 200, 260, 560}, {1370, 10, 550, 560}, false},
    };
    for (const PlacementCase &c : cases) {
        const MainPlacement out = ComputeMainPlacement(c.in);
        EXPECT_EQ(out.main, c.main) << c.name;
        EXPECT_EQ(out.messages, c.messages) << c.name;
        EXPECT_EQ(out.messagesPositionComputed, c.computed) << c.name;
    }
}

TEST(MainPlacementTest, ComputedCallWindowPositionIsReported)
{
    const MainPlacement out = ComputeMainPlacement(Input(0, 0));
    ASSERT_TRUE(out.messagesPositionComputed);
    // The unclamped value is what goes back into the settings.
    EXPECT_EQ(out.messagesX, 1660 - 550);
    EXPECT_EQ(out.messagesY, 480);
}

// A panel at the bottom adds only height and one at the side only width. The side width steps from
// 140 to 200 between 12 and 13 shortcuts, and sizes scale with dpi / 96, so 140 becomes 210 at 144
// dpi. A disabled panel adds nothing whatever the count.
TEST(MainPlacementTest, ShortcutPanelExtraSize)
{
    struct Case
    {
        bool enable, bottom;
        int count, dpi, width, height;
    } const cases[] = {
        {true, true, 9, 96, 0, 135},  // five rows of 25 plus 10
        {true, true, 4, 96, 0, 110},  // one row per shortcut up to four
        {true, true, 5, 96, 0, 85},   // two per row beyond four: 6 × 25 / 2 + 10
        {true, true, 0, 96, 0, 0},
        {true, false, 8, 96, 140, 0},
        {true, false, 12, 96, 140, 0},
        {true, false, 13, 96, 200, 0},
        {true, true, 9, 144, 0, 203}, // 135 × 1.5, rounded as MulDiv rounds
        {true, false, 8, 144, 210, 0},
        {true, false, 13, 144, 300, 0},
        {false, true, 9, 96, 0, 0},
        {false, false, 8, 144, 0, 0},
    };
    for (const Case &c : cases) {
        const ShortcutExtra e = ComputeShortcutExtra(c.enable, c.bottom, c.count, c.dpi);
        EXPECT_EQ(e.width, c.width) << c.count << " shortcuts at " << c.dpi << " dpi";
        EXPECT_EQ(e.height, c.height) << c.count << " shortcuts at " << c.dpi << " dpi";
    }
}
