// The keypad button: its letters and its clicks.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QSignalSpy>
#include <QTest>

#include "ui/CButtonDialer.h"
#include "ui/DialogUnits.h"

namespace {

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
    QTest::mouseDClick(&button, Qt::LeftButton, {}, centre);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, centre);
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_EQ(presses.count(), 2) << "one key press per click, not one more for the double click";

    // A double-click event with no press before it still counts as a press.
    QTest::mouseDClick(&button, Qt::LeftButton, {}, centre);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, centre);
    EXPECT_EQ(clicks.count(), 3);
}

TEST(CButtonDialerTest, LettersFontFitsTwelveScaledPixels)
{
    CButtonDialer button(QStringLiteral("7"));
    const int cell = DialogUnits::Scale(12, button.Dpi());
    EXPECT_LE(QFontMetrics(button.LettersFont()).height(), cell);
    EXPECT_GE(QFontMetrics(button.LettersFont()).height(), cell - 3);
}

} // namespace
