/*
 * Cuts SIP addresses into parts and joins them again. SplitSipUri works through the text from left
 * to right and fills a SipUriParts; FormatSipUri writes the parts back in the same order, and
 * ParseCallerUri splits two addresses and merges them. The escape functions work on the whole text
 * instead and look for the scheme themselves, without regard to case. No function keeps state
 * between calls.
 */
#include "core/SipUri.h"

namespace {

const QString kSipScheme = QStringLiteral("sip:");
const QString kSipsScheme = QStringLiteral("sips:");

QString trimNameChars(const QString &text)
{
    // The opening bracket is in the set because the name is cut right before the scheme: "Ann Lee"
    // in quotes, a blank and "<" come in, and Ann Lee is left. Signs inside the name stay.
    auto isTrimmed = [](QChar c) { return c == u' ' || c == u'"' || c == u'<'; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text.at(begin)))
        ++begin;
    while (end > begin && isTrimmed(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

SipUriParts SplitSipUri(const QString &input)
{
    SipUriParts parts;
    QString text = input;
    if (text.endsWith(u'>'))
        text.chop(1);

    // "sips:" is a scheme of its own: taking it for part of the user would give
    // "sip:sips:…" once formatted again.
    qsizetype schemeAt = text.indexOf(kSipScheme);
    qsizetype schemeLength = kSipScheme.size();
    // "sips:" does not contain "sip:", so each scheme needs a search of its own; the one that
    // comes first in the text counts.
    const qsizetype sipsAt = text.indexOf(kSipsScheme);
    if (sipsAt >= 0 && (schemeAt < 0 || sipsAt < schemeAt)) {
        schemeAt = sipsAt;
        schemeLength = kSipsScheme.size();
        parts.secure = true;
    }

    qsizetype start = 0;
    if (schemeAt >= 0) {
        if (schemeAt > 0) {
            parts.name = trimNameChars(text.left(schemeAt));
            if (parts.name.compare(u"unknown", Qt::CaseInsensitive) == 0)
                parts.name.clear();
        }
        start = schemeAt + schemeLength;
    }

    // The search starts behind the scheme, so that an at sign in the display name is not taken for
    // the end of the user. From "sip:100@host:5060;transport=tcp" come the user 100, the domain
    // host:5060 and the parameters ";transport=tcp".
    const qsizetype at = text.indexOf(u'@', start);
    if (at >= 0) {
        parts.user = text.mid(start, at - start);
        start = at + 1;
    }

    qsizetype delimiter = text.indexOf(u';', start);
    if (delimiter < 0)
        delimiter = text.indexOf(u'?', start);
    if (delimiter >= 0) {
        parts.domain = text.mid(start, delimiter - start);
        parts.parameters = text.mid(delimiter);
        return parts;
    }

    parts.domain = text.mid(start);
    // Reached only without parameters; otherwise a following list stays inside the parameters and
    // the trailer is empty.
    const qsizetype comma = parts.domain.indexOf(u',');
    if (comma >= 0) {
        parts.trailer = parts.domain.mid(comma);
        parts.domain.truncate(comma);
    }
    return parts;
}

QString FormatSipUri(const SipUriParts &parts)
{
    QString uri;
    // The at sign depends on the user, so a host alone gives "<sip:host>".
    if (!parts.user.isEmpty())
        uri += parts.user + u'@';
    uri += parts.domain;
    uri += parts.parameters;
    uri = u'<' + (parts.secure ? kSipsScheme : kSipScheme) + uri + u'>';
    if (!parts.name.isEmpty())
        uri = u'"' + parts.name + QStringLiteral("\" ") + uri;
    uri += parts.trailer;
    return uri;
}

QString EscapeSipUser(const QString &user)
{
    bool plain = true;
    for (QChar c : user)
        if (c.unicode() < 0x20 || c.unicode() >= 0x7F)
            plain = false;
    if (plain)
        return user;
    QString out;
    out.reserve(user.size() * 3);
    const QByteArray bytes = user.toUtf8();
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        // The first percent sign of the pattern is plain text and "%1" takes the byte as two
        // digits, so a line feed becomes "%0A".
        if (b < 0x20 || b >= 0x7F)
            out += QStringLiteral("%%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
        else
            out += QLatin1Char(ch);
    }
    return out;
}

QString EscapeSipUserInUri(const QString &text)
{
    const QString lower = text.toLower();
    // Both positions are moved behind the scheme, by 5 or 4 characters, so that the colon and the
    // scheme stay out of the escaped range.
    qsizetype start = lower.indexOf(u"sip:");
    const qsizetype secure = lower.indexOf(u"sips:");
    if (secure >= 0 && (start < 0 || secure < start))
        start = secure + 5;
    else if (start >= 0)
        start += 4;
    if (start < 0)
        return text;
    const qsizetype at = text.indexOf(u'@', start);
    if (at < 0)
        return text;
    return text.left(start) + EscapeSipUser(text.mid(start, at - start)) + text.mid(at);
}

QString HostPart(const QString &text)
{
    const qsizetype colon = text.indexOf(u':');
    return colon < 0 ? text : text.left(colon);
}

SipUriParts ParseCallerUri(const QString &remoteUri, const QString &assertedIdentity)
{
    SipUriParts parts = SplitSipUri(remoteUri);
    if (assertedIdentity.isEmpty())
        return parts;
    const SipUriParts identity = SplitSipUri(assertedIdentity);
    // Each part is replaced only when the identity has it. Parameters, trailer and the secure flag
    // stay those of the remote URI.
    if (!identity.user.isEmpty())
        parts.user = identity.user;
    if (!identity.domain.isEmpty())
        parts.domain = identity.domain;
    if (!identity.name.isEmpty())
        parts.name = identity.name;
    return parts;
}
