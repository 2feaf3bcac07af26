#include "core/Browser.h"

#include "core/Log.h"
#include "platform/HiddenProcess.h"

#ifndef ZT_HELP_SITE
#define ZT_HELP_SITE "https://zunta-teb.example"
#endif

namespace {

// The scheme as a URL spells it: a letter, then letters, digits, "+", "-"
// or ".", up to the first ":". Empty when the text has none.
QString schemeOf(const QString &url)
{
    const QString text = url.trimmed();
    const qsizetype colon = text.indexOf(u':');
    if (colon <= 0)
        return QString();
    for (qsizetype i = 0; i < colon; ++i) {
        const char16_t c = text.at(i).unicode();
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        const bool other = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
        if (!letter && (i == 0 || !other))
            return QString();
    }
    return text.left(colon).toLower();
}

} // namespace

bool IsBrowserUrl(const QString &url)
{
    const QString scheme = schemeOf(url);
    return scheme == u"http" || scheme == u"https" || scheme == u"mailto";
}

bool OpenInBrowser(const QString &url)
{
    if (!IsBrowserUrl(url)) {
        const QString scheme = schemeOf(url);
        LogLine(QStringLiteral("global"), 2,
                QStringLiteral("OpenInBrowser: refused a link with the scheme \"%1\"")
                    .arg(scheme.isEmpty() ? QStringLiteral("(none)") : scheme.left(32)));
        return false;
    }
    // No wait: the opener runs on, and a helper thread reaps it when it ends.
    return OpenWithDesktopOpener(url.trimmed(), 0).started;
}

QString HelpSite()
{
    return QStringLiteral(ZT_HELP_SITE);
}

QString HelpTopicUrl(const QString &anchor)
{
    return HelpSite() + QStringLiteral("/help#") + anchor;
}

bool OpenHelpTopic(const QString &anchor)
{
    return OpenInBrowser(HelpTopicUrl(anchor));
}
