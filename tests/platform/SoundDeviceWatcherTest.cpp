// The sound-server watcher against a sound server of the test's own
// (PulseAudio with null sinks only: no real device is touched).
#include <gtest/gtest.h>

#include <QStringList>

#include "platform/SoundDeviceWatcher.h"
#include "support/SoundServer.h"
#include "support/TestSupport.h"

using namespace zt::test;

namespace {

struct Counted
{
    int changes = 0;
    QStringList missing;

    explicit Counted(SoundDeviceWatcher &watcher)
    {
        // The watcher emits on its client thread: counted here, in the event loop.
        QObject::connect(&watcher, &SoundDeviceWatcher::changed, &watcher, [this] { ++changes; });
        QObject::connect(&watcher, &SoundDeviceWatcher::unavailable, &watcher,
                         [this](const QString &reason) { missing << reason; });
    }
};

} // namespace

TEST(SoundDeviceWatcherTest, EndpointsAndTheDefaultCountVolumesDoNotAndALostServerIsTold)
{
    PrivateSoundServer server;
    ASSERT_TRUE(server.ok) << QString::fromUtf8(server.server.readAll()).toStdString();
    SoundDeviceWatcher watcher;
    Counted seen(watcher);
    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(waitFor([&] { return watcher.connected(); }, 5000));
    EXPECT_EQ(seen.changes, 0) << "connecting is no change";

    // A new sink brings its monitor source too.
    const QString module = server.pactlOutput({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                               QStringLiteral("sink_name=zt_headset")})
                               .trimmed();
    ASSERT_FALSE(module.isEmpty());
    ASSERT_TRUE(waitFor([&] { return seen.changes >= 2; }, 5000));
    const int afterAdd = seen.changes;

    // Volume and mute are property changes: nothing. The default moving is one
    // notice, and the server's events come in order, so any notice of the
    // volume would come before it.
    ASSERT_TRUE(server.pactl({QStringLiteral("set-sink-volume"), QStringLiteral("zt_headset"), QStringLiteral("40%")}));
    ASSERT_TRUE(server.pactl({QStringLiteral("set-sink-mute"), QStringLiteral("zt_headset"), QStringLiteral("1")}));
    ASSERT_TRUE(server.pactl({QStringLiteral("set-default-sink"), QStringLiteral("zt_headset")}));
    ASSERT_TRUE(waitFor([&] { return seen.changes > afterAdd; }, 5000));
    EXPECT_EQ(seen.changes, afterAdd + 1);

    // Setting the same default again is no move.
    ASSERT_TRUE(server.pactl({QStringLiteral("set-default-sink"), QStringLiteral("zt_headset")}));
    ASSERT_TRUE(server.pactl({QStringLiteral("unload-module"), module}));
    ASSERT_TRUE(waitFor([&] { return seen.changes > afterAdd + 1; }, 5000));
    // The sink's removal is the first notice after the default moved.
    const int afterRemove = seen.changes;
    EXPECT_TRUE(seen.missing.isEmpty());

    // The server goes: a change (its devices went with it), then, since the
    // server was named and cannot be waited for, the reason once.
    server.server.kill();
    server.server.waitForFinished(5000);
    ASSERT_TRUE(waitFor([&] { return !seen.missing.isEmpty(); }, 5000));
    EXPECT_GT(seen.changes, afterRemove);
    EXPECT_FALSE(watcher.connected());
    EXPECT_EQ(seen.missing.size(), 1);
    EXPECT_TRUE(seen.missing.first().contains(QStringLiteral("went away"))) << seen.missing.first().toStdString();
    watcher.stop();
}

TEST(SoundDeviceWatcherTest, NoServerIsToldOnceAndStopsCleanly)
{
    TempHome home;
    qputenv("PULSE_SERVER", home.file(QStringLiteral("no-such-socket")).prepend(QStringLiteral("unix:")).toUtf8());
    SoundDeviceWatcher watcher;
    Counted seen(watcher);
    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(waitFor([&] { return !seen.missing.isEmpty(); }, 5000));
    waitFor([] { return false; }, 200);
    EXPECT_EQ(seen.missing.size(), 1) << seen.missing.join(u'\n').toStdString();
    EXPECT_TRUE(seen.missing.first().startsWith(QStringLiteral("no sound server"))) << seen.missing.first().toStdString();
    EXPECT_EQ(seen.changes, 0);
    watcher.stop();
    watcher.stop();
}
