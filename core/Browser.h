#pragma once

#include <QString>

// The browser and the help pages (shared module "global").

// True for the URLs OpenInBrowser opens: http, https and mailto.
bool IsBrowserUrl(const QString &url);

// Opens an http, https or mailto URL with the desktop's default handler and
// returns at once; any other text is refused and logged (its scheme only,
// since a URL may carry credentials). True when the opener was started.
bool OpenInBrowser(const QString &url);

// The address of a help topic: the help site's "/help" page at the anchor.
QString HelpTopicUrl(const QString &anchor);
// Opens HelpTopicUrl(anchor) with OpenInBrowser.
bool OpenHelpTopic(const QString &anchor);

// The help web site (scheme and host, no path). A build may set it with the
// compile definition ZT_HELP_SITE.
QString HelpSite();
