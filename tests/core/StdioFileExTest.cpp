/*
 * Checks CStdioFileEx on real files in a temporary home, comparing exact bytes and decoded lines.
 * Tables of cases drive the reading and writing tests: bytes are put on disk, read back through
 * readAll, and set against the expected lines; written files are compared byte for byte, then read
 * again. The code page, and the choice of a byte order mark, are set before Open, while UTF-16
 * output is asked for by an open flag. The remaining tests cover seeking, appending, failed opens,
 * raw reads and code page -1.
 */
#include "core/StdioFileEx.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "support/TestSupport.h"

using zt::test::readFile;
using zt::test::TempHome;

namespace {

// Gives the UTF-16 code units low byte first and without a byte order mark, so cases that want one
// put FF FE in front. U+0416 becomes 16 04.
QByteArray utf16le(const QString &s)
{
    QByteArray out;
    for (const QChar c : s) {
        out.append(char(c.unicode() & 0xff));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

// Sets the code page before opening, then reads until ReadString returns false. A failed open
// gives a one-line marker instead of an empty list, so it can't pass for an empty file; *unicode
// is left untouched then.
QStringList readAll(const QString &path, int codePage, bool *unicode = nullptr)
{
    CStdioFileEx f;
    f.SetCodePage(codePage);
    if (!f.Open(path, CStdioFileEx::modeRead))
        return {QStringLiteral("<open failed>")};
    // Asked before the first read, so the answer has to be ready as soon as Open returns.
    if (unicode)
        *unicode = f.IsFileUnicodeText();
    QStringList lines;
    QString line;
    while (f.ReadString(line))
        lines.append(line);
    EXPECT_TRUE(line.isEmpty()) << "the end of the file leaves an empty string";
    return lines;
}

struct DetectCase
{
    const char *name;
    // The file's content exactly as stored. A plain literal ends at its first zero byte, so ASCII
    // text in UTF-16 has to come from utf16le.
    QByteArray bytes;
    int codePage;
    bool unicode;
    QStringList lines;
};

} // namespace

TEST(StdioFileEx, DetectsTheEncodingAndSplitsLines)
{
    const QString longLine(10000, u'x');
    // U+0416 takes two bytes in UTF-8, so this line is 5000 * 2 + 3 = 10003 bytes with no line
    // feed. A reader working in pieces must neither split a character nor end the line early.
    const QString longCyrillic = QString(5000, QChar(0x0416)) + QStringLiteral("end");
    // Some literals are split after the mark because a hex escape takes in every hex digit that
    // follows: "\xbffirst" would swallow the f. In "a\rb\r\r\n\n" the first line feed takes just
    // one carriage return with it, leaving "a\rb\r"; the second gives an empty line, and no
    // further line follows the last line feed.
    const DetectCase cases[] = {
        {"utf8 with bom", "\xef\xbb\xbf" "first\r\nsecond\n", 65001, false,
         {QStringLiteral("first"), QStringLiteral("second")}},
        {"utf8 without bom", "first\r\nsecond\n", 65001, false,
         {QStringLiteral("first"), QStringLiteral("second")}},
        {"utf8 multibyte", "\xd0\x96\xd0\xb0\n", 65001, false, {QStringLiteral(u"Жа")}},
        {"last line without line feed", "a\nb", 65001, false, {QStringLiteral("a"), QStringLiteral("b")}},
        {"carriage return only before the line feed is removed", "a\rb\r\r\n\n", 65001, false,
         {QStringLiteral("a\rb\r"), QString()}},
        {"utf16 with bom", "\xff\xfe" + utf16le(QStringLiteral(u"Ωmega\r\nline 2\n")), 65001, true,
         {QStringLiteral(u"Ωmega"), QStringLiteral("line 2")}},
        {"utf16 without bom, ascii first", utf16le(QStringLiteral("name,number\n1,2")), 65001, true,
         {QStringLiteral("name,number"), QStringLiteral("1,2")}},
        {"utf16 odd last byte is dropped", utf16le(QStringLiteral("ab")) + 'c', 65001, true,
         {QStringLiteral("ab")}},
        {"utf16 line feed unit only, not a 0x0A byte", "\xff\xfe" + utf16le(QString(QChar(0x0a0a))), 65001,
         true, {QString(QChar(0x0a0a))}},
        {"single byte is not utf16", "x", 65001, false, {QStringLiteral("x")}},
        {"empty file", "", 65001, false, {}},
        {"code page 1251", "\xc6\xe0\xf0\n", 1251, false, {QStringLiteral(u"Жар")}},
        {"code page 1252 has no bom to skip", "\xef\xbb\xbf", 1252, false, {QStringLiteral(u"ï»¿")}},
        {"10000 characters in utf8", longLine.toUtf8() + "\nnext\n", 65001, false,
         {longLine, QStringLiteral("next")}},
        {"10000 characters in utf16", "\xff\xfe" + utf16le(longLine + QStringLiteral("\r\nnext")), 65001, true,
         {longLine, QStringLiteral("next")}},
        {"long line of multibyte characters", longCyrillic.toUtf8(), 65001, false, {longCyrillic}},
    };
    TempHome home;
    for (const DetectCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = home.write(QStringLiteral("in.txt"), c.bytes);
        // Starts as the opposite of the expected value, so a readAll that never sets it fails the
        // case.
        bool unicode = !c.unicode;
        EXPECT_EQ(readAll(path, c.codePage, &unicode), c.lines);
        EXPECT_EQ(unicode, c.unicode);
    }
}

// The two reads use up both lines, "one" and "two". After the seek the next line must be "one"
// again, without the three bytes of the mark decoded as a character in front of it.
TEST(StdioFileEx, SeekToTheStartChecksTheByteOrderMarkAgain)
{
    TempHome home;
    const QString path = home.write(QStringLiteral("bom.txt"), "\xef\xbb\xbf" "one\ntwo\n");
    CStdioFileEx f;
    ASSERT_TRUE(f.Open(path, CStdioFileEx::modeRead));
    QString line;
    ASSERT_TRUE(f.ReadString(line));
    ASSERT_TRUE(f.ReadString(line));
    EXPECT_EQ(f.Seek(0, CStdioFileEx::begin), 0);
    ASSERT_TRUE(f.ReadString(line));
    EXPECT_EQ(line, QStringLiteral("one"));
}

// Writes the same text twice through one open file, so a mark written per call instead of per file
// would show up in the middle of the expected bytes. The line feeds are expected as they were
// given, with no carriage return added.
TEST(StdioFileEx, WritesTheByteOrderMarkOnceAndTheFileEncoding)
{
    struct WriteCase
    {
        const char *name;
        unsigned flags;
        int codePage;
        bool writeBom;
        QByteArray expected;
    };
    const QString text = QStringLiteral(u"Zoë €\n");
    // The euro sign shows the encodings apart: E2 82 AC in UTF-8, 80 in code page 1252, 88 in
    // 1251. Code page 1251 has no ë, so '#' is expected in its place.
    const WriteCase cases[] = {
        {"utf8", 0, 65001, true, "\xef\xbb\xbf" "Zo\xc3\xab \xe2\x82\xac\nZo\xc3\xab \xe2\x82\xac\n"},
        {"utf8 without bom", 0, 65001, false, "Zo\xc3\xab \xe2\x82\xac\nZo\xc3\xab \xe2\x82\xac\n"},
        {"utf16", CStdioFileEx::modeUnicodeText, 65001, true, "\xff\xfe" + utf16le(text + text)},
        {"code page 1252 has no bom", 0, 1252, true, "Zo\xeb \x80\nZo\xeb \x80\n"},
        {"a character the code page lacks", 0, 1251, true, "Zo# \x88\nZo# \x88\n"},
    };
    TempHome home;
    for (const WriteCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = home.file(QStringLiteral("out.txt"));
        {
            // The inner block ends the life of f before the file is read back; output still held
            // in a buffer would otherwise be missing from the comparison.
            CStdioFileEx f;
            f.SetCodePage(c.codePage);
            f.SetWriteBom(c.writeBom);
            ASSERT_TRUE(f.Open(path, CStdioFileEx::modeCreate | CStdioFileEx::modeWrite | c.flags));
            EXPECT_TRUE(f.WriteString(text));
            EXPECT_TRUE(f.WriteString(text));
        }
        EXPECT_EQ(readFile(path), c.expected);
        const QStringList back = readAll(path, c.codePage);
        // With '#' in place of ë the text can't come back as it was, so this case checks the bytes
        // alone. The string_view makes it a comparison of characters; two const char pointers
        // would compare addresses.
        if (std::string_view(c.name) != "a character the code page lacks") {
            // ReadString returns lines without their line feed, hence the text less its last
            // character.
            EXPECT_EQ(back, (QStringList{text.chopped(1), text.chopped(1)}));
        }
    }
}

// Each pass opens the file anew and makes no seek, so the second has to continue at the end by
// itself. Starting at offset 0 would overwrite the first line and leave a single x.
TEST(StdioFileEx, AppendingToAFileWritesNoSecondByteOrderMark)
{
    TempHome home;
    const QString path = home.file(QStringLiteral("log.txt"));
    for (int i = 0; i < 2; ++i) {
        CStdioFileEx f(path, CStdioFileEx::modeCreate | CStdioFileEx::modeNoTruncate | CStdioFileEx::modeWrite);
        ASSERT_TRUE(f.IsOpen());
        f.WriteString(QStringLiteral("x\n"));
    }
    EXPECT_EQ(readFile(path), QByteArray("\xef\xbb\xbf" "x\nx\n"));
}

// Fails once on a folder that doesn't exist and once on a path that is itself a folder. Between
// the two, reading and writing on the unopened object must return false.
TEST(StdioFileEx, OpenFailureIsReportedWithTheReason)
{
    TempHome home;
    CStdioFileEx f;
    QString error;
    EXPECT_FALSE(f.Open(home.file(QStringLiteral("missing/none.txt")), CStdioFileEx::modeRead, &error));
    EXPECT_FALSE(error.isEmpty());
    QString line;
    EXPECT_FALSE(f.ReadString(line));
    EXPECT_FALSE(f.WriteString(QStringLiteral("x")));
    // Emptied so that the first failure's text can't satisfy the check after the second.
    error.clear();
    EXPECT_FALSE(f.Open(home.path(), CStdioFileEx::modeRead, &error)) << "a folder is no text file";
    EXPECT_FALSE(error.isEmpty());
}

// A buffer of 5 holds at most 4 bytes and the terminating zero. The 11 bytes of the file therefore
// arrive as mark plus "a", "bcde", "f" with its line feed, and "z"; then null marks the end.
// Nothing is decoded or skipped here, unlike in the QString form.
TEST(StdioFileEx, RawLineReadKeepsBytesAndLineFeed)
{
    TempHome home;
    const QString path = home.write(QStringLiteral("raw.txt"), "\xef\xbb\xbf" "abcdef\nz");
    CStdioFileEx f(path, CStdioFileEx::modeRead);
    char buffer[5];
    ASSERT_NE(f.ReadString(buffer, sizeof buffer), nullptr);
    EXPECT_EQ(QByteArray(buffer), QByteArray("\xef\xbb\xbf" "a"));
    ASSERT_NE(f.ReadString(buffer, sizeof buffer), nullptr);
    EXPECT_EQ(QByteArray(buffer), QByteArray("bcde"));
    ASSERT_NE(f.ReadString(buffer, sizeof buffer), nullptr);
    EXPECT_EQ(QByteArray(buffer), QByteArray("f\n"));
    ASSERT_NE(f.ReadString(buffer, sizeof buffer), nullptr);
    EXPECT_EQ(QByteArray(buffer), QByteArray("z"));
    EXPECT_EQ(f.ReadString(buffer, sizeof buffer), nullptr);
}

// Both lines stand in one file, so the choice can't be made once for the whole file. C3 BC is
// valid UTF-8 for ü; the byte FC never occurs in UTF-8, so the second line has to be read as code
// page 1252, where it is ü too.
TEST(StdioFileEx, SystemCodePageReadsUtf8OrWindows1252)
{
    TempHome home;
    const QString path = home.write(QStringLiteral("ansi.txt"), "Z\xc3\xbcrich\nZ\xfcrich\n");
    EXPECT_EQ(readAll(path, -1), (QStringList{QStringLiteral(u"Zürich"), QStringLiteral(u"Zürich")}));
}
