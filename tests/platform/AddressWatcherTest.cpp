/*
 * Checks that the address watcher reports an added and a removed address and that it stops
 * promptly. The test builds a private network namespace, starts the watcher from a thread that has
 * entered it, and then changes the loopback addresses there with the ip tool. The callback raises
 * a counter which the test polls. Without root the namespace cannot be made and that test is
 * skipped; the stop test needs none.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <QProcess>

#include "platform/AddressWatcher.h"
#include "support/TestSupport.h"

using namespace zt::test;

namespace {

// A network namespace of its own (held by a sleeping `unshare -n`), so the
// test adds addresses without touching the host's network.
struct PrivateNetwork
{
    QProcess holder;
    bool ok = false;

    PrivateNetwork()
    {
        if (::geteuid() != 0)
            return;
        holder.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("sleep"), QStringLiteral("30")});
        // A new namespace has its loopback device down, so it is brought up first; this also
        // proves that the namespace can be entered.
        ok = holder.waitForStarted(5000) && run({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                                                 QStringLiteral("up")});
    }
    ~PrivateNetwork()
    {
        holder.kill();
        holder.waitForFinished(2000);
    }
    bool run(const QStringList &ipArgs)
    {
        // The namespace is the one of the sleeping child, not of unshare itself:
        // wait until the child has entered it.
        const QString pid = QString::number(holder.processId());
        QStringList args{QStringLiteral("-t"), pid, QStringLiteral("-n"), QStringLiteral("ip")};
        // Up to 50 tries, 20 ms apart. A failing ip command is retried in the same way, so false
        // comes after the last one.
        for (int i = 0; i < 50; ++i) {
            QProcess p;
            p.start(QStringLiteral("nsenter"), args + ipArgs);
            if (p.waitForFinished(5000) && p.exitCode() == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    QString nsPath() const { return QStringLiteral("/proc/%1/ns/net").arg(holder.processId()); }
};

} // namespace

TEST(AddressWatcherTest, NoticesAnAddedAndARemovedAddressAndStops)
{
    PrivateNetwork net;
    if (!net.ok)
        GTEST_SKIP() << "needs root for a private network namespace";

    std::atomic<int> changes{0};
    AddressWatcher watcher([&] { ++changes; });
    // The watcher's socket belongs to the namespace of the thread that makes it.
    bool started = false;
    // setns() moves just the calling thread, so a short-lived one enters the namespace and the
    // test's own thread stays in the host's. The join also makes the plain bool readable
    // afterwards.
    std::thread([&] {
        const int fd = ::open(net.nsPath().toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0)
            started = watcher.start();
        if (fd >= 0)
            ::close(fd);
    }).join();
    ASSERT_TRUE(started);
    EXPECT_TRUE(watcher.running());

    ASSERT_TRUE(net.run({QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("10.77.0.1/32"),
                         QStringLiteral("dev"), QStringLiteral("lo")}));
    EXPECT_TRUE(waitFor([&] { return changes.load() >= 1; }, 5000));
    // One change may be reported more than once, so the removal is checked against this count and
    // not against 2.
    const int afterAdd = changes.load();
    ASSERT_TRUE(net.run({QStringLiteral("addr"), QStringLiteral("del"), QStringLiteral("10.77.0.1/32"),
                         QStringLiteral("dev"), QStringLiteral("lo")}));
    EXPECT_TRUE(waitFor([&] { return changes.load() > afterAdd; }, 5000));

    // Stopping must not wait for another address change to arrive.
    const auto before = std::chrono::steady_clock::now();
    watcher.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    EXPECT_FALSE(watcher.running());
}

TEST(AddressWatcherTest, StopWithoutStartAndTwiceIsHarmless)
{
    // An early stop must also leave the watcher able to start.
    AddressWatcher watcher([] {});
    watcher.stop();
    ASSERT_TRUE(watcher.start());
    watcher.stop();
    watcher.stop();
    EXPECT_FALSE(watcher.running());
}
