#pragma once

#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>

#include <QString>

#include "engine/EngineConfig.h"
#include "engine/EngineState.h"
#include "engine/SipEngine.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

#include <QStringList>

// The pjsua sample UA with its output line-buffered (through stdbuf), so
// that what it logs about a call can be waited for while the call lasts.
class LinePeer final : public zt::test::PeerProcess
{
public:
    bool run(quint16 port, const QStringList &extra)
    {
        m_port = port;
        const QStringList args = QStringList{QStringLiteral("-oL"), zt::test::pjsuaPeerProgram(), QStringLiteral("--null-audio"),
                                             QStringLiteral("--local-port=%1").arg(port),
                                             QStringLiteral("--ip-addr=127.0.0.1"),
                                             QStringLiteral("--bound-addr=127.0.0.1"), QStringLiteral("--no-tcp"),
                                             QStringLiteral("--log-level=3"), QStringLiteral("--app-log-level=3"),
                                             QStringLiteral("--rtp-port=%1").arg(zt::test::freeRtpPorts())}
                                 + extra;
        return start(QStringLiteral("stdbuf"), args) && waitForOutput(QStringLiteral("You have 0 active call"), 10000);
    }
    QString uri() const { return QStringLiteral("sip:peer@127.0.0.1:%1").arg(m_port); }

private:
    quint16 m_port = 0;
};

// A real engine in this test's process (one per process), stopped again at
// the end of the test. The settings the engine reads at run time stay at
// the values the test sets on theSettings.
class SipEngineFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A configuration outside local mode (an account is active) with UDP on
    // a free port, so that no fixed port is taken.
    EngineConfig freePortConfig() const;
    bool start(const EngineConfig &config);

    // The local port of a library transport; 0 when there is none.
    static int transportPort(int transportId);
    // A server-less account on the UDP transport, for calls to peers.
    pjsua_acc_id addLocalAccount();
    // Places a call to uri and waits until it is confirmed with active media;
    // the call id, or -1.
    pjsua_call_id callAndWaitConfirmed(const QString &uri, int timeoutMs = 10000);
    static pjsua_call_info callInfo(pjsua_call_id callId);

    zt::test::TempHome home;
};
