/*
 * Feeds small hand-written language packs to the loader and checks the lookups, header values and
 * return codes that follow. Each test writes its bytes through the fixture's temporary home, loads
 * them and then queries a pack that lives in process-wide state, together with langPackInfo and
 * rtlLayout. Because of that shared state the pack must be freed after each test, or one test's
 * translations would show up in the next. The codes checked here are 0 for a loaded pack, 1 for a
 * missing file, 2 for a wrong first line and 3 for a bad header line.
 */
#include "core/LangPack.h"

#include <random>
#include <unordered_map>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include "support/TestSupport.h"

using zt::test::TempHome;

namespace {

// Loads a pack written from bytes and frees it at the end of the test.
class LangPackTest : public ::testing::Test
{
protected:
    void TearDown() override { FreeLanguagePack(); }

    int load(const QByteArray &bytes)
    {
        return LoadLanguagePack(m_home.write(QStringLiteral("langpack_test.txt"), bytes));
    }

    // Returns a copy because the lookup may hand back a reference to its argument, here a
    // temporary that dies when the return statement ends.
    static QString tr(const char *english) { return LookupTranslation(QString::fromUtf8(english)); }

    // Without an entry the lookup returns its own argument by reference. Comparing addresses
    // therefore tells a missing translation from one that happens to equal the English text, which
    // comparing strings could not.
    static bool untranslated(const QString &english) { return &LookupTranslation(english) == &english; }

    TempHome m_home;
};

// Mixes CRLF and LF line ends, repeats a key, and has keys without text both in the middle and as
// the last line. The literal for "Öffnen" is split after \x96 because the following f's are hex
// digits and would be taken into the escape.
const QByteArray kPack = "\xef\xbb\xbf"
                         "Language Pack\r\n"
                         "Language: Deutsch\r\n"
                         "; a comment\r\n"
                         "\r\n"
                         "Authors: Someone\r\n"
                         "[Cancel]\r\n"
                         "Abbrechen\r\n"
                         "[Cancel]\r\n"
                         "Second translation\r\n"
                         "[Two lines]\r\n"
                         "Zeile eins\r\n"
                         "Zeile zwei\r\n"
                         "[Escapes]\r\n"
                         "a\\nb\\tc\\\\d\\re\\q\\\r\n"
                         "[No translation]\r\n"
                         "[Spaces]\r\n"
                         "; comments and blank lines between are skipped\r\n"
                         "   \r\n"
                         "  kept around  \r\n"
                         "[Open]\n"
                         "\xc3\x96" "ffnen\n"
                         "[At the end]\r\n";

} // namespace

TEST_F(LangPackTest, TranslatesByTheFileFormat)
{
    ASSERT_EQ(load(kPack), 0);
    EXPECT_EQ(tr("Cancel"), QStringLiteral("Abbrechen")) << "the first of two equal keys wins";
    EXPECT_EQ(tr("Two lines"), QStringLiteral("Zeile eins\nZeile zwei"));
    // The unknown escape \q loses its backslash and keeps the q, and the single backslash that
    // ends the line vanishes.
    EXPECT_EQ(tr("Escapes"), QStringLiteral("a\nb\tc\\d\re" "q"));
    // Only whole lines of blanks are skipped before the text; spaces around the text itself belong
    // to the translation.
    EXPECT_EQ(tr("Spaces"), QStringLiteral("  kept around  "));
    EXPECT_EQ(tr("Open"), QStringLiteral(u"Öffnen"));
    EXPECT_EQ(langPackInfo.language, QByteArray("Deutsch"));
    EXPECT_EQ(langPackInfo.authors, QByteArray("Someone"));
    EXPECT_FALSE(rtlLayout);

    // "cancel" shows that case matters, and "Language" that header lines do not become keys.
    for (const char *same : {"cancel", "No translation", "At the end", "Language", "", "Unknown text"}) {
        SCOPED_TRACE(same);
        EXPECT_TRUE(untranslated(QString::fromUtf8(same)));
    }
    const QString nullText;
    EXPECT_TRUE(untranslated(nullText));
}

TEST_F(LangPackTest, MenuItemKeepsItsShortcutText)
{
    ASSERT_EQ(load(kPack), 0);
    // Only the part before the tab is looked up; the tab and the shortcut are put back behind the
    // translation.
    EXPECT_EQ(TranslateMenuText(QStringLiteral("Open\tCtrl+O")), QStringLiteral(u"Öffnen\tCtrl+O"));
    EXPECT_EQ(TranslateMenuText(QStringLiteral("Open")), QStringLiteral(u"Öffnen"));
    EXPECT_EQ(TranslateMenuText(QStringLiteral("Other\tF1\tx")), QStringLiteral("Other\tF1\tx"));
    // The result is cut to 2047 characters, even for a text that has no translation.
    EXPECT_EQ(TranslateMenuText(QString(3000, u'x')).size(), 2047);
}

TEST_F(LangPackTest, LocaleChoosesTheCodePageWithoutByteOrderMark)
{
    // Under locale 0419 the bytes are read as Windows-1251, where 0xCE is О and 0xF2 is т.
    ASSERT_EQ(load("Language Pack\nLocale: 0419\nRTL: 1\n[Cancel]\n\xce\xf2\xec\xe5\xed\xe0\n"), 0);
    EXPECT_EQ(tr("Cancel"), QStringLiteral(u"Отмена"));
    EXPECT_TRUE(rtlLayout);
    // TearDown frees once more after this, so freeing has to work when no pack is loaded.
    FreeLanguagePack();
    EXPECT_FALSE(rtlLayout);
    EXPECT_TRUE(untranslated(QStringLiteral("Cancel")));
}

