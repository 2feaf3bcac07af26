// The MPRIS2 media-key service on a private session bus of the test's own.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QProcess>

#include "platform/KeepAwake.h"
#include "platform/MediaKeys.h"
#include "support/SessionBus.h"
#include "support/TestSupport.h"

using namespace zt::test;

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
    // One key after the other, each answered before the next: calls sent at
    // once may be taken in another order.
    const auto press = [&](const char *method) {
        QDBusMessage call = QDBusMessage::createMethodCall(keys.serviceName(), QStringLiteral("/org/mpris/MediaPlayer2"),
                                                           QStringLiteral("org.mpris.MediaPlayer2.Player"),
                                                           QString::fromLatin1(method));
        QDBusPendingCall pending = other.asyncCall(call);
        return waitFor([&] { return pending.isFinished(); }, 5000) && !pending.isError();
    };
    for (const char *method : {"PlayPause", "Play", "Pause", "Stop", "Next"})
        EXPECT_TRUE(press(method)) << method;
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
