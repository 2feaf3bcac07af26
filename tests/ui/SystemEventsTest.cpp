// The main window following the machine: device notices and the refresh they
// lead to, a sound server of the test's own, sleep and resume from a
// logind-shaped stand-in on a private system bus with a registrar, the
// sources a machine lacks, and address changes inside a network namespace.
#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include "MainDlgFixture.h"
#include "core/NetUtil.h"
#include "engine/AccountRegistration.h"
#include "engine/EngineState.h"
#include "engine/PjText.h"
#include "engine/SipEngine.h"
#include "platform/LogindWatcher.h"
#include "platform/SoundDeviceWatcher.h"
#include "support/PeerProcess.h"
#include "support/SessionBus.h"
#include "support/SoundServer.h"

using namespace zt::test;

namespace {

struct SystemEventsFixture : MainDlgFixture
{
    std::unique_ptr<CmainDlg> window;
    QElapsedTimer clock;
    QList<qint64> refreshedAt;

    SystemEventsFixture()
    {
        clock.start();
        theSettings.sourcePort = freeUdpPort();
        theSettings.enableLocalAccount = false;
    }

    // Account 1, active; it registers with server (none when empty).
    void setUpAccount(const QString &server, const QString &publicAddr = {}, bool allowRewrite = false)
    {
        SipAccount a;
        a.allowRewrite = allowRewrite;
        a.username = QStringLiteral("alice");
        a.domain = server.isEmpty() ? QStringLiteral("127.0.0.1:9") : server;
        a.server = server;
        a.password = QStringLiteral("secret");
        a.publicAddr = publicAddr;
        a.registerRefresh = 300;
        a.storeCredentials = true;
        theSettings.WriteAccount(1, a);
        theSettings.accountId = 1;
        theSettings.ReadAccount(1, theSettings.account);
    }

    // The window as the program makes it; its own refresh still runs, counted.
    void start()
    {
        window = makeWindow();
        const auto program = window->hooks().refreshDevices;
        ASSERT_TRUE(program);
        window->hooks().refreshDevices = [this, program] {
            refreshedAt.append(clock.elapsed());
            program();
        };
        window->AfterCreate();
        ASSERT_TRUE(engineState().sipStarted);
    }

