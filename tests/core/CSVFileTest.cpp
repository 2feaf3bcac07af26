/*
 * Feeds CSV bytes to the reader, compares the writer's bytes with expected ones, and sends rows
 * through both to see that they come back unchanged. Each test works on a file in its own
 * temporary home, and readRows is the shared way back from file to rows. Writers sit in an inner
 * block, so that they are destroyed before the file is read again.
 */
#include "core/CSVFile.h"

#include <random>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "support/TestSupport.h"

using zt::test::readFile;
using zt::test::TempHome;

namespace {

// Reads until ReadRow returns false and gives back what was collected. The default code page,
// 65001, is UTF-8. A failed open is reported but does not stop the helper.
QList<QStringList> readRows(const QString &path, int codePage = 65001)
{
    CCSVFile f;
    f.SetCodePage(codePage);
    EXPECT_TRUE(f.Open(path, CStdioFileEx::modeRead));
    QList<QStringList> rows;
    QStringList row;
    while (f.ReadRow(row))
        rows.append(row);
    return rows;
}

QString s(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

TEST(CSVFile, ReadsFieldsByTheQuotingRules)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QList<QStringList> rows;
    };
    const Case cases[] = {
        {"plain fields", "a,b,c\n", {{s("a"), s("b"), s("c")}}},
        {"empty middle field", "a,,b\n", {{s("a"), QString(), s("b")}}},
        {"comma at the end gives no empty field", "a,\n", {{s("a")}}},
        {"empty line gives no fields", "\nx\n", {{}, {s("x")}}},
        {"blanks around the line are removed, inner ones kept", "  a , b \t\r\n", {{s("a "), s(" b")}}},
        {"quoted comma", "\"a,b\",c\n", {{s("a,b"), s("c")}}},
        {"doubled quote", "\"say \"\"hi\"\"\",x\n", {{s("say \"hi\""), s("x")}}},
        {"quoted field ends the line and the row", "x,\"last\"\ny\n", {{s("x"), s("last")}, {s("y")}}},
        {"empty quoted field", "\"\",b\n", {{QString(), s("b")}}},
        {"quote never closed takes the rest", "\"open,rest\n", {{s("open,rest")}}},
        {"quoted field over a line feed", "\"line 1\nline 2\",b\nc\n",
         {{s("line 1\nline 2"), s("b")}, {s("c")}}},
        {"quoted field over CR LF keeps CR LF", "\"1\r\n2\"\r\nz\r\n", {{s("1\r\n2")}, {s("z")}}},
        {"blanks before a break inside quotes stay", "\"a  \n  b\"\n", {{s("a  \n  b")}}},
        {"empty lines inside quotes stay", "\"a\n\n\nb\"\n", {{s("a\n\n\nb")}}},
        {"line ending inside quotes at the end of the file", "\"a\n", {{s("a")}}},
        {"a quote that never closes keeps the rows after it",
         "name,number\n\"Bob 5551,100\nAlice,200\nCarol,300\n",
         {{s("name"), s("number")}, {s("Bob 5551,100")}, {s("Alice"), s("200")}, {s("Carol"), s("300")}}},
        {"an open quote after rows with real line breaks", "\"a\nb\",1\nc,\"d\ne,2\n",
         {{s("a\nb"), s("1")}, {s("c"), s("d")}, {s("e"), s("2")}}},
        {"utf8 with bom", "\xef\xbb\xbf" "Name,\xc3\x9c" "ber\n", {{s("Name"), s("Über")}}},
    };
    TempHome home;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readRows(home.write(QStringLiteral("in.csv"), c.bytes)), c.rows);
    }
}

TEST(CSVFile, ARowReadAfterALongerOneKeepsNoStaleFields)
{
    TempHome home;
    CCSVFile f(home.write(QStringLiteral("rows.csv"), "1,2,3,4\n5,6\n"), CStdioFileEx::modeRead);
    ASSERT_TRUE(f.IsOpen());
    QStringList row;
    ASSERT_TRUE(f.ReadRow(row));
    // The same list is passed in again while it still holds four fields. The second row has two,
    // so ReadRow must shorten the list and not just overwrite its start.
    ASSERT_TRUE(f.ReadRow(row));
    EXPECT_EQ(row, (QStringList{s("5"), s("6")}));
    EXPECT_FALSE(f.ReadRow(row));
}

