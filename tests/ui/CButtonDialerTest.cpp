// The keypad button: its letters and its clicks.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "ui/CButtonDialer.h"
#include "ui/DialogUnits.h"

namespace {

// An empty string and nullopt are different answers: "1", "0", "*" and "#" give an optional that
// holds an empty string, while "+", "<", "C" and "R" give no value at all. Merging the two would
// fail the comparison.
TEST(CButtonDialerTest, LettersOfEachKey)
{
    struct
    {
        const char *key;
        std::optional<QString> letters;
    } const table[] = {
        {"1", QString()}, {"2", QStringLiteral("ABC")}, {"3", QStringLiteral("DEF")},
        {"4", QStringLiteral("GHI")}, {"5", QStringLiteral("JKL")}, {"6", QStringLiteral("MNO")},
        {"7", QStringLiteral("PQRS")}, {"8", QStringLiteral("TUV")}, {"9", QStringLiteral("WXYZ")},
        {"0", QString()}, {"*", QString()}, {"#", QString()},
        {"+", std::nullopt}, {"<", std::nullopt}, {"C", std::nullopt}, {"R", std::nullopt},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(CButtonDialer::Letters(QString::fromLatin1(row.key)), row.letters);
    }
}

// Darkest ink in a band of columns of the button's image, and the columns
// where there is ink at all (pixels clearly darker than the button face).
struct Ink
{
    // Starts at the lightest value, so a band without ink reports 255 and the first dark pixel
    // replaces it.
    int darkest = 255;
    // -1 means that no ink was found, which is why the tests check left before using the other
    // fields.
    int left = -1;
    int right = -1;
};

Ink inkIn(const QImage &image, int fromX, int toX)
{
    Ink ink;
    // The band is clamped to the image, so a caller may pass limits beyond it. Columns run left to
    // right, so the first hit fixes left and the last one leaves right.
    for (int x = qMax(0, fromX); x < qMin(image.width(), toX); ++x) {
        // Four rows at the top and bottom are skipped to keep the button's border from counting as
        // ink.
        for (int y = 4; y < image.height() - 4; ++y) {
            const int lightness = image.pixelColor(x, y).lightness();
            if (lightness < 200) {
                ink.darkest = qMin(ink.darkest, lightness);
                if (ink.left < 0)
                    ink.left = x;
                ink.right = x;
            }
        }
    }
    return ink;
}

TEST(CButtonDialerTest, DigitInTextColourLettersInGreyOtherKeysCentredInGrey)
{
    CButtonDialer seven(QStringLiteral("7"));
    seven.resize(80, 30);
    const QImage image = seven.grab().toImage();
    const int dpi = seven.Dpi();
    // The digit's cell starts 14 units in and is 12 wide, so the bands meet at 26 scaled units:
    // ink left of that counts as digit, ink right of it as letters.
    const Ink digit = inkIn(image, 4, DialogUnits::Scale(14 + 12, dpi));
    const Ink letters = inkIn(image, DialogUnits::Scale(14 + 12, dpi), image.width() - 4);
    EXPECT_GE(digit.left, DialogUnits::Scale(14, dpi) - 1);
    EXPECT_LT(digit.darkest, 100) << "the digit in the text colour";
    ASSERT_GE(letters.left, 0) << "the letters are drawn";
    // Lightness 100 divides the two colours: the digit must stay below it, and the letters must
    // lie from 100 to 160.
    EXPECT_GE(letters.darkest, 100) << "the letters in grey";
    EXPECT_LE(letters.darkest, 160);

    CButtonDialer plus(QStringLiteral("+"));
    plus.resize(80, 30);
    const Ink sign = inkIn(plus.grab().toImage(), 4, 76);
    ASSERT_GE(sign.left, 0);
    EXPECT_GE(sign.darkest, 100) << "a key without letters is grey";
    // The middle of the ink is compared with 40, half the 80-pixel width, with two pixels of play
    // for the shape of the glyph.
    EXPECT_NEAR((sign.left + sign.right) / 2.0, 40, 2.0) << "and centred";
}

TEST(CButtonDialerTest, QuickSecondClickIsAClickOfItsOwn)
{
    CButtonDialer button(QStringLiteral("5"));
    button.resize(60, 40);
    button.show();
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    QSignalSpy presses(&button, &QAbstractButton::pressed);
    const QPoint centre = button.rect().center();
    // A double click as the window system gives it: press, release, press,
    // double click, release.
    QTest::mouseClick(&button, Qt::LeftButton, {}, centre);
    QTest::mousePress(&button, Qt::LeftButton, {}, centre);
    // The button is already down from the press before, so this event must not emit pressed again;
    // the release after it completes the second click.
    QTest::mouseDClick(&button, Qt::LeftButton, {}, centre);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, centre);
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_EQ(presses.count(), 2) << "one key press per click, not one more for the double click";

    // A double-click event with no press before it still counts as a press.
    QTest::mouseDClick(&button, Qt::LeftButton, {}, centre);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, centre);
    // Here the button was up, so the double-click event itself has to press it, or the release
    // would add no third click.
    EXPECT_EQ(clicks.count(), 3);
}

TEST(CButtonDialerTest, LettersFontFitsTwelveScaledPixels)
{
    CButtonDialer button(QStringLiteral("7"));
    const int cell = DialogUnits::Scale(12, button.Dpi());
    EXPECT_LE(QFontMetrics(button.LettersFont()).height(), cell);
    // The lower bound keeps the font from passing by being tiny: with a cell of 12 pixels, heights
    // 9 to 12 are accepted.
    EXPECT_GE(QFontMetrics(button.LettersFont()).height(), cell - 3);
}

} // namespace