    ~SystemEventsFixture() { window.reset(); }
};

int countOf(const QString &text, const QString &needle)
{
    return static_cast<int>(text.count(needle));
}

// REGISTER requests sipp received, and their distinct Call-IDs.
struct Registers
{
    int count = 0;
    int unregisters = 0;
    QSet<QString> callIds;
};

Registers registersIn(const QString &messages)
{
    Registers r;
    static const QRegularExpression request(QStringLiteral("^REGISTER sip:[^\\n]*\\n(.*?)\\r?\\n\\r?\\n"),
                                            QRegularExpression::MultilineOption
                                                | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression callId(QStringLiteral("^Call-ID: *(\\S+)"),
                                           QRegularExpression::MultilineOption
                                               | QRegularExpression::CaseInsensitiveOption);
    for (auto it = request.globalMatch(messages); it.hasNext();) {
        const QString headers = it.next().captured(1);
        ++r.count;
        if (headers.contains(QStringLiteral("Expires: 0")) || headers.contains(QStringLiteral("expires=0")))
            ++r.unregisters;
        const auto id = callId.match(headers);
        if (id.hasMatch())
            r.callIds.insert(id.captured(1));
    }
    return r;
}

QString mediaAddressOfActiveAccount()
{
    pj_pool_t *pool = pjsua_pool_create("test", 256, 256);
    pjsua_acc_config config;
    QString address;
    if (pjsua_acc_get_config(engineState().sipAccountId.load(), pool, &config) == PJ_SUCCESS)
        address = StringFromPj(config.rtp_cfg.public_addr);
    pj_pool_release(pool);
    return address;
}

} // namespace

TEST(SystemEventsTest, DeviceNoticesGiveOneRefreshAfterTheLastAndNoneWhileStopped)
{
    SystemEventsFixture f;
    f.setUpAccount(QString());
    theSettings.headsetSupport = true;
    f.start();
    int headsetOpens = 0;
    SipEngine::instance().hooks().headsetOpen = [&] { ++headsetOpens; };

    // A headset brings a burst of notices from both sources and the session.
    qint64 last = 0;
    for (int i = 0; i < 4; ++i) {
        if (i == 2)
            f.window->OnSessionChange();
        f.window->OnDeviceChange(i % 2 == 0);
        last = f.clock.elapsed();
        QTest::qWait(250);
    }
    ASSERT_TRUE(waitFor([&] { return !f.refreshedAt.isEmpty(); }, 5000));
    // 1.5 s, as coarse as the event loop's timers are (5 %).
    EXPECT_GE(f.refreshedAt.first() - last, 1400);
    EXPECT_LT(f.refreshedAt.first() - last, 3000);
    EXPECT_FALSE(waitFor([&] { return f.refreshedAt.size() > 1; }, 700));
    EXPECT_EQ(headsetOpens, 1) << "the refresh looks for the headset again";
    EXPECT_TRUE(engineState().sipStarted);

    // Stopped: notices arm nothing.
    f.window->StopSipStack();
    f.window->OnDeviceChange(true);
    f.window->OnDeviceChange(false);
    f.window->OnSessionChange();
    EXPECT_FALSE(f.window->TimerActive(IDT_REFRESH_DEVICES));

    // Armed while running, due after a stop: the refresh does nothing then.
    f.window->StartSipStack();
    ASSERT_TRUE(engineState().sipStarted);
    SipEngine::instance().hooks().headsetOpen = [&] { ++headsetOpens; };
    const int opensBefore = headsetOpens;
    f.window->OnDeviceChange(true);
    f.window->StopSipStack();
    ASSERT_TRUE(waitFor([&] { return f.refreshedAt.size() == 2; }, 5000));
    EXPECT_EQ(headsetOpens, opensBefore);
    SipEngine::instance().hooks().headsetOpen = nullptr;
}

TEST(SystemEventsTest, AnEndpointOfTheSoundServerRefreshesTheDevicesOnce)
{
    PrivateSoundServer server;
    ASSERT_TRUE(server.ok) << QString::fromUtf8(server.server.readAll()).toStdString();
    SystemEventsFixture f;
    f.setUpAccount(QString());
    f.start();
    ASSERT_TRUE(waitFor([&] { return f.window->soundDeviceWatcher()->connected(); }, 5000));

    // A sink and its monitor source appear, and the default moves to it.
    const qint64 before = f.clock.elapsed();
    ASSERT_TRUE(server.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                              QStringLiteral("sink_name=zt_usb_headset")}));
    ASSERT_TRUE(server.pactl({QStringLiteral("set-default-sink"), QStringLiteral("zt_usb_headset")}));
    ASSERT_TRUE(waitFor([&] { return !f.refreshedAt.isEmpty(); }, 5000));
    EXPECT_GE(f.refreshedAt.first() - before, 1400);
    EXPECT_FALSE(waitFor([&] { return f.refreshedAt.size() > 1; }, 700));
    for (const QString &missing : f.window->missingEventSources())
        EXPECT_FALSE(missing.contains(QStringLiteral("sound server"))) << missing.toStdString();
}

TEST(SystemEventsTest, SleepStopsTheEngineBeforeLettingGoAndResumeRegistersAgain)
{
    PrivateSystemBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    LogindStandIn logind;
    ASSERT_TRUE(logind.run(bus.address)) << logind.output().toStdString();
    const quint16 port = freeUdpPort();
    SippPeer registrar;
    ASSERT_TRUE(registrar.run(QStringLiteral("registrar_accept_all.xml"), port, 0, {}, 10));

    SystemEventsFixture f;
    f.setUpAccount(QStringLiteral("127.0.0.1:%1").arg(port));
    f.start();
    const auto online = [&] { return f.window->statusText() == QStringLiteral("Online"); };
    ASSERT_TRUE(waitFor(online, 10000)) << f.window->statusText().toStdString() << registrar.output().toStdString();
    // The running engine holds sleep back.
    ASSERT_TRUE(waitFor([&] { return f.window->logindWatcher()->sleepDelayHeld(); }, 5000));
    EXPECT_TRUE(logind.output().contains(QStringLiteral("inhibit 1 sleep ZUNTA Teb delay"))) << logind.output().toStdString();

    // The session active again: the devices are refreshed.
    ASSERT_TRUE(waitFor([&] { return !f.window->logindWatcher()->sessionPath().isEmpty(); }, 5000));
    logind.send(QStringLiteral("active 0"));
    logind.send(QStringLiteral("active 1"));
    EXPECT_TRUE(waitFor([&] { return f.window->TimerActive(IDT_REFRESH_DEVICES); }, 5000));

    // Sleep: the engine stops (the account unregisters), then the lock goes.
    logind.send(QStringLiteral("sleep"));
    ASSERT_TRUE(waitFor([&] { return logind.output().contains(QStringLiteral("released 1")); }, 10000))
        << logind.output().toStdString();
    EXPECT_FALSE(engineState().sipStarted);
    EXPECT_FALSE(f.window->logindWatcher()->sleepDelayHeld());
    EXPECT_TRUE(waitFor([&] { return registersIn(registrar.messages()).unregisters >= 1; }, 5000))
        << registrar.messages().toStdString();

    // Resume: started again, the account registers anew, the lock is back.
    logind.send(QStringLiteral("wake"));
    ASSERT_TRUE(waitFor([&] { return engineState().sipStarted.load(); }, 10000));
    EXPECT_TRUE(waitFor(online, 10000)) << f.window->statusText().toStdString();
    EXPECT_TRUE(waitFor([&] { return registersIn(registrar.messages()).callIds.size() == 2; }, 5000))
        << registrar.messages().toStdString();
    EXPECT_TRUE(waitFor([&] { return f.window->logindWatcher()->sleepDelayHeld(); }, 5000));
    EXPECT_TRUE(logind.output().contains(QStringLiteral("inhibit 2 sleep"))) << logind.output().toStdString();
    EXPECT_TRUE(f.window->missingEventSources().filter(QStringLiteral("login")).isEmpty());
}