TEST(CSVFile, WritesQuotedFieldsOnlyWhereNeeded)
{
    TempHome home;
    const QString path = home.file(QStringLiteral("out.csv"));
    {
        CCSVFile f(path, CStdioFileEx::modeCreate | CStdioFileEx::modeWrite);
        ASSERT_TRUE(f.IsOpen());
        f.WriteRow({s("plain"), s("a,b"), s("say \"hi\""), s("two\nlines"), s("cr\ronly"), QString()});
        f.WriteRow({s("second")});
    }
    // The comma, the quote, the line feed and the lone carriage return each force quotes, and an
    // inner quote is doubled. The empty last field leaves only the comma before the line end, and
    // the file starts with the UTF-8 byte order mark.
    EXPECT_EQ(readFile(path), QByteArray("\xef\xbb\xbf"
                                         "plain,\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\"cr\ronly\",\n"
                                         "second\n"));
}

TEST(CSVFile, WrittenRowsReadBackTheSame)
{
    // The fields hold what a careless writer would lose: separators, quotes alone, both kinds of
    // line break, blanks before a break, and text outside Latin-1. The empty field stands in the
    // middle because the reader gives no field for a comma at the end of a line.
    const QList<QStringList> rows = {
        {s("name"), s("number"), s("comment")},
        {s("Smith, John"), s("+1 555 0100"), s("said \"call me\"")},
        {s("multi"), s("100"), s("first line\nsecond line\r\nthird, with comma")},
        {s("\"quoted\""), s("\"\""), s(",")},
        {s("trailing blanks  \n  "), s("x"), s("y")},
        {s("empty"), QString(), s("middle")},
        {s("Ünïcödé ☎"), s("日本"), s("Ωμέγα")},
        {s("line\n"), s("\r\n"), s("end")},
    };
    struct Variant
    {
        const char *name;
        unsigned flags;
        int codePage;
    };
    const Variant variants[] = {
        {"utf8", 0, 65001},
        {"utf16", CStdioFileEx::modeUnicodeText, 65001},
    };
    TempHome home;
    for (const Variant &v : variants) {
        SCOPED_TRACE(v.name);
        const QString path = home.file(QStringLiteral("round.csv"));
        {
            CCSVFile f;
            f.SetCodePage(v.codePage);
            ASSERT_TRUE(f.Open(path, CStdioFileEx::modeCreate | CStdioFileEx::modeWrite | v.flags));
            for (const QStringList &row : rows)
                ASSERT_TRUE(f.WriteRow(row));
        }
        // The reader is given the code page but not the variant's flags, so it has to recognise
        // UTF-16 from the file itself.
        EXPECT_EQ(readRows(path, v.codePage), rows);
    }
}

// Random rows of the characters that matter to the quoting rules round-trip
// intact (blanks are kept off the ends of a row, which a reader trims).
TEST(CSVFile, RandomRowsRoundTrip)
{
    // The seed is fixed, and the standard defines the sequence of mt19937. Taking remainders
    // instead of using a library distribution keeps the rows the same with each standard library,
    // so a failing row number can be reproduced.
    std::mt19937 rng(20261221);
    const QString alphabet = QStringLiteral(u"ab ,\"\r\n;é☎");
    QList<QStringList> rows;
    for (int r = 0; r < 300; ++r) {
        QStringList row;
        const int n = 1 + int(rng() % 6);
        for (int i = 0; i < n; ++i) {
            QString field;
            // Lengths run from 0 to 7, so empty fields turn up between others.
            const int len = int(rng() % 8);
            for (int k = 0; k < len; ++k)
                field += alphabet.at(qsizetype(rng() % alphabet.size()));
            row.append(field);
        }
        row.first().prepend(u'x');
        // Besides shielding blanks, this keeps the last field from being empty. A row "xa", ""
        // would be written as "xa," and read back with one field instead of two.
        row.last().append(u'x');
        rows.append(row);
    }
    TempHome home;
    const QString path = home.file(QStringLiteral("random.csv"));
    {
        CCSVFile f(path, CStdioFileEx::modeCreate | CStdioFileEx::modeWrite);
        for (const QStringList &row : rows)
            f.WriteRow(row);
    }
    const QList<QStringList> back = readRows(path);
    // The sizes must agree before the loop, which uses the index of one list in the other.
    ASSERT_EQ(back.size(), rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        EXPECT_EQ(back[i], rows[i]) << "row " << i;
}
