/*
 * Pins down the conversions between bytes and hex digits, and the decoding of 8-bit text that may
 * be UTF-8 or Windows-1252. Malformed input never fails here; the tables fix what it yields.
 */
#include "settings/TextCodec.h"

#include <gtest/gtest.h>

TEST(TextCodecTest, Hex)
{
    const QByteArray all = [] {
        QByteArray b;
        for (int i = 0; i < 256; ++i)
            b.append(char(i));
        return b;
    }();
    const QString hex = BytesToHex(all);
    EXPECT_EQ(hex.size(), 512);
    EXPECT_TRUE(hex.startsWith(QStringLiteral("000102")));
    EXPECT_TRUE(hex.endsWith(QStringLiteral("fdfeff")));
    EXPECT_EQ(HexToBytes(hex), all);

    // Digits are taken in pairs, and a pair ends at its first bad digit: "1g" gives 01, "g1" gives
    // 00. A single digit left at the end makes a byte of its own, so "abc" gives AB 0C. Explicit
    // lengths keep the zero bytes in the expected values.
    struct Case
    {
        const char16_t *hex;
        QByteArray bytes;
    } cases[] = {
        {u"", QByteArray()},
        {u"0aFf", QByteArray("\x0a\xff", 2)},
        {u"abc", QByteArray("\xab\x0c", 2)},
        {u"1g", QByteArray("\x01", 1)},
        {u"g1", QByteArray("\x00", 1)},
        {u"zz10", QByteArray("\x00\x10", 2)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HexToBytes(c.hex), c.bytes) << QString::fromUtf16(c.hex).toStdString();
}

TEST(TextCodecTest, EightBitText)
{
    // One invalid sequence sends the whole text to Windows-1252, so C3 28 becomes two characters.
    // Decoding stops at a zero byte.
    struct Case
    {
        QByteArray bytes;
        QString text;
    } cases[] = {
        {QByteArray("plain"), QStringLiteral("plain")},
        {QByteArray("M\xC3\xBCller"), QStringLiteral("M\u00FCller")},           // UTF-8
        {QByteArray("M\xFCller"), QStringLiteral("M\u00FCller")},               // Windows-1252
        {QByteArray("\x80\x81\x9F\xA0\xFF"), QStringLiteral("\u20AC\u0081\u0178\u00A0\u00FF")},
        {QByteArray("\xC3\x28"), QStringLiteral("\u00C3(")},                    // broken UTF-8
        {QByteArray("stop\0here", 9), QStringLiteral("stop")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WideFromAnsi(QByteArrayView(c.bytes)), c.text) << c.bytes.toHex().toStdString();
    EXPECT_EQ(WideFromAnsi(static_cast<const char *>(nullptr)), QString());
    EXPECT_EQ(DecodeEightBitFile(QByteArray("\xEF\xBB\xBFk=\xE2\x82\xAC")), QStringLiteral("k=\u20AC"));
    // The mark is dropped even when the rest is not UTF-8.
    EXPECT_EQ(DecodeEightBitFile(QByteArray("\xEF\xBB\xBFk=\x80")), QStringLiteral("k=\u20AC"));
}
