#pragma once

#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>

#include <QString>

#include "engine/EngineConfig.h"
#include "engine/EngineState.h"
#include "engine/SipEngine.h"
#include "support/TestSupport.h"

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
