/*
 * Pins down the rules of the ini file class: how values and numbers are read, where writes and
 * deletes land, what reaches the disk and what damaged input does. Most tests load a text as
 * UTF-16 bytes, change the copy in memory and compare the whole resulting text, so that a side
 * effect on another line shows as well. Only the flush test works with a real file in a temporary
 * home. There, changes collect in memory until flush() replaces the file.
 */
#include "settings/IniFile.h"

#include "SettingsTestUtil.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <climits>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace zt::test;

namespace {
// Loads the text as a file image without a path. The copy counts as unchanged afterwards, which
// the isDirty() checks rely on.
IniFile fromText(const QString &text)
{
    IniFile f;
    f.setBytes(utf16File(text), false);
    return f;
}
} // namespace

TEST(IniFileTest, ValueReadRules)
{
    const QString longValue(300, u'x');
    // Blanks outside go first, then one pair of equal quotes, and what was inside the quotes keeps
    // its blanks. A lone or mixed quote stays. The buffer size includes a place for the end mark,
    // so 256 gives at most 255 characters and 1041 gives 1040.
    struct Case
    {
        QString raw;
        int buffer;
        QString expected;
    } cases[] = {
        {QStringLiteral("plain"), 256, QStringLiteral("plain")},
        {QStringLiteral("  \t blanks around \t "), 256, QStringLiteral("blanks around")},
        {QStringLiteral("\" keep blanks \""), 256, QStringLiteral(" keep blanks ")},
        {QStringLiteral("' single '"), 256, QStringLiteral(" single ")},
        {QStringLiteral("  \"quoted after blanks\"  "), 256, QStringLiteral("quoted after blanks")},
        {QStringLiteral("\"\"two pairs\"\""), 256, QStringLiteral("\"two pairs\"")},
        {QStringLiteral("\"mixed'"), 256, QStringLiteral("\"mixed'")},
        {QStringLiteral("\""), 256, QStringLiteral("\"")},
        {QStringLiteral("\"\""), 256, QString()},
        {QStringLiteral("in\"side"), 256, QStringLiteral("in\"side")},
        {QStringLiteral("a=b=c"), 256, QStringLiteral("a=b=c")},
        {longValue, 256, QString(255, u'x')},
        {QString(600, u'y'), 512, QString(511, u'y')},
        {QString(255, u'z'), 256, QString(255, u'z')},
        {QString(1100, u'w'), 1041, QString(1040, u'w')},
    };
    for (const Case &c : cases) {
        const IniFile f = fromText(QStringLiteral("[S]\r\nk=") + c.raw + QStringLiteral("\r\n"));
        EXPECT_EQ(f.readString(u"S", u"k", {}, c.buffer), c.expected) << c.raw.left(40).toStdString();
    }
}

