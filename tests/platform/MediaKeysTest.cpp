// The MPRIS2 media-key service on a private session bus of the test's own.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QProcess>

#include "platform/KeepAwake.h"
#include "platform/MediaKeys.h"
#include "support/TestSupport.h"

using namespace zt::test;

namespace {

// A dbus-daemon for this test alone, stopped at the end.
struct PrivateSessionBus
{
    QProcess daemon;
    QString address;

    PrivateSessionBus()
    {
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted(5000))
            return;
        waitFor([&] { return daemon.canReadLine(); }, 5000);
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }
    ~PrivateSessionBus()
    {
        daemon.kill();
        daemon.waitForFinished(2000);
    }
};

} // namespace

TEST(MediaKeysTest, PlayerRequestsArriveAsTheMediaKeyCommands)
{
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    QList<int> commands;
    MediaKeys keys([&](int command) { commands.append(command); });
    ASSERT_TRUE(keys.Register(QStringLiteral("zunta_teb_test")));
    EXPECT_EQ(keys.serviceName(), QStringLiteral("org.mpris.MediaPlayer2.zunta_teb_test"));

    // Another client of the bus presses the keys.
    QDBusConnection other = QDBusConnection::connectToBus(bus.address, QStringLiteral("media-key-client"));
    ASSERT_TRUE(other.isConnected());
    for (const char *method : {"PlayPause", "Play", "Pause", "Stop", "Next"}) {
        QDBusMessage call = QDBusMessage::createMethodCall(keys.serviceName(), QStringLiteral("/org/mpris/MediaPlayer2"),
                                                           QStringLiteral("org.mpris.MediaPlayer2.Player"),
                                                           QString::fromLatin1(method));
        other.asyncCall(call);
    }
    ASSERT_TRUE(waitFor([&] { return commands.size() >= 4; }, 5000));
    waitFor([] { return false; }, 100);
    EXPECT_EQ(commands, (QList<int>{MediaKeys::kPlayPause, MediaKeys::kPlay, MediaKeys::kPause, MediaKeys::kStop}));
    keys.Unregister();
    EXPECT_FALSE(keys.registered());
    QDBusConnection::disconnectFromBus(QStringLiteral("media-key-client"));
}

TEST(MediaKeysTest, KeepAwakeWithoutAnInhibitServiceHoldsNothingAndDoesNotBlock)
{
    PrivateSessionBus bus; // no portal on it
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zt-test-system-bus");
    KeepAwake::Set(true);
    EXPECT_FALSE(KeepAwake::Held());
    KeepAwake::Set(false);
    EXPECT_FALSE(KeepAwake::Held());
}
