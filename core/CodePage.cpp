/*
 * Converts between UTF-16 and 8-bit code pages, and maps a locale identifier to its ANSI code
 * page. Both directions turn the number into an iconv charset name, but UTF-8 is left to Qt and
 * the system encoding is read by a check of its own. The other code pages go through iconv in
 * fixed-size chunks, where a loop collects the output and steps over input that cannot be
 * converted, so bad text never makes a conversion fail as a whole.
 */
#include "core/CodePage.h"

#include <cerrno>

#include <iconv.h>

#include <QStringDecoder>

#include "settings/TextCodec.h"

namespace {

// Owns one iconv descriptor for the length of a conversion. It cannot be copied, since two owners
// would close the same descriptor twice.
class Iconv final
{
public:
    Iconv(const char *to, const char *from) : m_cd(iconv_open(to, from)) {}
    ~Iconv()
    {
        if (valid())
            iconv_close(m_cd);
    }
    Iconv(const Iconv &) = delete;
    Iconv &operator=(const Iconv &) = delete;

    // iconv_open reports failure as -1, not as null.
    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t handle() const { return m_cd; }

private:
    iconv_t m_cd;
};

bool isUtf8(const QByteArray &charset)
{
    return charset == "UTF-8";
}

} // namespace

QByteArray CodePageCharset(int codePage)
{
    switch (codePage) {
    case CP_UTF8_CODEPAGE:
        return QByteArrayLiteral("UTF-8");
    case CP_SYSTEM_ANSI:
    // This name serves writing; MultiByteToWide handles the system encoding before it asks for a
    // charset.
    case 0:
        return QByteArrayLiteral("UTF-8");
    case 1200:
        return QByteArrayLiteral("UTF-16LE");
    case 1201:
        return QByteArrayLiteral("UTF-16BE");
    case 20127:
        return QByteArrayLiteral("ASCII");
    case 20866:
        return QByteArrayLiteral("KOI8-R");
    case 21866:
        return QByteArrayLiteral("KOI8-U");
    default:
        // 28595, for example, gives "ISO-8859-5".
        if (codePage >= 28591 && codePage <= 28606)
            return "ISO-8859-" + QByteArray::number(codePage - 28590);
        // The number is not checked here: a name iconv does not know shows up as an invalid Iconv
        // in the callers.
        return "CP" + QByteArray::number(codePage);
    }
}

QString MultiByteToWide(QByteArrayView text, int codePage)
{
    if (text.isEmpty())
        return QString();
    if (codePage == CP_SYSTEM_ANSI || codePage == 0) {
        // As WideFromAnsi reads it, but zero bytes do not end the text.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The explicit QString matters: decode() returns a lazy result, and the conversion that
        // sets hasError() runs when it is turned into a string. Being stateless, the decoder
        // counts a sequence cut off at the end as an error.
        QString decoded = utf8.decode(text);
        return utf8.hasError() ? WideFromWindows1252(text) : decoded;
    }
    const QByteArray charset = CodePageCharset(codePage);
    if (isUtf8(charset))
        return QString::fromUtf8(text);

    // Naming the byte order keeps iconv from putting a byte order mark in front of the text.
    Iconv cd("UTF-16LE", charset.constData());
    if (!cd.valid())
        return QString::fromLatin1(text); // an unknown code page: keep the bytes readable

    QString out;
    out.reserve(text.size());
    char *in = const_cast<char *>(text.data());
    size_t inLeft = size_t(text.size());
    char16_t chunk[512];
    while (inLeft > 0) {
        char *outPtr = reinterpret_cast<char *>(chunk);
        size_t outLeft = sizeof chunk;
        const size_t r = iconv(cd.handle(), &in, &inLeft, &outPtr, &outLeft);
        // iconv has moved `in` and `inLeft` past what it converted, even when it stopped early, so
        // this output is kept before the error is looked at. outLeft counts bytes: 1020 left of
        // 1024 means two UTF-16 units.
        out.append(reinterpret_cast<const QChar *>(chunk), qsizetype((sizeof chunk - outLeft) / 2));
        if (r != size_t(-1))
            continue;
        // The chunk is full; the next pass goes on with an empty one.
        if (errno == E2BIG)
            continue;
        // A byte the code page does not define, or a sequence cut off at the end.
        out.append(QChar(QChar::ReplacementCharacter));
        // EINVAL means the input ends inside a sequence, so one U+FFFD stands for the whole
        // remainder. Otherwise one byte is skipped and conversion resumes at the next, which
        // guarantees that the loop ends.
        if (errno == EINVAL)
            break;
        ++in;
        --inLeft;
    }
    return out;
}

