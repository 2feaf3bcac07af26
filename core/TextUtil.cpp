/*
 * Turns durations, times, %NAME% patterns and bytes into the texts the program shows or compares.
 * The functions stand on their own, except that Md5HexUtf8 hands its UTF-8 bytes to Md5Hex.
 */
#include "core/TextUtil.h"

#include <QCryptographicHash>

QString FormatDuration(int seconds, bool always)
{
    if (seconds == 0 && !always)
        return QString();
    // Comes after the test for zero, so a negative duration gives "0:00" even when always is not
    // set.
    if (seconds < 0)
        seconds = 0;
    const int h = seconds / 3600;
    // 3725 seconds give 1, 2 and 5, shown as "1:02:05".
    const int m = seconds / 60 % 60;
    const int s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

QString FormatCallTime(std::time_t when)
{
    std::tm then{};
    std::tm today{};
    const std::time_t now = std::time(nullptr);
    // The _r form fills the caller's own structure; localtime would use one shared by all threads.
    localtime_r(&when, &then);
    localtime_r(&now, &today);
    const bool sameDay =
        then.tm_year == today.tm_year && then.tm_mon == today.tm_mon && then.tm_mday == today.tm_mday;
    char buffer[256];
    const size_t n = std::strftime(buffer, sizeof buffer, sameDay ? "%X" : "%c", &then);
    return QString::fromLocal8Bit(buffer, qsizetype(n));
}

void ExpandEnvironment(QString &text)
{
    if (text.isEmpty())
        return;
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(u'%', i);
        if (open < 0) {
            out += QStringView(text).mid(i);
            break;
        }
        out += QStringView(text).mid(i, open - i);
        const qsizetype close = text.indexOf(u'%', open + 1);
        if (close < 0) {
            out += QStringView(text).mid(open);
            break;
        }
        const QString name = text.mid(open + 1, close - open - 1);
        const QByteArray key = name.toLocal8Bit();
        // "%%" has an empty name and stays as it is. A variable that is set but empty counts as
        // set and leaves nothing.
        if (!name.isEmpty() && !key.contains('=') && qEnvironmentVariableIsSet(key.constData())) {
            out += qEnvironmentVariable(key.constData());
            i = close + 1;
        } else {
            // Not a set variable: keep the text, and let the closing sign
            // open the next name.
            out += QStringView(text).mid(open, close - open);
            // In "%a%HOME%" with no variable a, "%a" is copied and the second sign then opens
            // HOME. Inserted values are not searched again.
            i = close;
        }
    }
    text = out;
}

QString Md5Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString Md5HexUtf8(const QString &text)
{
    return Md5Hex(text.toUtf8());
}