TEST_F(LangPackTest, ShiftJisBackslashByteIsNoEscape)
{
    // 0x95 0x5C is one character in code page 932; its second byte is a backslash.
    ASSERT_EQ(load("Language Pack\nLocale: 0411\n[Table]\n\x95\x5cn\n"), 0);
    // Resolving escapes byte by byte would turn the second byte and the n into a line break.
    EXPECT_EQ(tr("Table"), QStringLiteral(u"表n"));
}

TEST_F(LangPackTest, LinesOfAnyLengthAreReadWhole)
{
    const QByteArray longKey(6000, 'k');
    // The escape sits at the very end, so it is resolved only if the whole line was read as one
    // piece.
    const QByteArray longText = QByteArray(10000, 'x') + "\\nend";
    ASSERT_EQ(load("Language Pack\n[" + longKey + "]\n" + longText + "\n[Short]\nkurz\n"), 0);
    EXPECT_EQ(tr(longKey.constData()), QString(10000, u'x') + QStringLiteral("\nend"));
    EXPECT_EQ(tr("Short"), QStringLiteral("kurz"));
}

TEST_F(LangPackTest, AHugePackLoadsInTimeLinearInItsSize)
{
    // A million entries: growing the table by a fixed step copies it
    // thousands of times and takes minutes; growing it geometrically takes
    // about a second.
    constexpr int kEntries = 1000000;
    QByteArray pack = "Language Pack\n";
    // The longest entry, "[k999999]" and "v999999" with their line ends, takes 18 bytes, so 20 per
    // entry avoids regrowing the buffer.
    pack.reserve(kEntries * 20);
    for (int i = 0; i < kEntries; ++i)
        pack += "[k" + QByteArray::number(i) + "]\nv" + QByteArray::number(i) + "\n";
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(load(pack), 0);
    EXPECT_LT(clock.elapsed(), 60000);
    EXPECT_EQ(tr("k0"), QStringLiteral("v0"));
    EXPECT_EQ(tr("k999999"), QStringLiteral("v999999"));
}

TEST_F(LangPackTest, RejectedFilesGiveNoTranslations)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        int code;
    };
    // A fixed seed gives the same junk on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    QByteArray junk(4096, '\0');
    for (char &c : junk)
        c = char(rng());
    // The UTF-16 bytes need an explicit length of 10, since a plain literal would end at its first
    // zero byte.
    const Case cases[] = {
        {"wrong first line", "Language Pak\n[Cancel]\nAbbrechen\n", 2},
        {"empty file", "", 2},
        {"utf16 file", QByteArray("\xff\xfeL\0a\0n\0g\0", 10) + "[Cancel]\nAbbrechen\n", 2},
        {"junk", junk, 2},
        {"header line without colon", "Language Pack\nLanguage: Deutsch\nno colon here\n[Cancel]\nAbbrechen\n", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load(c.bytes), c.code);
        EXPECT_TRUE(untranslated(QStringLiteral("Cancel")));
    }
    // Reads what the last load left behind, so the case with the bad header line must stay last in
    // the table.
    EXPECT_EQ(langPackInfo.language, QByteArray("Deutsch")) << "values before the failing line stay";
    EXPECT_EQ(LoadLanguagePack(m_home.file(QStringLiteral("missing.txt"))), 1);
}

TEST_F(LangPackTest, KeysThatShareAHashKeepTheirOwnTranslations)
{
    // Find two different keys with one hash (a birthday search over short keys).
    std::unordered_map<quint32, QByteArray> seen;
    QByteArray first, second;
    // With 32-bit hashes the first collision is expected after roughly 82,000 keys, so two million
    // tries leave ample room.
    for (int i = 0; i < 2000000 && first.isEmpty(); ++i) {
        const QByteArray key = "key" + QByteArray::number(i);
        const quint32 h = MurmurHash2(key.constData(), int(key.size()));
        // emplace keeps the existing entry, so on a collision the iterator leads to the earlier
        // key with the same hash.
        auto [it, fresh] = seen.emplace(h, key);
        if (!fresh) {
            first = it->second;
            second = key;
        }
    }
    ASSERT_FALSE(first.isEmpty());
    ASSERT_EQ(load("Language Pack\n[" + first + "]\none\n[" + second + "]\ntwo\n"), 0);
    EXPECT_EQ(tr(first.constData()), QStringLiteral("one"));
    EXPECT_EQ(tr(second.constData()), QStringLiteral("two"));
}

TEST_F(LangPackTest, FindLoadsALanguagePackOfTheFolder)
{
    TempHome folder;
    // The content is a valid pack, so only the file name can keep it from being chosen.
    folder.write(QStringLiteral("readme.txt"), "Language Pack\n[Cancel]\nwrong file\n");
    folder.write(QStringLiteral("langpack_de.txt"), "Language Pack\nRTL: 1\n[Cancel]\nAbbrechen\n");
    rtlLayout = true;
    FindLanguagePack(folder.path());
    EXPECT_EQ(tr("Cancel"), QStringLiteral("Abbrechen"));
    EXPECT_TRUE(rtlLayout);

    // A search that finds nothing must also drop the pack loaded before it, including its layout
    // direction.
    TempHome empty;
    FindLanguagePack(empty.path());
    EXPECT_FALSE(rtlLayout);
    EXPECT_TRUE(untranslated(QStringLiteral("Cancel")));
}
