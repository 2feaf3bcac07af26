// The level slider: the level bar drawn on the meter's own scale.
#include <gtest/gtest.h>

#include <QImage>

#include "ui/CLevelsSliderCtrl.h"

namespace {

// The position is start plus the value's share of the length, rounded to the nearest pixel and
// held between start and start + length. For 2 on a scale 0..3 over 10 pixels that is 6.67, so 7.
// An empty scale such as 5..5 gives start, with no division by zero.
TEST(CLevelsSliderCtrlTest, LevelPositionTable)
{
    struct
    {
        int value, minimum, maximum, start, length, expected;
    } const table[] = {
        {0, 0, 100, 10, 200, 10},    {100, 0, 100, 10, 200, 210}, {50, 0, 100, 10, 200, 110},
        {1, 0, 3, 0, 10, 3},         {2, 0, 3, 0, 10, 7},          // 3.33 and 6.67 round
        {128, 0, 255, 0, 255, 128},  {268, 0, 255, 0, 255, 255},   // past the top stops at the end
        {-4, 0, 100, 5, 100, 5},     {7, 5, 5, 3, 100, 3},         // empty scale
    };
    for (const auto &row : table) {
        SCOPED_TRACE(testing::Message() << row.value << " of " << row.minimum << ".." << row.maximum);
        EXPECT_EQ(CLevelsSliderCtrl::LevelPosition(row.value, row.minimum, row.maximum, row.start, row.length),
                  row.expected);
    }
}

class LevelSlider : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The range is deliberately not 0 to 255, so a bar drawn on the slider's scale instead of
        // the level scale would show up in the tests.
        slider.setRange(0, 100);
        slider.setValue(40);
        slider.resize(220, 30);
        slider.SetSelectionRangeEnabled(true);
        slider.SetMeterActive(true);
    }

    QColor barColour()
    {
        const QImage image = slider.grab().toImage();
        const QRect bar = slider.LevelBarRect();
        // Samples two pixels in from the bar's left end at mid-height, so the bar must be at least
        // three pixels wide for the colour to be its own.
        return image.pixelColor(bar.left() + 2, bar.center().y());
    }

    CLevelsSliderCtrl slider{Qt::Horizontal};
};

TEST_F(LevelSlider, ByteLevelsFillTheChannelInProportionNeverPastItsEnd)
{
    // The signal level's scale is the default, whatever the slider's range.
    EXPECT_EQ(slider.LevelMinimum(), 0);
    EXPECT_EQ(slider.LevelMaximum(), 255);
    const QRect channel = slider.ChannelRect();
    ASSERT_GT(channel.width(), 100);

    struct
    {
        int level;
        // The same rounding as LevelPosition. In a channel 200 pixels wide, level 64 gives 50.2
        // and ends at 50, and level 100 gives 78.4 and ends at 78, not at 200. Level 254 gives
        // 199.2, so it stops short of the end and is not red.
        int expectedRight; // exclusive, in channel pixels from its left
        bool red;
    } const table[] = {
        {0, 0, false},
        {64, int(64.0 / 255 * channel.width() + 0.5), false},
        {128, int(128.0 / 255 * channel.width() + 0.5), false},
        {100, int(100.0 / 255 * channel.width() + 0.5), false}, // not the top of a 0-100 scale
        {254, int(254.0 / 255 * channel.width() + 0.5), false},
        {255, channel.width(), true},
        {268, channel.width(), true}, // 255 / 0.95
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.level);
        slider.SetSelection(0, row.level);
        const QRect bar = slider.LevelBarRect();
        EXPECT_EQ(bar.left(), channel.left());
        // The end is computed as left plus width because QRect::right() is inclusive. For level 0
        // the width must be 0, which puts right() one pixel before left().
        EXPECT_EQ(bar.left() + bar.width() - channel.left(), row.expectedRight);
        EXPECT_LE(bar.right(), channel.right());
        EXPECT_EQ(slider.LevelAtTop(), row.red);
    }
}

TEST_F(LevelSlider, BarIsRedAtTheTopOfTheScaleAndHighlightBelow)
{
    // With the top moved down to 100, a level of 100 turns the bar red and 99 does not: only
    // reaching the maximum counts.
    slider.SetLevelRange(0, 100);
    slider.SetSelection(0, 100);
    EXPECT_TRUE(slider.LevelAtTop());
    EXPECT_EQ(barColour(), QColor(Qt::red));

    slider.SetSelection(0, 99);
    EXPECT_FALSE(slider.LevelAtTop());
    EXPECT_EQ(barColour(), slider.palette().color(QPalette::Highlight));

    // The rest of the channel: the window colour while the meter runs, the
    // face colour once it stops.
    const QRect channel = slider.ChannelRect();
    // A level of 10 keeps the bar short, so the pixel sampled near the channel's right end shows
    // the background and not the bar.
    slider.SetSelection(0, 10);
    EXPECT_EQ(slider.grab().toImage().pixelColor(channel.right() - 1, channel.center().y()),
              slider.palette().color(QPalette::Base));
    slider.SetMeterActive(false);
    EXPECT_EQ(slider.grab().toImage().pixelColor(channel.right() - 1, channel.center().y()),
              slider.palette().color(QPalette::Window));
}

TEST_F(LevelSlider, VerticalBarGrowsFromTheBottom)
{
    CLevelsSliderCtrl vertical(Qt::Vertical);
    vertical.setRange(0, 100);
    vertical.resize(30, 220);
    vertical.SetSelectionRangeEnabled(true);
    vertical.SetSelection(0, 128);
    const QRect channel = vertical.ChannelRect();
    const QRect bar = vertical.LevelBarRect();
    EXPECT_EQ(bar.bottom(), channel.bottom());
    // 128 of 255 is just over half, so the height is compared with half the channel, give or take
    // one pixel for rounding.
    EXPECT_NEAR(bar.height(), channel.height() / 2, 1);
    EXPECT_FALSE(vertical.LevelAtTop());
}

} // namespace
