/*
 * Checks that a log line goes to the sink installed at the time of the call and that lines logged
 * without one are dropped, not kept for later. The sink is a plain function pointer without state
 * of its own, so recordingSink appends to the static list behind seen().
 */
#include "core/Log.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>

namespace {

struct Seen
{
    QString sender;
    int level;
    QString text;
};

QList<Seen> &seen()
{
    static QList<Seen> lines;
    return lines;
}

void recordingSink(const QString &sender, int level, const QString &text)
{
    seen().append({sender, level, text});
}

} // namespace

TEST(Log, LinesReachTheInstalledSinkOnlyWhileItIsInstalled)
{
    seen().clear();
    LogLine(QStringLiteral("global"), 3, QStringLiteral("before any sink"));
    EXPECT_EQ(SetLogSink(&recordingSink), nullptr);
    LogLine(QStringLiteral("mainDlg"), 3, QStringLiteral("Account added"));
    EXPECT_EQ(SetLogSink(nullptr), &recordingSink);
    LogLine(QStringLiteral("Hid"), 1, QStringLiteral("after removal"));

    ASSERT_EQ(seen().size(), 1);
    EXPECT_EQ(seen()[0].sender, QStringLiteral("mainDlg"));
    EXPECT_EQ(seen()[0].level, 3);
    EXPECT_EQ(seen()[0].text, QStringLiteral("Account added"));
}
