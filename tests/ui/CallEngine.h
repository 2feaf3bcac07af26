#pragma once

#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>

#include "engine/CallControl.h"
#include "engine/EngineState.h"
#include "engine/SipEngine.h"
#include "support/TestSupport.h"
#include "ui/MainDlgCalls.h"

namespace zt::test {

// Starts the engine as the main window does for calls (the call-control
// callbacks, account 1 active, no update check) on a free UDP port, with the
// server-less local account on it. Gives the port, or 0 when the start failed.
inline int StartCallEngine()
{
    SipEngine::Hooks hooks;
    FillCallControlCallbacks(hooks.callbacks);
    hooks.beforeStart = &CallControlBeforeStart;
    hooks.stopSoundPlayer = &CallControlBeforeStop;
    SipEngine::instance().setHooks(hooks);
    EngineConfig config;
    config.accountId = 1;
    config.sourcePort = freeUdpPort();
    config.updatesInterval = QStringLiteral("never");
    if (!SipEngine::instance().Start(config)) {
        ADD_FAILURE() << "the engine did not start";
        return 0;
    }
    pjsua_transport_info info;
    if (pjsua_transport_get_info(engineState().udpTransportId.load(), &info) != PJ_SUCCESS) {
        ADD_FAILURE() << "no UDP transport";
        return 0;
    }
    pjsua_acc_id local = PJSUA_INVALID_ID;
    if (pjsua_acc_add_local(engineState().udpTransportId.load(), PJ_TRUE, &local) != PJ_SUCCESS) {
        ADD_FAILURE() << "no local account";
        return 0;
    }
    engineState().localAccountId = local;
    return pj_sockaddr_get_port(&info.local_addr);
}

// Stops it again and lets go of the window the call control was installed in.
inline void StopCallEngine()
{
    SipEngine::instance().setHooks({});
    SipEngine::instance().Stop();
    CallControlUi::instance().windowHooks() = {};
    CallControlUi::instance().Install(nullptr);
}

} // namespace zt::test
