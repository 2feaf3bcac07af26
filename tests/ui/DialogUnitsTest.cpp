// Dialog units to pixels, and the placing of a dialog template.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "ui/DialogTemplate.h"
#include "ui/DialogUnits.h"

namespace {

// Each row is number * numerator / denominator rounded to the nearest integer, with ties going
// away from zero: 143 * 6 / 4 = 214.5 gives 215 and the negative twin gives -215. The sign of the
// denominator counts too, so 5 * 3 / -2 = -7.5 gives -8. A zero denominator gives -1 instead of a
// division fault.
TEST(DialogUnitsTest, MulDivRoundsHalfAwayFromZero)
{
    struct
    {
        int number, numerator, denominator, expected;
    } const table[] = {
        {143, 6, 4, 215},    {-143, 6, 4, -215}, {315, 13, 8, 512}, {3, 13, 8, 5},
        {1, 1, 3, 0},        {2, 1, 3, 1},       {5, 3, -2, -8},    {7, 1, 0, -1},
        {0x7fffffff, 2, 2, 0x7fffffff}, // no overflow in the product
    };
    for (const auto &row : table) {
        SCOPED_TRACE(testing::Message() << row.number << "*" << row.numerator << "/" << row.denominator);
        EXPECT_EQ(DialogUnits::MulDiv(row.number, row.numerator, row.denominator), row.expected);
    }
}

// Scale multiplies by dpi / 96 with the same rounding of ties: 25 at 144 dpi is 37.5 and becomes
// 38, 3 becomes 4.5 and then 5. A dpi of 0 leaves the value as it is.
TEST(DialogUnitsTest, PixelSizesAt96DpiScaleWithTheScreen)
{
    struct
    {
        int pixels, dpi, expected;
    } const table[] = {
        {16, 96, 16}, {16, 144, 24}, {25, 144, 38}, {12, 120, 15}, {140, 144, 210}, {3, 144, 5}, {6, 0, 6},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(testing::Message() << row.pixels << " at " << row.dpi);
        EXPECT_EQ(DialogUnits::Scale(row.pixels, row.dpi), row.expected);
    }
}

TEST(DialogUnitsTest, UnitsMapWithTheBaseUnits)
{
    // The classic 8-point dialog font at 96 dpi has base units 6 x 13; the
    // same font at 144 dpi 9 x 20 (rounded as the font metrics give them).
    const DialogUnits at96(6, 13);
    // Horizontal units are quarters of the base width and vertical units eighths of the base
    // height: 162 * 6 / 4 = 243 and 315 * 13 / 8 = 511.875, rounded to 512.
    EXPECT_EQ(at96.MapSize(162, 315), QSize(243, 512));
    // Left, top, width and height are each rounded by themselves: 214.5 to 215, 4.875 to 5,
    // exactly 24, and 17.875 to 18.
    EXPECT_EQ(at96.MapRect(143, 3, 16, 11), QRect(215, 5, 24, 18));
    EXPECT_EQ(at96.ToPixelsY(3), 5);
    EXPECT_EQ(at96.ToPixelsX(47), 71);

    const DialogUnits at144(9, 20);
    // Both values are ties here, 364.5 and 787.5, so truncating would lose a pixel in each
    // direction.
    EXPECT_EQ(at144.MapSize(162, 315), QSize(365, 788));
    EXPECT_EQ(at144.MapRect(143, 3, 16, 11), QRect(322, 8, 36, 28));
}

TEST(DialogUnitsTest, TemplateFontAt144DpiIsHalfAgainAsLargeAsAt96)
{
    const QFont at96 = DialogUnits::DialogFont(QStringLiteral("Microsoft Sans Serif"), 8, 96);
    const QFont at144 = DialogUnits::DialogFont(QStringLiteral("Microsoft Sans Serif"), 8, 144);
    // Points become pixels as size * dpi / 72: 8 * 96 / 72 = 10.67 gives 11, and 8 * 144 / 72 is
    // exactly 16.
    EXPECT_EQ(at96.pixelSize(), 11);
    EXPECT_EQ(at144.pixelSize(), 16);

    const DialogUnits units96 = DialogUnits::ForFont(at96);
    const DialogUnits units144 = DialogUnits::ForFont(at144);
    // The bounds are loose because the metrics depend on the font that the machine really has
    // under this name.
    EXPECT_GT(units96.baseX(), 2);
    EXPECT_GT(units96.baseY(), 8);
    // From the metrics of the same font: the ratio of the pixel sizes, give
    // or take the rounding of the metrics.
    EXPECT_NEAR(units144.baseX(), units96.baseX() * 16.0 / 11.0, 1.0);
    EXPECT_NEAR(units144.baseY(), units96.baseY() * 16.0 / 11.0, 1.5);
}

TEST(DialogUnitsTest, TemplatePlacesTheDialogAndItsControlsAtEachDpi)
{
    for (const int dpi : {96, 144}) {
        SCOPED_TRACE(dpi);
        QWidget dialog;
        auto *tabs = new QLabel(&dialog);
        auto *menu = new QPushButton(&dialog);
        // Apply returns the units it placed the controls with, so the expectations below hold for
        // whatever font metrics the machine gives.
        const DialogUnits units = DialogTemplate(162, 315)
                                      .Control(tabs, 1000, 0, 0, 164, 16)
                                      .Control(menu, 1001, 143, 3, 16, 11)
                                      .Apply(&dialog, dpi);
        EXPECT_EQ(dialog.font().pixelSize(), DialogUnits::MulDiv(8, dpi, 72));
        EXPECT_EQ(units.baseX(), DialogUnits::ForWidget(&dialog).baseX());
        EXPECT_EQ(dialog.size(), units.MapSize(162, 315));
        EXPECT_EQ(tabs->geometry(), units.MapRect(0, 0, 164, 16));
        EXPECT_EQ(menu->geometry(), units.MapRect(143, 3, 16, 11));
        EXPECT_EQ(DialogTemplate::FindControl(&dialog, 1001), menu);
        EXPECT_EQ(DialogTemplate::ControlId(tabs), 1000);
        EXPECT_EQ(DialogTemplate::FindControl(&dialog, 999), nullptr);
    }
}

TEST(DialogUnitsTest, RightToLeftTemplateIsMirrored)
{
    QWidget dialog;
    // The direction has to be set before Apply, which places the controls.
    dialog.setLayoutDirection(Qt::RightToLeft);
    auto *menu = new QPushButton(&dialog);
    const DialogUnits units = DialogTemplate(162, 315).Control(menu, 1001, 143, 3, 16, 11).Apply(&dialog, 96);
    const QRect ltr = units.MapRect(143, 3, 16, 11);
    // The distance from the left edge becomes the distance from the right edge, while top and size
    // stay. With base units 6 x 13 the dialog is 243 wide, so the button's left is 243 - 215 - 24
    // = 4.
    EXPECT_EQ(menu->geometry(), QRect(dialog.width() - ltr.left() - ltr.width(), ltr.top(), ltr.width(), ltr.height()));
}

} // namespace
