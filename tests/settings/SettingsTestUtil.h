#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace zt::test {

// The UTF-16LE file image of `text`, with the byte-order mark.
inline QByteArray utf16File(const QString &text)
{
    QByteArray out("\xFF\xFE", 2);
    for (const QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

// The text of a UTF-16LE file image (without checking the mark).
inline QString utf16Text(const QByteArray &bytes)
{
    QString out;
    for (qsizetype i = 2; i + 1 < bytes.size(); i += 2)
        out.append(QChar(char16_t(uchar(bytes[i]) | (uchar(bytes[i + 1]) << 8))));
    return out;
}

} // namespace zt::test
