#pragma once

#include <gtest/gtest.h>

#include <optional>

#include <pjsua-lib/pjsua.h>

#include "engine/AccountRegistration.h"
#include "engine/CallControl.h"
#include "engine/EngineSettings.h"
#include "engine/EngineState.h"
#include "engine/SipEngine.h"
#include "lists/CallLogEntry.h"
#include "lists/Calls.h"
#include "settings/SettingsStore.h"
#include "support/TestSupport.h"
#include "ui/CListCtrl_SortItemsEx.h"
#include "ui/MainDlg.h"
#include "ui/MainDlgCalls.h"

namespace zt::test {

// The call settings the call tests start from: single-call mode with call
// waiting, no limit, no rule that refuses, answers, forwards or hangs up by
// itself, no incoming-call command, RFC 2833 digits.
inline void ResetCallSettings()
{
    theSettings.singleMode = true;
    theSettings.callWaiting = true;
    theSettings.maxConcurrentCalls = 0;
    theSettings.denyIncoming = QString();
    theSettings.autoAnswer = QString();
    theSettings.autoAnswerDelay = 0;
    theSettings.autoAnswerCalls = QStringLiteral("all");
    theSettings.forwarding = QString();
    theSettings.forwardingNumber = QString();
    theSettings.forwardingDelay = 0;
    theSettings.localDTMF = false;
    theSettings.autoHangUpTime = 0;
    theSettings.cmdIncomingCall = QString();
    theSettings.DTMFMethod = 0;
    theSettings.rtpPortMin = engineRtpPorts();
    theSettings.rtpPortMax = engineRtpPorts() + kRtpBlock - 1;
}

// Starts the engine as the main window does for calls: the call-control
// callbacks, the engine configuration read from the settings and the
// server-less local account added by the program's own account set-up from
// theSettings.localAccount (its SRTP mode, transport, RTP port range and
// camera as the test set them), which needs enableLocalAccount or no active
// account, as in the program. The engine starts as if account 1 were active,
// so that the well-known ports stay free; UDP listens on a free port and no update check
// runs. Gives the port, or 0 when the start failed.
inline int StartCallEngine()
{
    SipEngine::Hooks hooks;
    FillCallControlCallbacks(hooks.callbacks);
    hooks.beforeStart = &CallControlBeforeStart;
    hooks.stopSoundPlayer = &CallControlBeforeStop;
    hooks.addLocalAccount = &AddLocalAccount;
    SipEngine::instance().setHooks(hooks);
    EngineConfig config = EngineConfigFromSettings();
    config.accountId = 1;
    config.enableLocalAccount = false;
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
    if (!pjsua_acc_is_valid(engineState().localAccountId.load())) {
        ADD_FAILURE() << "the program's account set-up added no local account";
        return 0;
    }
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

// The window's call-log entry whose number holds `number`, if any.
inline std::optional<CallLogEntry> CallLogEntryFor(const CmainDlg &window, const QString &number)
{
    CListCtrl_SortItemsEx *list = window.calls()->list();
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const CallLogEntry *e = Calls::ItemEntry(list->topLevelItem(i));
        if (e && e->number.contains(number))
            return *e;
    }
    return std::nullopt;
}

} // namespace zt::test
