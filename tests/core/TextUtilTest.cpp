/*
 * Compares the text helpers with tables of fixed inputs and results: durations, call times,
 * environment names and MD5 digests. The call time test matches patterns instead, as its result
 * depends on the clock. Two tests change state of the whole process, the time locale and some
 * environment variables, and don't put it back.
 */
#include "core/TextUtil.h"

#include <clocale>
#include <cstdlib>

#include <gtest/gtest.h>

#include <QRegularExpression>

// The flag matters for zero, which gives either nothing or "0:00". Hours run on past a day: 90061
// = 25 * 3600 + 1 * 60 + 1, so 25:01:01.
TEST(TextUtil, FormatDurationTable)
{
    const std::tuple<int, bool, const char *> cases[] = {
        {0, false, ""},         {0, true, "0:00"},         {5, false, "0:05"},
        {65, false, "1:05"},    {3599, false, "59:59"},    {3600, false, "1:00:00"},
        {3725, true, "1:02:05"}, {90061, false, "25:01:01"},
    };
    for (const auto &[seconds, always, expected] : cases)
        EXPECT_EQ(FormatDuration(seconds, always), QString::fromLatin1(expected)) << seconds;
}

TEST(TextUtil, CallTimeShowsOnlyTheTimeForToday)
{
    // Day and month names follow the locale; the pattern for older calls needs the three-letter
    // ones.
    std::setlocale(LC_TIME, "C");
    const std::time_t now = std::time(nullptr);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"))
                    .match(FormatCallTime(now))
                    .hasMatch())
        << FormatCallTime(now).toStdString();
    // Three days back can't fall on today, whatever the hour or a clock change. The pattern allows
    // a space before a one-digit day of the month.
    const QString older = FormatCallTime(now - 3 * 24 * 3600);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\w{3} \\w{3} [ \\d]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}$"))
                    .match(older)
                    .hasMatch())
        << older.toStdString();
}

// The text is changed in place. A variable set to nothing still counts as set and vanishes, while
// an unset name keeps its percent signs. In "100% sure %ZT_TEST_DIR%" the first two signs enclose
// no set name, so the second must still be able to open the next one.
TEST(TextUtil, ExpandEnvironmentReplacesSetNamesOnly)
{
    setenv("ZT_TEST_DIR", "/opt/zt", 1);
    setenv("ZT_EMPTY", "", 1);
    unsetenv("ZT_NOT_SET");
    const std::pair<const char *, const char *> cases[] = {
        {"%ZT_TEST_DIR%/sounds", "/opt/zt/sounds"},
        {"%ZT_NOT_SET%/x", "%ZT_NOT_SET%/x"},
        {"a%ZT_EMPTY%b", "ab"},
        {"100% sure %ZT_TEST_DIR%", "100% sure /opt/zt"},
        {"%%", "%%"},
        {"open %ZT_TEST_DIR", "open %ZT_TEST_DIR"},
        {"%ZT_TEST_DIR%%ZT_TEST_DIR%", "/opt/zt/opt/zt"},
        {"", ""},
    };
    for (const auto &[in, out] : cases) {
        QString text = QString::fromLatin1(in);
        ExpandEnvironment(text);
        EXPECT_EQ(text, QString::fromLatin1(out)) << in;
    }
}

TEST(TextUtil, Md5OfTheReferenceVectors)
{
    // The last input has 80 characters, more than one 64-byte MD5 block, so it also covers
    // carrying the state from block to block.
    const std::pair<const char *, const char *> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &[in, hex] : cases)
        EXPECT_EQ(Md5Hex(QByteArray(in)), QString::fromLatin1(hex)) << in;
    EXPECT_EQ(Md5HexUtf8(QStringLiteral(u"é")), Md5Hex(QByteArray("\xc3\xa9")));
}
