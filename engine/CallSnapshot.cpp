/*
 * Turns library call information and lock-protected records into plain values that windows can
 * keep after the call or record has changed. Snapshots are filled from a pjsua_call_info, whether
 * carried by an event or queried now, and default to valid false. The record functions accept null
 * and hold the record's lock for a single short read or write.
 */
#include "engine/CallSnapshot.h"

#include <mutex>

#include <pjsua-lib/pjsua.h>

#include "engine/CallContext.h"
#include "engine/EngineState.h"
#include "engine/PjText.h"
#include "engine/Tones.h"
#include "engine/WindowMessages.h"

// Every string is copied, since the library's strings are only pointers with a length and may not
// outlive info.
CallSnapshot SnapshotOf(const pjsua_call_info &info)
{
    CallSnapshot s;
    s.valid = true;
    s.callId = info.id;
    s.accountId = info.acc_id;
    s.state = static_cast<int>(info.state);
    s.role = static_cast<int>(info.role);
    s.lastStatus = static_cast<int>(info.last_status);
    s.lastStatusText = StringFromPj(info.last_status_text);
    s.remoteInfo = StringFromPj(info.remote_info);
    s.remoteContact = StringFromPj(info.remote_contact);
    s.localInfo = StringFromPj(info.local_info);
    s.sipCallId = QByteArray(info.call_id.ptr, static_cast<qsizetype>(info.call_id.slen));
    // Widened before multiplying so that long calls do not overflow. 12 s and 345 ms give 12345.
    s.connectMs = static_cast<long long>(info.connect_duration.sec) * 1000 + info.connect_duration.msec;
    s.mediaCount = static_cast<int>(info.media_cnt);
    s.remoteVideoCount = static_cast<int>(info.rem_vid_cnt);
    s.mediaStatus = static_cast<int>(info.media_status);
    return s;
}

CallSnapshot SnapshotOf(const CallMessageEvent &event)
{
    return event.callInfo ? SnapshotOf(*event.callInfo) : CallSnapshot{};
}

CallSnapshot CurrentCallSnapshot(int callId)
{
    // The engine check comes first, so the library is not queried while it is stopped.
    if (!engineState().sipStarted.load() || callId < 0)
        return {};
    pjsua_call_info info;
    if (pjsua_call_get_info(callId, &info) != PJ_SUCCESS)
        return {};
    return SnapshotOf(info);
}

// All fields are copied under one lock, so they belong to the same moment. Later changes to the
// record do not reach the copy.
CallRecordFields ReadCallRecord(CallContext *r)
{
    CallRecordFields f;
    if (!r)
        return f;
    std::lock_guard guard(r->lock);
    f.callId = r->callId;
    f.callerName = r->callerName;
    f.userAgent = r->userAgent;
    f.divertedFrom = r->divertedFrom;
    f.assertedIdentity = r->assertedIdentity;
    f.pendingDtmf = r->pendingDtmf;
    f.cancelReason = r->cancelReason;
    f.answerNow = r->answerNow;
    f.forwardNow = r->forwardNow;
    f.answeredAtOnce = r->answeredAtOnce;
    f.endHandled = r->endHandled;
    f.endedByUser = r->endedByUser;
    f.silent = r->silent;
    f.holdDuration = r->holdDuration;
    f.finalDuration = r->finalDuration;
    f.secureMedia = r->secureMedia;
    return f;
}

void SetRecordEndHandled(CallContext *r)
{
    if (!r)
        return;
    std::lock_guard guard(r->lock);
    r->endHandled = true;
}

void SetRecordCallerName(CallContext *r, const QString &name)
{
    if (!r)
        return;
    std::lock_guard guard(r->lock);
    r->callerName = name;
}

bool TakeRecordAnswerNow(CallContext *r)
{
    if (!r)
        return false;
    std::lock_guard guard(r->lock);
    // Reading and clearing happen under one lock, so of two competing callers only one gets true.
    return std::exchange(r->answerNow, false);
}

void SetRecordAnswerNow(CallContext *r, bool on)
{
    if (!r)
        return;
    std::lock_guard guard(r->lock);
    r->answerNow = on;
}

void SetRecordEndedByUser(CallContext *r)
{
    if (!r)
        return;
    std::lock_guard guard(r->lock);
    r->endedByUser = true;
}

void SetRecordSecureMedia(CallContext *r, int secure)
{
    if (!r)
        return;
    std::lock_guard guard(r->lock);
    r->secureMedia = secure;
}

QString TakeRecordPendingDtmf(CallContext *r)
{
    if (!r)
        return {};
    std::lock_guard guard(r->lock);
    // The digits leave the record in the same step, so they cannot be taken and dialled twice.
    return std::exchange(r->pendingDtmf, QString());
}

CallContext *CallRecordOf(int callId)
{
    return FindCallContext(callId);
}

// Only looks whether digits are waiting and leaves them in the record; TakeRecordPendingDtmf
// removes them. The lock is released before the timer is started.
void StartPostDialDigits(int callId, CallContext *record)
{
    if (!record || callId < 0)
        return;
    bool pending = false;
    {
        std::lock_guard guard(record->lock);
        pending = !record->pendingDtmf.isEmpty();
    }
    if (pending)
        StartPendingDtmfTimer(callId, 1000);
}

// A null record is allowed: the caller is then worked out from the remote address, with no
// asserted identity to add.
SipUriParts CallerOf(const CallSnapshot &call, CallContext *record)
{
    return ParseCallerUri(call.remoteInfo, ReadCallRecord(record).assertedIdentity);
}
