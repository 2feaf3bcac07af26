#include "engine/StartupRules.h"

#include <QRegularExpression>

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

MediaFormat MediaFormatForCodecs(const QString &audioCodecs, bool ec, bool opusStereo)
{
    MediaFormat format;
    unsigned channels = 1;
    const QStringList tokens = audioCodecs.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &token : tokens) {
        const QStringList parts = token.split(QLatin1Char('/'));
        const QString &name = parts.at(0);
        const bool hasRate = parts.size() > 1;
        const unsigned rate = name == u"opus" ? 24000u : (hasRate ? parts.at(1).toUInt() : 0u);
        format.clockRate = std::max(format.clockRate, rate);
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
