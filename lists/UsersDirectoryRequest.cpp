// The users directory's request URL and periods (apart from the answer's
// parsers, which build without the account templates).
#include "lists/UsersDirectory.h"

#include <climits>

namespace {
constexpr qint64 kLongestTimerMs = INT_MAX;
} // namespace

QString DirectoryRequestUrl(const QString &setting, const TemplateAccount &account, const QString &legacyServer,
                            int sequence)
{
    // "%s" placeholders: filled from the setting itself, so a value holding
    // "%s" is never filled in again.
    const QString values[] = {account.active ? account.username : QString(),
                              account.active ? account.password : QString(), legacyServer};
    QString url;
    int used = 0;
    for (qsizetype i = 0; i < setting.size(); ++i) {
        if (setting[i] == u'%' && i + 1 < setting.size() && setting[i + 1] == u's') {
            if (used < 3)
                url += values[used];
            ++used;
            ++i;
        } else {
            url += setting[i];
        }
    }
    url = ExpandDirectoryUrl(url, account);
    url += url.contains(u'?') ? u'&' : u'?';
    return url + QStringLiteral("sequence=%1").arg(sequence);
}

qint64 DirectoryNextRequestMs(int failures, int refreshSecs)
{
    if (failures > 0) {
        // 10 s, 80 s, 270 s, ...: from 600 failures on the cube alone passes the longest timer.
        const qint64 n = qMin(failures, 600);
        return qMin(n * n * n * 10000, kLongestTimerMs);
    }
    if (refreshSecs > 0)
        return qMin(qint64(refreshSecs) * 1000, kLongestTimerMs);
    return 0;
}
