/*
 * Checks that a password survives encryption to lower-case hex and back, and pins the bytes in
 * between. CCrypto::SerializeString puts a mark and a length before the UTF-16LE characters, the
 * cipher works on that, and BytesToHex gives the stored text. Where the tests use CCrypto as a
 * cipher directly, DeriveKey has to come before Encrypt or Decrypt; ProtectPassword and
 * UnprotectPassword take no key.
 */
#include "settings/CCrypto.h"
#include "settings/PasswordProtection.h"
#include "settings/TextCodec.h"

#include <gtest/gtest.h>

TEST(PasswordProtectionTest, RoundTrips)
{
    // The lengths lie on both sides of the points where the length field grows, 254/255 and
    // 65533/65534.
    const QString cases[] = {
        QString(),
        QStringLiteral("x"),
        QString(254, u'a'),
        QString(255, u'b'),
        QString(256, u'c'),
        QString(65533, u'd'),
        QString(65534, u'e'),
        QStringLiteral("p\u00E4ss \u20AC \u4E2D\u6587 \U0001F600"),
    };
    for (const QString &password : cases) {
        const QString stored = ProtectPassword(password);
        if (password.isEmpty()) {
            EXPECT_TRUE(stored.isEmpty());
        } else {
            EXPECT_TRUE(HasProtectedForm(stored)) << password.size();
            EXPECT_EQ(stored, stored.toLower()) << password.size();
            // The serialised string, padded to whole blocks, as hex.
            const qsizetype plain = CCrypto::SerializeString(password).size();
            // Padding adds one to eight bytes, so a full last block gains another: 254 characters
            // serialise to 4 + 508 = 512 bytes, which makes 512 / 8 + 1 = 65 blocks or 1040
            // digits.
            EXPECT_EQ(stored.size(), 2 * (plain / 8 + 1) * 8) << password.size();
        }
        QString text = stored;
        EXPECT_TRUE(UnprotectPassword(text)) << password.size();
        EXPECT_EQ(text, password) << password.size();
        // Upper-case digits are accepted too, though only lower case is written.
        QString upper = stored.toUpper();
        EXPECT_TRUE(UnprotectPassword(upper)) << password.size();
        EXPECT_EQ(upper, password) << password.size();
    }
}

TEST(PasswordProtectionTest, SerialisedLayout)
{
    // Lengths up to 254 take one byte. From 255 on, FF and 16 bits follow; from 65534 on, FF FF FF
    // and 32 bits, low byte first, so 65534 ends in FE FF 00 00.
    struct Case
    {
        qsizetype length;
        QByteArray prefix;
    } cases[] = {
        {0, QByteArray("\xFF\xFE\xFF\x00", 4)},
        {6, QByteArray("\xFF\xFE\xFF\x06", 4)},
        {254, QByteArray("\xFF\xFE\xFF\xFE", 4)},
        {255, QByteArray("\xFF\xFE\xFF\xFF\xFF\x00", 6)},
        {65533, QByteArray("\xFF\xFE\xFF\xFF\xFD\xFF", 6)},
        {65534, QByteArray("\xFF\xFE\xFF\xFF\xFF\xFF\xFE\xFF\x00\x00", 10)},
    };
    for (const Case &c : cases) {
        const QString text(c.length, u'A');
        const QByteArray bytes = CCrypto::SerializeString(text);
        EXPECT_EQ(bytes.size(), c.prefix.size() + 2 * c.length) << c.length;
        EXPECT_EQ(bytes.left(c.prefix.size()), c.prefix) << c.length;
        if (c.length) {
            EXPECT_EQ(bytes.right(2), QByteArray("A\0", 2)) << c.length;
        }
        QString back;
        EXPECT_TRUE(CCrypto::DeserializeString(bytes, back)) << c.length;
        EXPECT_EQ(back, text) << c.length;
        if (c.length) {
            // A missing last byte must fail the read, not shorten the text.
            EXPECT_FALSE(CCrypto::DeserializeString(bytes.chopped(1), back)) << c.length;
        }
    }
    QString out;
    // The literal is in two parts because a, b and c are hex digits and would be taken into the \x
    // escape.
    EXPECT_FALSE(CCrypto::DeserializeString(QByteArray("\x03" "abc"), out)); // not a UTF-16 string
    EXPECT_FALSE(CCrypto::DeserializeString(QByteArray(), out));
}

TEST(PasswordProtectionTest, TextsThatDoNotDecrypt)
{
    CCrypto other;
    ASSERT_TRUE(other.DeriveKey(QStringLiteral("another phrase")));
    QByteArray foreign;
    ASSERT_TRUE(other.Encrypt(QStringLiteral("secret"), foreign));
    const QString cases[] = {
        BytesToHex(foreign),             // another pass phrase
        QStringLiteral("hunter2"),       // a clear password
        QStringLiteral("abcdef"),        // hex, but not a whole block
        QStringLiteral("0123456789abcdef0123456789abcdef"),
    };
    for (const QString &c : cases) {
        QString text = c;
        EXPECT_FALSE(UnprotectPassword(text)) << c.toStdString();
        // A failed call leaves its argument as it was, so a password stored in the clear stays
        // usable.
        EXPECT_EQ(text, c);
    }
    // Only the shape is judged here, whole blocks of hex digits; that the key does not fit shows
    // only in UnprotectPassword.
    EXPECT_TRUE(HasProtectedForm(BytesToHex(foreign)));
    EXPECT_FALSE(HasProtectedForm(u"hunter2"));
    EXPECT_FALSE(HasProtectedForm(u"abcdef"));
    EXPECT_FALSE(HasProtectedForm(u"0123456789abcdeg"));
    EXPECT_FALSE(HasProtectedForm(u""));
    QString empty;
    EXPECT_TRUE(UnprotectPassword(empty));
}

TEST(PasswordProtectionTest, StoredFormIsStable)
{
    // Made independently (OpenSSL's command line, RC2-CBC under the MD5 of the
    // default phrase, zero IV) from FF FE FF 06 and "secret" in UTF-16LE: a
    // change of cipher parameters or layout would make stored files unreadable.
    const QString stored = QStringLiteral("683a9efc562a8ccd8ed19281cd25f5f710c2819121adc11f");
    CCrypto crypto;
    ASSERT_TRUE(crypto.DeriveKey(QStringLiteral("Kw7TqBmx")));
    QString text;
    ASSERT_TRUE(crypto.Decrypt(HexToBytes(stored), text));
    EXPECT_EQ(text, QStringLiteral("secret"));
    QByteArray bytes;
    // The same object encrypts after it has decrypted: no chaining state may carry over from one
    // call to the next.
    ASSERT_TRUE(crypto.Encrypt(QStringLiteral("secret"), bytes));
    EXPECT_EQ(BytesToHex(bytes), stored);
}
