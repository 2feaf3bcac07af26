// The main window's question when the engine cannot start, with the real
// engine and a real cause: no port left for any of its transports. The case
// runs inside a network namespace of its own (loopback only), where the
// kernel's range of ports for "any free port" is narrowed to a few and every
// one of them, the configured source port and the well-known ports are held
// by sockets of the test (on 127.0.0.2, so loopback sockets of 127.0.0.1
// still get a port). The outer test runs this binary again inside
// `unshare -n`.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>
#include <QProcess>

#include <pjsua-lib/pjsua.h>

#include "MainDlgFixture.h"
#include "dialogs/SettingsDlg.h"
#include "engine/EngineState.h"
#include "support/PeerProcess.h"

using namespace zt::test;

namespace {

bool insideNamespace()
{
    return qEnvironmentVariableIsSet("ZT_START_FAILURE_NETNS");
}

constexpr int kRangeFirst = 40000;
constexpr int kRangeLast = 40015;
constexpr int kSourcePort = 40100;

// UDP and TCP sockets bound to 127.0.0.2 on the given ports, until released.
class HeldPorts
{
public:
    bool hold(const QList<int> &ports)
    {
        for (int port : ports) {
            for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
                const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(static_cast<uint16_t>(port));
                a.sin_addr.s_addr = htonl(0x7f000002);
                if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
                    if (fd >= 0)
                        ::close(fd);
                    return false;
                }
                m_fds.append(fd);
            }
        }
        return true;
    }
    void release()
    {
        for (int fd : std::as_const(m_fds))
            ::close(fd);
        m_fds.clear();
    }
    ~HeldPorts() { release(); }

private:
    QList<int> m_fds;
};

int udpPort()
{
    pjsua_transport_info info;
    return pjsua_transport_get_info(engineState().udpTransportId.load(), &info) == PJ_SUCCESS
               ? pj_sockaddr_get_port(&info.local_addr)
               : 0;
}

} // namespace

TEST(EngineStartFailureTest, CasesRunInTheirOwnNetworkNamespace)
{
    if (insideNamespace())
        GTEST_SKIP() << "the inner case runs here";
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")});
    if (!probe.waitForFinished(5000) || probe.exitCode() != 0)
        GTEST_SKIP() << "unshare -n is not available here: the start-failure case is skipped";

    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZT_START_FAILURE_NETNS"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("-n"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("ip link set lo up && exec \"$0\" \"$1\" \"$2\""), QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=EngineStartFailureTest.DISABLED_*"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
}

TEST(EngineStartFailureTest, DISABLED_NoPortForAnyTransportAsksRetryOrSettings)
{
    if (!insideNamespace())
        GTEST_SKIP() << "runs inside its own network namespace";
    {
        QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
        ASSERT_TRUE(range.open(QIODevice::WriteOnly));
        ASSERT_GT(range.write(QByteArray::number(kRangeFirst) + ' ' + QByteArray::number(kRangeLast)), 0);
    }
    QList<int> ports{kSourcePort, 5060, 5061};
    for (int p = kRangeFirst; p <= kRangeLast; ++p)
        ports.append(p);
    HeldPorts held;
    ASSERT_TRUE(held.hold(ports));

    MainDlgFixture fx;
    // Local mode: the well-known ports are tried too, and fall back as well.
    theSettings.sourcePort = kSourcePort;
    theSettings.enableLocalAccount = true;
    theSettings.accountId = 0;
    auto window = fx.makeWindow();
    QStringList questions;
    CmainDlg::messageBoxAnswer = [&](const QString &text) {
        questions << text;
        return int(QMessageBox::Cancel);
    };

    // In the background, as the program starts it. Cancel: no engine, and
    // the settings dialog is open.
    CmainDlg::startEngineInBackground = true;
    window->AfterCreate();
    ASSERT_TRUE(waitFor([&] { return !questions.isEmpty() && !window->sipStackStarting(); }, 20000));
    EXPECT_EQ(questions, QStringList{QStringLiteral("Unable to initialize network sockets.")});
    EXPECT_FALSE(engineState().sipStarted.load());
    EXPECT_EQ(engineState().udpTransportId.load(), -1);
    ASSERT_NE(settingsDialog(), nullptr);
    EXPECT_TRUE(settingsDialog()->isVisible());
    delete settingsDialog();

    // Still no port: asked again. Retry once the ports are free starts it.
    questions.clear();
    CmainDlg::messageBoxAnswer = [&](const QString &text) {
        questions << text;
        held.release();
        return int(QMessageBox::Retry);
    };
    window->StartSipStack();
    ASSERT_TRUE(waitFor([] { return engineState().sipStarted.load(); }, 20000));
    EXPECT_EQ(questions, QStringList{QStringLiteral("Unable to initialize network sockets.")});
    EXPECT_EQ(udpPort(), kSourcePort);
    EXPECT_EQ(settingsDialog(), nullptr);

    SippPeer sipp;
    ASSERT_TRUE(sipp.run(QStringLiteral("options_uac.xml"), freeUdpPort(), kSourcePort));
    EXPECT_TRUE(sipp.waitForExit(20000));
    EXPECT_EQ(sipp.exitCode(), 0) << sipp.output().toStdString();

    window.reset();
    CmainDlg::messageBoxAnswer = nullptr;
    CmainDlg::startEngineInBackground = false;
}