TEST(SystemEventsTest, MissingSourcesAreLoggedOnceAndThePhoneStillWorks)
{
    SystemEventsFixture f;
    qputenv("PULSE_SERVER", f.home.file(QStringLiteral("no-sound-server")).prepend(QStringLiteral("unix:")).toUtf8());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS",
            QStringLiteral("unix:path=%1").arg(f.home.file(QStringLiteral("no-system-bus"))).toUtf8());
    theSettings.enableLog = true;
    f.setUpAccount(QString());
    f.start();
    ASSERT_TRUE(SipAccountIsValid());
    const auto has = [&](const char *start) {
        return !f.window->missingEventSources().filter(QRegularExpression(QLatin1Char('^') + QLatin1String(start))).isEmpty();
    };
    ASSERT_TRUE(waitFor([&] { return has("no sound server") && has("no system bus"); }, 5000))
        << f.window->missingEventSources().join(u'\n').toStdString();

    // Each is in the log once; an engine start begins the log anew and says
    // it once again. (The log file is complete once the engine has stopped.)
    for (int start = 0; start < 2; ++start) {
        if (start == 1) {
            f.window->StartSipStack();
            ASSERT_TRUE(engineState().sipStarted);
        }
        f.window->StopSipStack();
        const QString log = QString::fromUtf8(readFile(theSettings.logFile));
        for (const QString &missing : f.window->missingEventSources())
            EXPECT_EQ(countOf(log, missing), 1) << start << " " << missing.toStdString() << "\n"
                                                << log.right(3000).toStdString();
    }
}

// ---- address changes, each case inside a network namespace of its own ----
// (listed as disabled: the outer test runs them there)

