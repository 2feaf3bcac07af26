/*
 * Copies a string with a tab, one with characters beyond ASCII and a null one, and reads each back
 * unchanged.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "ui/Clipboard.h"

TEST(Clipboard, PutsUnicodeTextOnTheClipboard)
{
    for (const QString &text : {QStringLiteral("Alice\t+49 30 1234"), QStringLiteral("Ünïcödé 𝄞"), QString()}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(CopyTextToClipboard(text));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
    }
}
