/*
 * Converts bytes to hex text and back, and decodes 8-bit text of unknown encoding. The decoders
 * test the whole input as UTF-8 first and fall back to Windows-1252. That order matters: the
 * fallback accepts every byte, so trying it first would garble UTF-8.
 */
#include "TextCodec.h"

#include <QStringDecoder>

#include <cstring>

namespace {
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Bytes 0x80 to 0x9F of Windows-1252; the unassigned ones keep their value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool isValidUtf8(QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of waiting for more
    // input. The decoder runs only when its result becomes a QString, so text is needed before
    // hasError means anything.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}
} // namespace

QString BytesToHex(QByteArrayView bytes)
{
    static constexpr char16_t digits[] = u"0123456789abcdef";
    QString out(bytes.size() * 2, Qt::Uninitialized);
    char16_t *p = reinterpret_cast<char16_t *>(out.data());
    for (const char b : bytes) {
        // Where char is signed, 0xE9 would be negative and index outside digits.
        const auto v = static_cast<unsigned char>(b);
        *p++ = digits[v >> 4];
        *p++ = digits[v & 0x0F];
    }
    return out;
}

QByteArray HexToBytes(QStringView hex)
{
    QByteArray out;
    out.reserve((hex.size() + 1) / 2);
    for (qsizetype i = 0; i < hex.size(); i += 2) {
        const int hi = hexDigit(hex[i]);
        // Each step yields one byte even for bad input, so later pairs stay aligned: "G21f" gives
        // 0x00, 0x1F, and "4G" gives 0x04.
        int value = 0;
        if (hi >= 0) {
            value = hi;
            if (i + 1 < hex.size()) {
                const int lo = hexDigit(hex[i + 1]);
                if (lo >= 0)
                    value = hi * 16 + lo;
            }
        }
        out.append(static_cast<char>(value));
    }
    return out;
}

bool IsHexText(QStringView text)
{
    // An empty text passes, as no character fails the test.
    for (const QChar c : text) {
        if (hexDigit(c) < 0)
            return false;
    }
    return true;
}

QString WideFromWindows1252(QByteArrayView bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t *p = reinterpret_cast<char16_t *>(out.data());
    for (const char b : bytes) {
        // Only 0x80 to 0x9F differ from Unicode: 0x80 becomes U+20AC, while 0xE9 stays U+00E9.
        const auto v = static_cast<unsigned char>(b);
        *p++ = (v >= 0x80 && v < 0xA0) ? kCp1252High[v - 0x80] : char16_t(v);
    }
    return out;
}

QString WideFromAnsi(QByteArrayView bytes)
{
    // Cut before the UTF-8 test, so that bytes behind the terminator cannot switch the text to
    // Windows-1252.
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes = bytes.first(zero);
    if (isValidUtf8(bytes))
        return QString::fromUtf8(bytes);
    return WideFromWindows1252(bytes);
}

QString WideFromAnsi(const char *text)
{
    if (!text)
        return {};
    return WideFromAnsi(QByteArrayView(text, qsizetype(std::strlen(text))));
}

QString DecodeEightBitFile(QByteArrayView bytes)
{
    // Dropped before either decoding, since the fallback would turn the mark into three visible
    // characters.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    if (isValidUtf8(bytes))
        return QString::fromUtf8(bytes);
    return WideFromWindows1252(bytes);
}
