// The well-known ports 5060 and 5061 of local mode, each case inside a network
// namespace of its own (loopback only), so that the host's ports are never
// touched. The outer test runs this binary again inside `unshare -n`.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTcpServer>
#include <QUdpSocket>

#include "SipEngineFixture.h"
#include "support/PeerProcess.h"

using namespace zt::test;

namespace {

// Checks which ports the engine's UDP, TCP and TLS transports get when 5060 and 5061 are free,
// taken or asked for by the source port. The outer test starts this same binary once per case with
// ZT_ENGINE_NETNS set, and that variable tells the two roles apart: the outer test skips itself
// when it is set, the DISABLED_ cases skip themselves when it is not. Each case starts the engine
// and then reads the ports back from pjsua or the engine state.
bool insideNamespace()
{
    return qEnvironmentVariableIsSet("ZT_ENGINE_NETNS");
}

struct Listener
{
    pjsip_transport_type_e type;
    int port;
};

QList<Listener> listeners()
{
    QList<Listener> result;
    // The count goes in as the capacity of the array and comes back as the number of ids filled
    // in, so at most 16 transports are seen.
    pjsua_transport_id ids[16];
    unsigned count = PJ_ARRAY_SIZE(ids);
    if (pjsua_enum_transports(ids, &count) != PJ_SUCCESS)
        return result;
    for (unsigned i = 0; i < count; ++i) {
        pjsua_transport_info info;
        if (pjsua_transport_get_info(ids[i], &info) == PJ_SUCCESS)
            result.append({info.type, pj_sockaddr_get_port(&info.local_addr)});
    }
    return result;
}

// A negative port matches any port, so countOf(type) counts all transports of that type. Each call
// asks pjsua afresh.
int countOf(pjsip_transport_type_e type, int port = -1)
{
    int n = 0;
    for (const Listener &l : listeners())
        n += l.type == type && (port < 0 || l.port == port) ? 1 : 0;
    return n;
}

EngineConfig localModeConfig(int sourcePort)
{
    EngineConfig config;
    config.accountId = 0;
    config.sourcePort = sourcePort;
    config.updatesInterval = QStringLiteral("never");
    return config;
}

} // namespace

TEST(FixedPorts, CasesRunInTheirOwnNetworkNamespace)
{
    if (insideNamespace())
        GTEST_SKIP() << "the inner cases run here";
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")});
    // A missing program, a timeout and a refusal to create the namespace all end in a skip, not a
    // failure.
    if (!probe.waitForFinished(5000) || probe.exitCode() != 0)
        GTEST_SKIP() << "unshare -n is not available here: the fixed-port cases are skipped";

    for (const char *name : {"LocalModeTakesTheWellKnownPorts", "TakenWellKnownPortsFallBack",
                             "SourcePort5060GivesOneUdpTransport"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The child starts from the full environment so that PATH still leads to unshare, sh and
        // ip.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZT_ENGINE_NETNS"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        // The loopback device of a new namespace is down, so it is brought up before the test
        // binary runs. With sh -c the first argument after the script is $0: here $0 is this
        // binary, $1 the filter and $2 the switch without which a DISABLED_ case would not run.
        child.start(QStringLiteral("unshare"),
                    {QStringLiteral("-n"), QStringLiteral("sh"), QStringLiteral("-c"),
                     QStringLiteral("ip link set lo up && exec \"$0\" \"$1\" \"$2\""), QCoreApplication::applicationFilePath(),
                     QStringLiteral("--gtest_filter=SipEngineFixture.DISABLED_%1").arg(QLatin1String(name)),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(child.waitForFinished(40000)) << name;
        const QString out = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << name << "\n" << out.toStdString();
        // Exit code 0 is not enough: a filter that matches nothing, or a case that skips itself,
        // also exits with 0 but reports 0 tests passed.
        EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << name << "\n" << out.toStdString();
    }
}

TEST_F(SipEngineFixture, DISABLED_LocalModeTakesTheWellKnownPorts)
{
    if (!insideNamespace())
        GTEST_SKIP() << "runs inside its own network namespace";
    ASSERT_TRUE(start(localModeConfig(0)));
    EXPECT_EQ(countOf(PJSIP_TRANSPORT_UDP, 5060), 1);
    // The engine's own UDP transport is a different one, so 5060 is served in addition to it.
    EXPECT_NE(transportPort(engineState().udpTransportId), 5060);
    EXPECT_EQ(transportPort(engineState().tcpTransportId), 5060);
    EXPECT_EQ(transportPort(engineState().tlsTransportId), 5061);
    SippPeer sipp;
    // A real OPTIONS exchange shows that port 5060 is answered and not merely bound.
    ASSERT_TRUE(sipp.run(QStringLiteral("options_uac.xml"), freeUdpPort(), 5060));
    EXPECT_TRUE(sipp.waitForExit(20000));
    EXPECT_EQ(sipp.exitCode(), 0) << sipp.output().toStdString();
}

TEST_F(SipEngineFixture, DISABLED_TakenWellKnownPortsFallBack)
{
    if (!insideNamespace())
        GTEST_SKIP() << "runs inside its own network namespace";
    // The three sockets must be bound before the engine starts and stay open until the checks are
    // done; as locals they hold their ports to the end of the test.
    QUdpSocket udp;
    ASSERT_TRUE(udp.bind(QHostAddress::AnyIPv4, 5060));
    QTcpServer tcp;
    ASSERT_TRUE(tcp.listen(QHostAddress::AnyIPv4, 5060));
    QTcpServer tls;
    ASSERT_TRUE(tls.listen(QHostAddress::AnyIPv4, 5061));
    ASSERT_TRUE(start(localModeConfig(0)));
    EXPECT_EQ(countOf(PJSIP_TRANSPORT_UDP), 1) << "no second UDP transport when 5060 is taken";
    EXPECT_GT(transportPort(engineState().udpTransportId), 0);
    const int tcpPort = transportPort(engineState().tcpTransportId);
    const int tlsPort = transportPort(engineState().tlsTransportId);
    // A taken TCP or TLS port leads to another port, not to a missing transport or a failed start.
    EXPECT_GT(tcpPort, 0);
    EXPECT_NE(tcpPort, 5060);
    EXPECT_GT(tlsPort, 0);
    EXPECT_NE(tlsPort, 5061);
}

TEST_F(SipEngineFixture, DISABLED_SourcePort5060GivesOneUdpTransport)
{
    if (!insideNamespace())
        GTEST_SKIP() << "runs inside its own network namespace";
    // The source port is itself 5060 here, so the one UDP transport serves both purposes and no
    // second one may appear.
    ASSERT_TRUE(start(localModeConfig(5060)));
    EXPECT_EQ(countOf(PJSIP_TRANSPORT_UDP), 1);
    EXPECT_EQ(transportPort(engineState().udpTransportId), 5060);
    EXPECT_EQ(transportPort(engineState().tcpTransportId), 5060);
    EXPECT_EQ(transportPort(engineState().tlsTransportId), 5061);
}
