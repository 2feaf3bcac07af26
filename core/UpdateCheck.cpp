/*
 * Builds the address an update notice is asked from and judges the answer. ParseUpdateAnswer
 * checks the address and compares the two versions as the numbers VersionNumber makes of them;
 * each failed test means no offer. UpdateServer, SetUpdateServer and UpdateDescriptionUrl share
 * one server text without a lock, so it must not be changed while another thread reads it.
 */
#include "core/UpdateCheck.h"

#include <QUrl>

#include "core/CallEventCommand.h"
#include "settings/SettingsStore.h"

#ifndef ZT_UPDATE_SERVER
#define ZT_UPDATE_SERVER "https://update.zunta-teb.example"
#endif
#ifndef ZT_MAKER_DOMAIN
#define ZT_MAKER_DOMAIN "zunta-teb.example"
#endif

namespace {

QString &server()
{
    static QString s = QStringLiteral(ZT_UPDATE_SERVER);
    return s;
}

} // namespace

std::optional<quint32> VersionNumber(const QString &version)
{
    QStringList parts = version.split(u'.');
    if (parts.size() > 4)
        return std::nullopt;
    while (parts.size() < 4)
        parts.append(QStringLiteral("0"));
    quint32 number = 0;
    for (const QString &p : parts) {
        // At most three digits keep the value below 1000, so the sum cannot overflow before the
        // test against 255.
        if (p.isEmpty() || p.size() > 3)
            return std::nullopt;
        unsigned value = 0;
        for (const QChar c : p) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + (c.unicode() - u'0');
        }
        if (value > 255)
            return std::nullopt;
        // One byte for each part, the first one highest: "3.22" becomes 0x03160000. Compared as
        // numbers, 3.9 is older than 3.22, which a text comparison would get wrong.
        number = (number << 8) | value;
    }
    return number;
}

std::optional<UpdateOffer> ParseUpdateAnswer(quint32 status, const QByteArray &body, const QString &running,
                                             const QString &makerDomain)
{
    if (status != 200 || !body.startsWith("http"))
        return std::nullopt;
    const qsizetype lf1 = body.indexOf('\n');
    if (lf1 <= 0)
        return std::nullopt;
    const qsizetype lf2 = body.indexOf('\n', lf1 + 1);
    if (lf2 < 0)
        return std::nullopt;
    UpdateOffer offer;
    offer.url = QString::fromUtf8(body.left(lf1)).trimmed();
    const QUrl url(offer.url, QUrl::StrictMode);
    QString domain = makerDomain;
    while (domain.startsWith(u'.'))
        domain.remove(0, 1);
    // The dot before the domain makes the match begin at a whole label: for example.org,
    // get.example.org passes and myexample.org does not. QUrl gives the host in lower case, so the
    // domain is lowered too.
    if (!url.isValid() || url.scheme() != u"https" || domain.isEmpty()
        || !url.host().endsWith(u'.' + domain.toLower()))
        return std::nullopt;
    const std::optional<quint32> offered = VersionNumber(QString::fromUtf8(body.mid(lf1 + 1, lf2 - lf1 - 1)).trimmed());
    const std::optional<quint32> own = VersionNumber(running);
    if (!offered || !own || *offered <= *own)
        return std::nullopt;
    offer.notes = QString::fromUtf8(body.mid(lf2 + 1)).trimmed();
    return offer;
}

QString UpdateServer()
{
    return server();
}

void SetUpdateServer(const QString &s)
{
    server() = s;
}

QString MakerDomain()
{
    return QStringLiteral(ZT_MAKER_DOMAIN);
}

QString UpdateDescriptionUrl()
{
    QString base = server();
    while (base.endsWith(u'/'))
        base.chop(1);
    // Both values go in with one arg call. With two calls, an escape such as "%20" in the first
    // value would be taken for a place marker.
    return base + QStringLiteral("/softphone-update.txt?version=%1&client=%2")
                      .arg(PercentEncode(QString::fromUtf16(SettingsStore::kVersion).toUtf8()),
                           PercentEncode(QString::fromUtf16(SettingsStore::kProductName).toUtf8()));
}
