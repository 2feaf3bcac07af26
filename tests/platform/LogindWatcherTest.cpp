// The login manager's watcher against a logind-shaped stand-in on a private
// system bus of the test's own.
#include <gtest/gtest.h>

#include "platform/LogindWatcher.h"
#include "support/SessionBus.h"
#include "support/TestSupport.h"

using namespace zt::test;

TEST(LogindWatcherTest, SleepAndWakeTheSessionActiveAgainAndTheDelayLock)
{
    PrivateSystemBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    LogindStandIn logind;
    ASSERT_TRUE(logind.run(bus.address)) << logind.output().toStdString();

    LogindWatcher watcher;
    int sleeping = 0, resumed = 0, activated = 0;
    QStringList missing;
    QObject::connect(&watcher, &LogindWatcher::sleeping, &watcher, [&] { ++sleeping; });
    QObject::connect(&watcher, &LogindWatcher::resumed, &watcher, [&] { ++resumed; });
    QObject::connect(&watcher, &LogindWatcher::sessionActivated, &watcher, [&] { ++activated; });
    QObject::connect(&watcher, &LogindWatcher::unavailable, &watcher, [&](const QString &r) { missing << r; });
    // Asked for before the start: taken once started.
    watcher.setSleepDelay(true);
    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(waitFor([&] { return watcher.sleepDelayHeld(); }, 5000));
    EXPECT_TRUE(logind.output().contains(QStringLiteral("inhibit 1 sleep ZUNTA Teb delay"))) << logind.output().toStdString();
    ASSERT_TRUE(waitFor([&] { return !watcher.sessionPath().isEmpty(); }, 5000));
    // A session already active at the start was not activated.
    ASSERT_TRUE(waitFor([&] { return watcher.sessionActive(); }, 5000));
    EXPECT_EQ(activated, 0);

    // Locking and unlocking is no activation; switching away and back is one.
    for (const char *line : {"locked 1", "locked 0", "active 0", "active 1"})
        logind.send(QString::fromLatin1(line));
    // Waiting for "at least one" lets a count that is too high reach the comparison below instead
    // of running into the timeout.
    ASSERT_TRUE(waitFor([&] { return activated >= 1; }, 5000));
    EXPECT_EQ(activated, 1);

    logind.send(QStringLiteral("sleep"));
    ASSERT_TRUE(waitFor([&] { return sleeping == 1; }, 5000));
    EXPECT_EQ(resumed, 0);
    watcher.setSleepDelay(false);
    EXPECT_FALSE(watcher.sleepDelayHeld());
    EXPECT_TRUE(waitFor([&] { return logind.output().contains(QStringLiteral("released 1")); }, 5000))
        << logind.output().toStdString();

    logind.send(QStringLiteral("wake"));
    ASSERT_TRUE(waitFor([&] { return resumed == 1; }, 5000));
    watcher.setSleepDelay(true);
    watcher.setSleepDelay(true); // one lock, however often asked
    ASSERT_TRUE(waitFor([&] { return watcher.sleepDelayHeld(); }, 5000));
    EXPECT_TRUE(logind.output().contains(QStringLiteral("inhibit 2 sleep"))) << logind.output().toStdString();
    EXPECT_FALSE(logind.output().contains(QStringLiteral("inhibit 3")));
    EXPECT_TRUE(missing.isEmpty()) << missing.join(u'\n').toStdString();
}

TEST(LogindWatcherTest, ABusWithoutTheLoginManagerIsTold)
{
    PrivateSystemBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    LogindWatcher watcher;
    QStringList missing;
    QObject::connect(&watcher, &LogindWatcher::unavailable, &watcher, [&](const QString &r) { missing << r; });
    watcher.setSleepDelay(true);
    // The bus itself is there, so the start succeeds; only the signal tells that nobody answers
    // for the login manager.
    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(waitFor([&] { return !missing.isEmpty(); }, 5000));
    // The condition never holds: this gives a second notice 200 ms to arrive before the count is
    // checked.
    waitFor([] { return false; }, 200);
    EXPECT_EQ(missing.size(), 1) << missing.join(u'\n').toStdString();
    EXPECT_TRUE(missing.first().startsWith(QStringLiteral("no login manager"))) << missing.first().toStdString();
    EXPECT_FALSE(watcher.sleepDelayHeld());
}

TEST(LogindWatcherTest, NoSystemBusIsNoStart)
{
    TempHome home;
    // Nothing creates this socket in the temporary home, so connecting fails and start() itself
    // returns false, with the reason read from missingReason().
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", QStringLiteral("unix:path=%1").arg(home.file(QStringLiteral("no-bus"))).toUtf8());
    LogindWatcher watcher;
    EXPECT_FALSE(watcher.start());
    EXPECT_TRUE(watcher.missingReason().startsWith(QStringLiteral("no system bus")));
    watcher.setSleepDelay(true);
    EXPECT_FALSE(watcher.sleepDelayHeld());
}