QByteArray WideToMultiByte(QStringView text, int codePage, char replacement)
{
    if (text.isEmpty())
        return QByteArray();
    const QByteArray charset = CodePageCharset(codePage);
    if (isUtf8(charset))
        return text.toUtf8();

    Iconv cd(charset.constData(), "UTF-16LE");
    // For an unknown code page the text is written as Latin-1, and `replacement` is not used.
    if (!cd.valid())
        return text.toLatin1();

    QByteArray out;
    out.reserve(text.size());
    char *in = reinterpret_cast<char *>(const_cast<QChar *>(text.data()));
    size_t inLeft = size_t(text.size()) * 2;
    char chunk[1024];
    while (inLeft > 0) {
        char *outPtr = chunk;
        size_t outLeft = sizeof chunk;
        const size_t r = iconv(cd.handle(), &in, &inLeft, &outPtr, &outLeft);
        out.append(chunk, qsizetype(sizeof chunk - outLeft));
        if (r != size_t(-1) || errno == E2BIG)
            continue;
        // A character the code page lacks (or a lone surrogate): one
        // replacement byte for the whole character.
        out.append(replacement);
        // Sizes are in bytes. A surrogate pair is skipped as four, so an emoji written to code
        // page 1251 gives one "#" and not two.
        size_t skip = 2;
        const auto *unit = reinterpret_cast<const char16_t *>(in);
        if (inLeft >= 4 && QChar::isHighSurrogate(unit[0]) && QChar::isLowSurrogate(unit[1]))
            skip = 4;
        if (skip > inLeft)
            skip = inLeft;
        in += skip;
        inLeft -= skip;
    }
    return out;
}

int AnsiCodePageOfLocale(unsigned lcid)
{
    // The low ten bits are the language and the six above them the regional variant. 0x0404 splits
    // into language 0x04 and variant 1 and gives 950; 0x0804 has variant 2 and gives 936.
    const unsigned primary = lcid & 0x3ff;
    const unsigned sub = (lcid >> 10) & 0x3f;
    switch (primary) {
    case 0x04: // Chinese: Taiwan, Hong Kong and Macao write traditional characters
        return (sub == 1 || sub == 3 || sub == 5) ? 950 : 936;
    case 0x11:
        return 932;
    case 0x12:
        return 949;
    case 0x1e:
        return 874;
    case 0x2a:
        return 1258;
    case 0x08:
        return 1253;
    case 0x0d:
    case 0x3d:
        return 1255;
    case 0x01:
    case 0x20:
    case 0x29:
    case 0x8c:
    case 0x92:
        return 1256;
    case 0x25:
    case 0x26:
    case 0x27:
        return 1257;
    case 0x1f:
        return 1254;
    case 0x2c: // Azerbaijani, 0x43 Uzbek: Latin (sub 1) or Cyrillic (sub 2)
        return sub == 2 ? 1251 : 1254;
    case 0x43:
        return sub == 2 ? 1251 : 1254;
    case 0x02:
    case 0x19:
    case 0x22:
    case 0x23:
    case 0x28:
    case 0x2f:
    case 0x3f:
    case 0x40:
    case 0x44:
    case 0x50:
    case 0x6d:
    case 0x85:
        return 1251;
    case 0x1a: // Croatian (Latin) and Serbian/Bosnian Cyrillic share the number
        // 0x041a has variant 1 and gives 1250, 0x0c1a has variant 3 and gives 1251.
        return (sub == 3 || sub == 7 || sub == 8) ? 1251 : 1250;
    case 0x05:
    case 0x0e:
    case 0x15:
    case 0x18:
    case 0x1b:
    case 0x1c:
    case 0x24:
        return 1250;
    // Languages written only in Unicode have no ANSI code page.
    case 0x2b: // Armenian
    case 0x37: // Georgian
    case 0x39: // Hindi
    case 0x45: // Bengali
    case 0x46: // Punjabi
    case 0x47: // Gujarati
    case 0x49: // Tamil
    case 0x4a: // Telugu
    case 0x4b: // Kannada
    case 0x4e: // Marathi
    case 0x4f: // Sanskrit
        // The same value as CP_SYSTEM_ANSI, so the conversions above would take it as the system
        // encoding; a caller that needs the difference must test for it first.
        return -1;
    default:
        return 1252;
    }
}