// Leading blanks and one sign are accepted, then digits up to the first other character: "12 34"
// is 12, "0x10" is 0, and "- 3" is 0 because a blank follows the sign. Numbers out of range stop
// at INT_MAX or INT_MIN instead of wrapping.
TEST(IniFileTest, IntegerRule)
{
    struct Case
    {
        const char16_t *text;
        int expected;
    } cases[] = {
        {u"", 0}, {u"abc", 0}, {u"42", 42}, {u"  42", 42}, {u"-7x", -7}, {u"+5", 5},
        {u"12 34", 12}, {u"- 3", 0}, {u"2147483647", INT_MAX}, {u"99999999999", INT_MAX},
        {u"-2147483648", INT_MIN}, {u"-99999999999999999999", INT_MIN}, {u"0x10", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IniFile::parseInt(c.text), c.expected) << QString::fromUtf16(c.text).toStdString();
    const IniFile f = fromText(QStringLiteral("[S]\r\nn= -12abc\r\ne=\r\n"));
    EXPECT_EQ(f.readInt(u"S", u"n", 5), -12);
    // A key that is there but empty reads as 0; the default is only for a missing key.
    EXPECT_EQ(f.readInt(u"S", u"e", 5), 0);
    EXPECT_EQ(f.readInt(u"S", u"missing", 5), 5);
}

TEST(IniFileTest, NamesIgnoreCaseAndFirstDuplicateWins)
{
    IniFile f = fromText(QStringLiteral("[Settings]\r\nKey=first\r\nkey=second\r\n"
                                        "[settings]\r\nkey=third\r\nother=x\r\n"));
    EXPECT_EQ(f.readString(u"SETTINGS", u"KEY"), QStringLiteral("first"));
    // The second section of the same name is not seen.
    EXPECT_EQ(f.readString(u"Settings", u"other", QStringLiteral("none")), QStringLiteral("none"));
    // The write goes to the same line the read found: the first duplicate, which keeps its
    // spelling "Key". The other duplicates stay as they are.
    f.writeString(u"settings", u"KEY", u"new");
    EXPECT_EQ(utf16Text(f.bytes()), QStringLiteral("[Settings]\r\nKey=new\r\nkey=second\r\n"
                                                   "[settings]\r\nkey=third\r\nother=x\r\n"));
    EXPECT_EQ(f.keys(u"Settings"), QStringList({QStringLiteral("Key")}));
}

TEST(IniFileTest, WriteRulesKeepEverythingElseByteForByte)
{
    // Unknown keys, odd spacing, a comment-like line, a blank line and a bare
    // LF line end: all must come back unchanged.
    const QString before = QStringLiteral("[Settings]\r\n  a = 1 \r\n;note\r\nunknown=\"kept\"\r\n\r\n"
                                          "[Calls]\n0=call line\r\n[Other]\r\nx=y");
    // Each change is run on a fresh copy of the text above, and the whole file is compared. Only
    // the line written to may lose its odd spacing, and the last line gets an end only when
    // something is added after it.
    struct Case
    {
        const char *what;
        std::function<void(IniFile &)> change;
        QString after;
    } cases[] = {
        {"replace in place", [](IniFile &f) { f.writeString(u"settings", u"A", u"2"); },
         QStringLiteral("[Settings]\r\na=2\r\n;note\r\nunknown=\"kept\"\r\n\r\n"
                        "[Calls]\n0=call line\r\n[Other]\r\nx=y")},
        {"add after the last key of the section", [](IniFile &f) { f.writeString(u"Settings", u"b", u"3"); },
         QStringLiteral("[Settings]\r\n  a = 1 \r\n;note\r\nunknown=\"kept\"\r\nb=3\r\n\r\n"
                        "[Calls]\n0=call line\r\n[Other]\r\nx=y")},
        {"add to a last section without a line end", [](IniFile &f) { f.writeString(u"Other", u"z", u"w"); },
         QStringLiteral("[Settings]\r\n  a = 1 \r\n;note\r\nunknown=\"kept\"\r\n\r\n"
                        "[Calls]\n0=call line\r\n[Other]\r\nx=y\r\nz=w\r\n")},
        {"add a missing section at the end", [](IniFile &f) { f.writeString(u"Dialed", u"0", u"123"); },
         QStringLiteral("[Settings]\r\n  a = 1 \r\n;note\r\nunknown=\"kept\"\r\n\r\n"
                        "[Calls]\n0=call line\r\n[Other]\r\nx=y\r\n[Dialed]\r\n0=123\r\n")},
        {"delete a key", [](IniFile &f) { f.deleteKey(u"Settings", u"unknown"); },
         QStringLiteral("[Settings]\r\n  a = 1 \r\n;note\r\n\r\n"
                        "[Calls]\n0=call line\r\n[Other]\r\nx=y")},
        {"delete a section", [](IniFile &f) { f.deleteSection(u"calls"); },
         QStringLiteral("[Settings]\r\n  a = 1 \r\n;note\r\nunknown=\"kept\"\r\n\r\n"
                        "[Other]\r\nx=y")},
        {"delete what is missing", [](IniFile &f) { f.deleteKey(u"Settings", u"nope"); f.deleteSection(u"Nope"); },
         before},
    };
    for (const Case &c : cases) {
        IniFile f = fromText(before);
        c.change(f);
        EXPECT_EQ(utf16Text(f.bytes()), c.after) << c.what;
        // The changed mark must agree with the text: deleting something missing leaves both as
        // they were.
        EXPECT_EQ(f.isDirty(), c.after != before) << c.what;
    }
}

TEST(IniFileTest, NewFileGetsItsFirstLines)
{
    // The header has no line end, so the first write has to add one before its key.
    IniFile f = fromText(QStringLiteral("[Settings]"));
    f.writeString(u"Settings", u"singleMode", u"1");
    f.writeString(u"Shortcuts", u"0", u"a;b;call;;0");
    EXPECT_EQ(utf16Text(f.bytes()), QStringLiteral("[Settings]\r\nsingleMode=1\r\n[Shortcuts]\r\n0=a;b;call;;0\r\n"));
    // A section that has only its header takes the key right below it.
    IniFile g = fromText(QStringLiteral("[Empty]\r\n[Next]\r\nk=v\r\n"));
    g.writeString(u"Empty", u"k", u"v");
    EXPECT_EQ(utf16Text(g.bytes()), QStringLiteral("[Empty]\r\nk=v\r\n[Next]\r\nk=v\r\n"));
    EXPECT_FALSE(g.sectionExists(u"Missing"));
    EXPECT_TRUE(g.sectionExists(u"empty"));
}

TEST(IniFileTest, LineBreaksInValuesNeverStartANewLine)
{
    IniFile f = fromText(QStringLiteral("[Settings]\r\n"));
    // CR and LF become a blank each, hence the two blanks after "Evil". Kept as they are, they
    // would turn the rest of the value into a header and a key of their own.
    f.writeString(u"Calls", u"0", u"Evil\r\n[Settings]\r\nenableLog=1");
    // The key's name gets the same treatment as its value.
    f.writeString(u"Calls", u"1\nx", u"name\nwith\rbreaks");
    EXPECT_EQ(utf16Text(f.bytes()),
              QStringLiteral("[Settings]\r\n[Calls]\r\n0=Evil  [Settings]  enableLog=1\r\n1 x=name with breaks\r\n"));
    EXPECT_EQ(f.sectionNames(), QStringList({QStringLiteral("Settings"), QStringLiteral("Calls")}));
}

TEST(IniFileTest, FlushReplacesTheFileWholeAndOnlyWhenChanged)
{
    TempHome home;
    const QString path = home.write(QStringLiteral("data/test.ini"), utf16File(QStringLiteral("[A]\r\nk=1\r\n")));
    // Set explicitly, so that the mode checked after the flush does not depend on the umask.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                    QFileDevice::ReadOther);
    IniFile f(path);
    ASSERT_TRUE(f.reload());
    // With nothing changed, flush() reports success without writing, and the count stays at 0.
    EXPECT_TRUE(f.flush());
    EXPECT_EQ(f.writeCount(), 0);
    // Fifty writes stay in memory: the file on disk still has its old bytes until the one flush
    // below.
    for (int i = 0; i < 50; ++i)
        f.writeInt(u"A", QString::number(i), i);
    EXPECT_EQ(readFile(path), utf16File(QStringLiteral("[A]\r\nk=1\r\n")));
    EXPECT_TRUE(f.flush());
    EXPECT_EQ(f.writeCount(), 1);
    EXPECT_EQ(readFile(path), f.bytes());
    EXPECT_EQ(fileMode(path), 0644) << "the replaced file keeps its mode";
    // No temporary file may be left beside the new one.
    EXPECT_EQ(QDir(home.file(QStringLiteral("data"))).entryList(QDir::Files), QStringList({QStringLiteral("test.ini")}));

    // A file that cannot be replaced (its folder is gone): the copy stays
    // changed and flush reports the failure.
    f.writeString(u"A", u"k", u"2");
    {
        IniFile lost(home.file(QStringLiteral("gone/test.ini")));
        lost.writeString(u"A", u"k", u"1");
        EXPECT_FALSE(lost.flush());
        EXPECT_TRUE(lost.isDirty());
        EXPECT_EQ(lost.writeCount(), 0);
    }
    // Without write permission on the folder the file can be read but not replaced, although its
    // own mode would allow writing.
    QFile::setPermissions(home.file(QStringLiteral("data")), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    if (::geteuid() != 0) { // root writes anyway
        EXPECT_FALSE(f.flush());
        EXPECT_TRUE(f.isDirty());
        // A second object reads what is really on disk: still 1 from the earlier flush, while f
        // holds the 2 it could not store.
        IniFile disk(path);
        disk.reload();
        EXPECT_EQ(disk.readString(u"A", u"k"), QStringLiteral("1"));
    }
    // The write permission comes back so that the temporary home can be cleared away.
    QFile::setPermissions(home.file(QStringLiteral("data")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(IniFileTest, DamagedFilesLoadWithoutHarm)
{
    // A cut UTF-16 file (odd byte count), a lone surrogate, and a file that is
    // not UTF-16 at all.
    QByteArray cut = utf16File(QStringLiteral("[S]\r\nk=value\r\nj=x"));
    // One more byte leaves half a UTF-16 unit at the end. It must not spoil the value before it,
    // on a line that has no end either.
    cut.append('\x41');
    IniFile a;
    a.setBytes(cut);
    EXPECT_EQ(a.readString(u"S", u"k"), QStringLiteral("value"));
    EXPECT_EQ(a.readString(u"S", u"j"), QStringLiteral("x"));

    QString lone = QStringLiteral("[S]\r\nk=a");
    lone.append(QChar(char16_t(0xD800)));
    lone.append(QStringLiteral("b\r\n"));
    IniFile b;
    b.setBytes(utf16File(lone), false);
    // The three units are "a", the lone surrogate and "b"; nothing is dropped or merged.
    EXPECT_EQ(b.readString(u"S", u"k").size(), 3);
    b.writeString(u"S", u"other", u"1");
    // The new key goes after the old lines, so the old bytes must still be at the front, surrogate
    // included.
    EXPECT_TRUE(b.bytes().startsWith(utf16File(lone)));

    IniFile c;
    // Eight-bit text taken as UTF-16 has no section S to find, so the read falls back to the
    // default.
    c.setBytes(QByteArray("[S]\r\nk=v\r\n"));
    EXPECT_EQ(c.readString(u"S", u"k", QStringLiteral("default")), QStringLiteral("default"));
}
