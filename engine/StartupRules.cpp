/*
 * Works out from settings text and a few numbers what an engine start should use: server lists,
 * conference format, update check, User-Agent and the order of transports. The functions return
 * plain values and change no shared state, so they can be called in any order. Server entries are
 * split first and then sorted by a test the caller passes in.
 */
#include "engine/StartupRules.h"

#include <arpa/inet.h>

#include <QRegularExpression>

// Blank entries do not count towards the limit: "a; ,b" with maxCount 2 gives "a" and "b". Entries
// past the limit are dropped silently, so CheckServerList reports them neither as usable nor as
// refused.
QStringList SplitServerList(const QString &text, int maxCount)
{
    QStringList result;
    static const QRegularExpression separators(QStringLiteral("[;,]"));
    const QStringList parts = text.split(separators, Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (result.size() >= maxCount)
            break;
        const QString token = part.trimmed();
        if (!token.isEmpty())
            result << token;
    }
    return result;
}

bool IsNameServerAddress(const QString &entry)
{
    // Characters outside Latin-1 are lost in the conversion; comparing the text converted back
    // refuses such entries instead of testing an altered one.
    const QByteArray text = entry.toLatin1();
    if (text.isEmpty() || QString::fromLatin1(text) != entry)
        return false;
    // Sized for IPv6, the larger of the two forms. The parsed bytes are not used, only whether
    // parsing succeeded.
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, text.constData(), address) == 1 || inet_pton(AF_INET6, text.constData(), address) == 1;
}

bool IsStunServerEntry(const QString &entry)
{
    QString host = entry;
    QString port;
    // "[::1]:3478" has its closing bracket at index 4, so the host becomes "::1" and the port
    // "3478". The colon test further down refuses an IPv4 address in brackets.
    if (host.startsWith(u'[')) {
        const qsizetype close = host.indexOf(u']');
        if (close < 0)
            return false;
        const QString rest = host.mid(close + 1);
        host = host.mid(1, close - 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':'))
                return false;
            port = rest.mid(1);
            if (port.isEmpty())
                return false;
        }
        if (!IsNameServerAddress(host) || !host.contains(u':'))
            return false;
    } else if (host.count(u':') > 1) {
        // More than one colon without brackets can only be a bare IPv6 address. "::1:3478" is
        // therefore taken whole as an address, with no port.
        return IsNameServerAddress(host);
    } else if (const qsizetype colon = host.indexOf(u':'); colon >= 0) {
        port = host.mid(colon + 1);
        host = host.left(colon);
        if (port.isEmpty())
            return false;
    }
    if (!port.isEmpty()) {
        // Five digits at most keep toInt from overflowing; 99999 passes the pattern and is refused
        // by the range test.
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
        if (!digits.match(port).hasMatch())
            return false;
        const int value = port.toInt();
        if (value < 1 || value > 65535)
            return false;
    }
    // An IPv6 host has to be accepted here, because its colons would fail the name pattern below.
    if (IsNameServerAddress(host))
        return true;
    // A host name: dot-separated labels of letters, digits and inner hyphens.
    static const QRegularExpression name(
        QStringLiteral("^(?=.{1,253}$)([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\\.?$"));
    // The lookahead limits the whole name to 253 characters; a label can have 1 + 61 + 1 = 63. One
    // trailing dot is allowed.
    return name.match(host).hasMatch();
}

ServerListCheck CheckServerList(const QString &text, int maxCount, bool (*test)(const QString &))
{
    ServerListCheck check;
    for (const QString &entry : SplitServerList(text, maxCount))
        (test(entry) ? check.usable : check.refused) << entry;
    return check;
}

// The default codec list gives 24000 Hz, from opus, and one channel, because the channel count
// written for opus is ignored. opusStereo makes it two channels even when ec is set.
MediaFormat MediaFormatForCodecs(const QString &audioCodecs, bool ec, bool opusStereo)
{
    MediaFormat format;
    unsigned channels = 1;
    const QStringList tokens = audioCodecs.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &token : tokens) {
        const QStringList parts = token.split(QLatin1Char('/'));
        const QString &name = parts.at(0);
        const bool hasRate = parts.size() > 1;
        // Opus counts as 24000 whatever rate is written. A missing or unreadable rate counts as 0
        // and leaves the clock rate as it was.
        const unsigned rate = name == u"opus" ? 24000u : (hasRate ? parts.at(1).toUInt() : 0u);
        // The library's bridge cannot run above the highest rate its codecs use (a
        // higher one fails its creation and crashes the clean-up).
        format.clockRate = std::max(format.clockRate, std::min(rate, kHighestClockRate));
        if (!ec && name != u"opus" && hasRate) {
            const unsigned candidate = parts.size() > 2 && parts.at(2) == u"2" ? 2u : 1u;
            channels = std::max(channels, candidate);
        }
    }
    format.channels = opusStereo ? 2u : channels;
    return format;
}

bool UpdateCheckDue(const QString &updatesInterval, qint64 lastCheckSecs, qint64 nowSecs)
{
    if (updatesInterval == u"never")
        return false;
    if (updatesInterval == u"always")
        return true;
    // An empty or unknown interval means weekly. The comparison below is strict: exactly 7 days
    // after the last check is not yet due, one second later is.
    qint64 days = 7;
    if (updatesInterval == u"daily")
        days = 1;
    else if (updatesInterval == u"monthly")
        days = 30;
    else if (updatesInterval == u"quarterly")
        days = 90;
    return nowSecs > lastCheckSecs + days * 86400;
}

QString UserAgentText(const QString &userAgentSetting)
{
    if (!userAgentSetting.isEmpty())
        return userAgentSetting;
    return QStringLiteral("%1/%2").arg(QStringLiteral("ZUNTA Teb"), QStringLiteral("3.22.3"));
}

// With sourcePort 0 in local mode the order is extra UDP 5060, UDP on any port, TCP 5060, TLS
// 5061. With sourcePort 5060 the extra UDP step is left out, since the main one already asks for
// that port. The extra step has no retry, because on another port it would not serve its purpose.
QList<TransportStep> TransportPlan(int sourcePort, bool localMode)
{
    QList<TransportStep> plan;
    if (sourcePort != 0) {
        plan.append({TransportKind::Udp, TransportRole::Udp, sourcePort, true});
        if (localMode && sourcePort != 5060)
            plan.append({TransportKind::Udp, TransportRole::ExtraUdp, 5060, false});
    } else {
        if (localMode)
            plan.append({TransportKind::Udp, TransportRole::ExtraUdp, 5060, false});
        plan.append({TransportKind::Udp, TransportRole::Udp, 0, false});
    }
    plan.append({TransportKind::Tcp, TransportRole::Tcp, localMode ? 5060 : 0, localMode});
    plan.append({TransportKind::Tls, TransportRole::Tls, localMode ? 5061 : 0, localMode});
    return plan;
}
