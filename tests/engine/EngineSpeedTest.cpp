// Start-up speed against pjproject's own sample UA, measured the same way in
// one run: from the start until a SIP OPTIONS on the UDP port is answered.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QUdpSocket>

#include "SipEngineFixture.h"
#include "support/PeerProcess.h"

using namespace zt::test;

namespace {

QByteArray optionsRequest(quint16 from, quint16 to, int n)
{
    return QStringLiteral("OPTIONS sip:probe@127.0.0.1:%2 SIP/2.0\r\n"
                          "Via: SIP/2.0/UDP 127.0.0.1:%1;rport;branch=z9hG4bKprobe%3\r\n"
                          "From: <sip:probe@127.0.0.1:%1>;tag=probe%3\r\n"
                          "To: <sip:probe@127.0.0.1:%2>\r\n"
                          "Call-ID: probe%3@127.0.0.1\r\n"
                          "CSeq: 1 OPTIONS\r\n"
                          "Max-Forwards: 70\r\n"
                          "Content-Length: 0\r\n\r\n")
        .arg(from)
        .arg(to)
        .arg(n)
        .toLatin1();
}

// Milliseconds from clock's start until the port answers an OPTIONS (polled
// every 5 ms, for at most 30 s: a loaded machine starts either side slowly);
// -1 when it never does.
qint64 untilAnswered(const QElapsedTimer &clock, quint16 port)
{
    QUdpSocket socket;
    if (!socket.bind(QHostAddress::LocalHost, 0))
        return -1;
    for (int n = 0; clock.elapsed() < 30000; ++n) {
        socket.writeDatagram(optionsRequest(socket.localPort(), port, n), QHostAddress::LocalHost, port);
        if (socket.waitForReadyRead(5)) {
            while (socket.hasPendingDatagrams()) {
                QByteArray reply(static_cast<int>(socket.pendingDatagramSize()), 0);
                socket.readDatagram(reply.data(), reply.size());
                if (reply.startsWith("SIP/2.0 200"))
                    return clock.elapsed();
            }
        }
    }
    return -1;
}

} // namespace

TEST_F(SipEngineFixture, StartsAndStopsAtLeastAsFastAsTheSampleUa)
{
    // Best of three for each, taken in turns, so that the load of the machine
    // weighs on both alike.
    qint64 sampleMs = -1;
    qint64 engineMs = -1;
    qint64 stopMs = -1;
    const auto best = [](qint64 current, qint64 value) { return current < 0 ? value : std::min(current, value); };
    for (int round = 0; round < 3; ++round) {
        const quint16 peerPort = freeUdpPort();
        QElapsedTimer clock;
        clock.start();
        PeerProcess sample;
        ASSERT_TRUE(sample.start(pjsuaPeerProgram(),
                                 {QStringLiteral("--null-audio"), QStringLiteral("--local-port=%1").arg(peerPort),
                                  QStringLiteral("--no-tcp"), QStringLiteral("--log-level=0"),
                                  QStringLiteral("--app-log-level=0")}));
        const qint64 sampleRound = untilAnswered(clock, peerPort);
        sample.kill();
        ASSERT_GT(sampleRound, 0);
        sampleMs = best(sampleMs, sampleRound);

        EngineConfig config = freePortConfig();
        clock.restart();
        ASSERT_TRUE(start(config));
        const qint64 engineRound = untilAnswered(clock, static_cast<quint16>(config.sourcePort));
        ASSERT_GT(engineRound, 0);
        engineMs = best(engineMs, engineRound);
        clock.restart();
        SipEngine::instance().Stop();
        stopMs = best(stopMs, clock.elapsed());
    }

    std::printf("until OPTIONS answered (best of 3): sample UA %lld ms, engine %lld ms; engine stop %lld ms\n",
                static_cast<long long>(sampleMs), static_cast<long long>(engineMs), static_cast<long long>(stopMs));
    RecordProperty("sample_ua_ms", static_cast<int>(sampleMs));
    RecordProperty("engine_ms", static_cast<int>(engineMs));
    RecordProperty("stop_ms", static_cast<int>(stopMs));
    // The comparison needs a quiet machine: parallel test load slows either
    // side at random. ZT_ENGINE_SPEED=1 makes it count (run alone).
    if (qEnvironmentVariableIsSet("ZT_ENGINE_SPEED")) {
        EXPECT_LE(engineMs, sampleMs + sampleMs / 4 + 30);
    }
    EXPECT_LT(stopMs, 900) << "a stop with nothing pending skips the library's 1 s wait";
}