namespace {

bool insideNamespace()
{
    return qEnvironmentVariableIsSet("ZT_SYSTEM_EVENTS_NETNS");
}

bool ip(const QString &args)
{
    QProcess p;
    p.start(QStringLiteral("ip"), args.split(u' '));
    return p.waitForFinished(5000) && p.exitCode() == 0;
}

// An address change as a laptop sees one: the interface of the default route
// moves from 198.51.100.20 to 198.51.7.30 (documentation addresses, inside the
// namespace only). The account's configured media address is 198.51.100.10.
void AddressChange(bool networkChanges)
{
    if (!ip(QStringLiteral("link add zt0 type veth peer name zt1")))
        GTEST_SKIP() << "no veth links here";
    ASSERT_TRUE(ip(QStringLiteral("link set zt0 up")) && ip(QStringLiteral("link set zt1 up")));
    ASSERT_TRUE(ip(QStringLiteral("addr add 198.51.100.20/24 dev zt0")));
    ASSERT_TRUE(ip(QStringLiteral("route add default dev zt0")));
    ASSERT_TRUE(IsInternetConnected());

    const quint16 port = freeUdpPort();
    SippPeer registrar;
    ASSERT_TRUE(registrar.run(QStringLiteral("registrar_accept_all.xml"), port, 0, {}, 10));
    QUdpSocket knocks;
    ASSERT_TRUE(knocks.bind(QHostAddress::LocalHost, 0));
    const auto takeKnocks = [&] {
        int n = 0;
        while (knocks.hasPendingDatagrams()) {
            EXPECT_EQ(knocks.receiveDatagram().data(), QByteArray("knock", 6));
            ++n;
        }
        return n;
    };

    SystemEventsFixture f;
    theSettings.portKnockerHost = QStringLiteral("127.0.0.1");
    theSettings.portKnockerPorts = QString::number(knocks.localPort());
    theSettings.networkChanges = networkChanges;
    // The library re-registers on an address change when it may rewrite the contact.
    f.setUpAccount(QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("198.51.100.10"), true);
    f.start();
    ASSERT_TRUE(waitFor([&] { return f.window->statusText() == QStringLiteral("Online"); }, 10000))
        << f.window->statusText().toStdString() << registrar.output().toStdString();
    EXPECT_EQ(mediaAddressOfActiveAccount(), QStringLiteral("198.51.100.20"));
    ASSERT_TRUE(waitFor([&] { return knocks.hasPendingDatagrams(); }, 10000)) << "the activation knocks";
    EXPECT_EQ(takeKnocks(), 1);
    const int registersBefore = registersIn(registrar.messages()).count;

    ASSERT_TRUE(ip(QStringLiteral("addr add 198.51.7.30/24 dev zt0")));
    ASSERT_TRUE(ip(QStringLiteral("addr del 198.51.100.20/24 dev zt0")));
    const qint64 changedAt = f.clock.elapsed();
    ASSERT_TRUE(waitFor([&] { return knocks.hasPendingDatagrams(); }, 15000));
    EXPECT_GE(f.clock.elapsed() - changedAt, 950) << "one second after the change";
    EXPECT_EQ(takeKnocks(), 1);

    const auto registeredAgain = [&] { return registersIn(registrar.messages()).count > registersBefore; };
    if (networkChanges) {
        EXPECT_TRUE(waitFor(registeredAgain, 15000)) << registrar.messages().toStdString();
        EXPECT_EQ(mediaAddressOfActiveAccount(), QStringLiteral("198.51.7.30"));
        EXPECT_TRUE(waitFor([&] { return f.window->statusText() == QStringLiteral("Online"); }, 15000));
    } else {
        // The handling ran to its end above (the knock is its first step, on
        // this thread): the library was never asked.
        EXPECT_FALSE(waitFor(registeredAgain, 2000)) << registrar.messages().toStdString();
        EXPECT_EQ(mediaAddressOfActiveAccount(), QStringLiteral("198.51.100.20"));
    }
    // The address came and the old one went in two notices: on a loaded
    // machine the second can come after the first was handled, one knock more.
    EXPECT_LE(takeKnocks(), 1);
}

} // namespace

TEST(SystemEventsTest, AddressChangeCasesRunInTheirOwnNetworkNamespace)
{
    if (insideNamespace())
        GTEST_SKIP() << "the inner cases run here";
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")});
    if (!probe.waitForFinished(5000) || probe.exitCode() != 0)
        GTEST_SKIP() << "unshare -n is not available here: the address-change cases are skipped";

    for (const char *name : {"AddressChangeKnocksAndLetsTheLibraryRebind", "AddressChangeWithNetworkChangesOffOnlyKnocks"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZT_SYSTEM_EVENTS_NETNS"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        // Its own host name too, one that resolves without a name server:
        // the library looks the machine's address up by name after a change.
        child.start(QStringLiteral("unshare"),
                    {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("sh"), QStringLiteral("-c"),
                     QStringLiteral("hostname localhost && ip link set lo up && exec \"$0\" \"$1\" \"$2\""),
                     QCoreApplication::applicationFilePath(),
                     QStringLiteral("--gtest_filter=SystemEventsNetns.DISABLED_%1").arg(QLatin1String(name)),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(child.waitForFinished(60000)) << name;
        const QString out = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << name << "\n" << out.toStdString();
        const bool passed = out.contains(QStringLiteral("[  PASSED  ] 1 test"));
        const bool skipped = out.contains(QStringLiteral("no veth links here"));
        EXPECT_TRUE(passed || skipped) << name << "\n" << out.toStdString();
        if (skipped)
            GTEST_SKIP() << "no veth links here: the address-change cases are skipped";
    }
}

TEST(SystemEventsNetns, DISABLED_AddressChangeKnocksAndLetsTheLibraryRebind)
{
    if (!insideNamespace())
        GTEST_SKIP() << "runs inside its own network namespace";
    AddressChange(true);
}

TEST(SystemEventsNetns, DISABLED_AddressChangeWithNetworkChangesOffOnlyKnocks)
{
    if (!insideNamespace())
        GTEST_SKIP() << "runs inside its own network namespace";
    AddressChange(false);
}
