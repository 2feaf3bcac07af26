#include "engine/AnswerCall.h"

#include <mutex>

#include <pjsua-lib/pjsua.h>

#include "engine/CallContext.h"
#include "engine/CallHelpers.h"
#include "engine/DialString.h"
#include "engine/EngineState.h"
#include "engine/IncomingCall.h"
#include "engine/PjText.h"
#include "engine/SipAddress.h"
#include "engine/SipEngine.h"
#include "engine/SoundDevices.h"
#include "settings/SettingsStore.h"

namespace {

bool started()
{
    return engineState().sipStarted.load();
}

QString sipCallIdOf(const pjsua_call_info &info)
{
    return QString::fromUtf8(info.call_id.ptr, static_cast<qsizetype>(info.call_id.slen));
}

} // namespace

bool IsRingingIncomingCall(int callId, int *remoteVideo)
{
    if (!started() || callId < 0)
        return false;
    pjsua_call_info info;
    if (pjsua_call_get_info(callId, &info) != PJ_SUCCESS || !IsRingingIn(info))
        return false;
    if (remoteVideo)
        *remoteVideo = static_cast<int>(info.rem_vid_cnt);
    return true;
}

AnswerResult AnswerIncomingCall(int callId, int argument, const std::function<void()> &beforeVideoAnswer)
{
    AnswerResult result;
    if (!started() || callId < 0)
        return result;
    pjsua_call_info info;
    if (pjsua_call_get_info(callId, &info) != PJ_SUCCESS || !IsRingingIn(info))
        return result;
    result.acted = true;
    if (argument < 0) {
        result.answered = pjsua_call_answer(callId, static_cast<unsigned>(-argument), nullptr, nullptr) == PJ_SUCCESS;
        SipEngine::Wake();
        return result;
    }
    if (theSettings.singleMode)
        HangUpAllCalls(false);
    const bool video = argument > 0 && !theSettings.disableVideo;
    if (video && beforeVideoAnswer)
        beforeVideoAnswer();
    result.answered = AnswerWith200(callId, sipCallIdOf(info), video);
    SipEngine::Wake();
    if (CallContext *record = FindCallContext(callId)) {
        std::lock_guard guard(record->lock);
        result.automatic = record->answerNow;
        result.callerName = record->callerName;
        result.caller = ParseCallerUri(StringFromPj(info.remote_info), record->assertedIdentity);
    } else {
        result.caller = ParseCallerUri(StringFromPj(info.remote_info), QString());
    }
    return result;
}

bool AnswerWith200(int callId, const QString &sipCallId, bool video)
{
    SwitchPlaybackDevice(engineState().playbackDeviceId.load(), false);
    pjsua_call_setting setting;
    pjsua_call_setting_default(&setting);
    setting.vid_cnt = video ? 1 : 0;
    if (pjsua_call_answer2(callId, &setting, 200, nullptr, nullptr) != PJ_SUCCESS)
        return false;
    SetLastAnsweredCallId(sipCallId);
    return true;
}

bool SendRinging(int callId)
{
    if (!started() || callId < 0)
        return false;
    const bool ok = pjsua_call_answer(callId, 180, nullptr, nullptr) == PJ_SUCCESS;
    SipEngine::Wake();
    return ok;
}

bool DeclineCall(int callId)
{
    if (!started() || callId < 0)
        return false;
    pjsua_call_info info;
    const bool known = pjsua_call_get_info(callId, &info) == PJ_SUCCESS;
    if (CallContext *record = FindCallContext(callId)) {
        std::lock_guard guard(record->lock);
        record->endedByUser = true;
    }
    if (known)
        SetLastAnsweredCallId(sipCallIdOf(info));
    const bool ok = pjsua_call_answer(callId, 486, nullptr, nullptr) == PJ_SUCCESS;
    SipEngine::Wake();
    return ok;
}

int MakeCallTo(const QString &uri, bool video, const QString &postDial)
{
    if (!started())
        return -1;
    pjsua_acc_id accountId = PJSUA_INVALID_ID;
    QByteArray target;
    if (!SelectAccountForUri(uri, accountId, &target))
        return -1;
    pjsua_call_setting setting;
    pjsua_call_setting_default(&setting);
    setting.vid_cnt = (video && !theSettings.disableVideo) ? 1 : 0;
    pj_str_t dst = PjStrView(target);
    pjsua_call_id callId = PJSUA_INVALID_ID;
    if (pjsua_call_make_call(accountId, &dst, &setting, nullptr, nullptr, &callId) != PJ_SUCCESS)
        return -1;
    // The digits are needed only once the call is confirmed, long after this.
    if (CallContext *record = GetOrCreateCallContext(callId)) {
        std::lock_guard guard(record->lock);
        record->pendingDtmf = postDial.startsWith(u',') ? postDial.mid(1) : postDial;
    }
    SipEngine::Wake();
    return callId;
}

void HangUpCallById(int callId)
{
    if (started() && callId >= 0)
        HangUpCall(callId);
}
