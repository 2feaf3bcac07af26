/*
 * Carries out the hang-up, hold, resume, answer and conference actions on library calls. The
 * helpers that act on calls first check that the engine is started, then list the calls and choose
 * among them by role, state, media status and the inConference mark of their records. A record's
 * lock is held just long enough to read or change its fields and is released before the library,
 * the recorder or a hook is called. Most window effects go through the hooks, and most actions
 * finish with SipEngine::Wake.
 */
#include "engine/CallHelpers.h"

#include <cmath>
#include <mutex>

#include "engine/CallContext.h"
#include "engine/EngineState.h"
#include "engine/Recording.h"
#include "engine/SipEngine.h"
#include "settings/SettingsStore.h"

namespace {

// Guards helperHooks, which is replaced and copied on different threads.
std::mutex hooksLock;
CallHelperHooks helperHooks;

// Callers get a copy so that a hook runs without hooksLock held. A hook may then read or replace
// the hooks itself without deadlocking on this non-recursive mutex.
CallHelperHooks hooksCopy()
{
    std::lock_guard guard(hooksLock);
    return helperHooks;
}

void updateCallTab(pjsua_call_id callId)
{
    const auto hooks = hooksCopy();
    if (hooks.updateCallTab)
        hooks.updateCallTab(callId);
}

bool started()
{
    return engineState().sipStarted.load();
}

// The calls as the library lists them, every one of them (the call limits
// may allow more than a few).
QList<pjsua_call_info> allCalls()
{
    QList<pjsua_call_info> calls;
    pjsua_call_id ids[PJSUA_MAX_CALLS];
    // In and out value: the capacity of ids on entry, the number of calls written on return.
    unsigned count = PJ_ARRAY_SIZE(ids);
    // A failed listing gives an empty list, so the loops over it simply do nothing.
    if (pjsua_enum_calls(ids, &count) != PJ_SUCCESS)
        return calls;
    for (unsigned i = 0; i < count; ++i) {
        // A call already ended is as good as gone.
        pjsua_call_info info;
        if (pjsua_call_get_info(ids[i], &info) == PJ_SUCCESS && info.state != PJSIP_INV_STATE_DISCONNECTED)
            calls.append(info);
    }
    return calls;
}

// A call without a record counts as outside the conference. The answer is a momentary one, as the
// lock is gone when it returns.
bool inConference(pjsua_call_id callId)
{
    CallContext *record = FindCallContext(callId);
    if (!record)
        return false;
    std::lock_guard guard(record->lock);
    return record->inConference;
}

// A call without media counts as held, so it is not put on hold again but may be resumed. A hold
// by the remote side alone does not count, so such a call can still be held locally.
bool heldOrNoMedia(const pjsua_call_info &info)
{
    return info.media_status == PJSUA_CALL_MEDIA_LOCAL_HOLD || info.media_status == PJSUA_CALL_MEDIA_NONE;
}

void resume(pjsua_call_id callId)
{
    pjsua_call_reinvite(callId, PJSUA_CALL_UNHOLD, nullptr);
}

} // namespace

void SetCallHelperHooks(CallHelperHooks hooks)
{
    std::lock_guard guard(hooksLock);
    helperHooks = std::move(hooks);
}

CallHelperHooks CallHelperHooksInForce()
{
    return hooksCopy();
}

// A caller that already has the call information passes it to save a query. It describes the call
// before the hang-up, and that earlier state is what endOfCall receives.
void HangUpCall(pjsua_call_id callId, const pjsua_call_info *given)
{
    if (!started())
        return;
    pjsua_call_info info;
    if (given)
        info = *given;
    else if (pjsua_call_get_info(callId, &info) != PJ_SUCCESS)
        return;
    // Slot 0 is the sound device of the conference bridge. Cutting both directions here silences
    // the call at once, ahead of the library's own teardown.
    if (info.conf_slot != PJSUA_INVALID_ID) {
        pjsua_conf_disconnect(info.conf_slot, 0);
        pjsua_conf_disconnect(0, info.conf_slot);
    }
    const pj_status_t status = pjsua_call_hangup(callId, 0, nullptr, nullptr);
    SipEngine::Wake();
    // endOfCall runs only for a hang-up the library accepted.
    if (status != PJ_SUCCESS)
        return;
    const auto hooks = hooksCopy();
    if (hooks.endOfCall)
        hooks.endOfCall(info, FindCallContext(callId));
}

// Incoming calls still ringing are left alone; RejectRingingCalls handles those. True means that
// at least one call was picked for hanging up, not that the library accepted it.
bool HangUpAllCalls(bool exceptLocalHold)
{
    if (!started())
        return false;
    bool any = false;
    for (const pjsua_call_info &info : allCalls()) {
        if (IsRingingIn(info))
            continue;
        if (exceptLocalHold && info.media_status == PJSUA_CALL_MEDIA_LOCAL_HOLD)
            continue;
        HangUpCall(info.id, &info);
        any = true;
    }
    return any;
}

bool RejectRingingCalls()
{
    if (!started())
        return false;
    bool any = false;
    for (const pjsua_call_info &info : allCalls()) {
        if (!IsRingingIn(info))
            continue;
        HangUpCall(info.id, &info);
        any = true;
    }
    return any;
}

void CancelOutgoingCalls()
{
    if (!started())
        return;
    for (const pjsua_call_info &info : allCalls()) {
        // Covers placed calls that are still calling, early or connecting; allCalls has already
        // dropped the disconnected ones.
        if (info.role == PJSIP_ROLE_UAC && info.state != PJSIP_INV_STATE_CONFIRMED)
            HangUpCall(info.id, &info);
    }
}

void EndCallAndConference(pjsua_call_id callId)
{
    if (!started())
        return;
    if (CallContext *record = FindCallContext(callId)) {
        bool member = false;
        {
            std::lock_guard guard(record->lock);
            // Set before any hang-up, so the mark is already there when the end of the call is
            // processed.
            record->endedByUser = true;
            member = record->inConference;
        }
        pjsua_call_info info;
        // Only a confirmed member takes the others down with it. A member still being set up ends
        // alone and the conference goes on.
        if (member && pjsua_call_get_info(callId, &info) == PJ_SUCCESS && info.state == PJSIP_INV_STATE_CONFIRMED) {
            for (const pjsua_call_info &other : allCalls()) {
                if (other.id != callId && inConference(other.id))
                    HangUpCall(other.id, &other);
            }
        }
    }
    HangUpCall(callId);
}

// Links the call with each other member in both directions, so the conference is a full mesh. If C
// joins A and B, this adds A-C and B-C; the A-B link must exist already. The caller sets
// inConference beforehand, otherwise nothing happens.
void JoinConference(const pjsua_call_info &info)
{
    if (!started())
        return;
    CallContext *record = FindCallContext(info.id);
    if (!record)
        return;
    {
        std::lock_guard guard(record->lock);
        if (!record->inConference)
            return;
    }
    pjsua_call_id ids[PJSUA_MAX_CALLS];
    unsigned count = PJ_ARRAY_SIZE(ids);
    if (pjsua_enum_calls(ids, &count) != PJ_SUCCESS)
        count = 0;
    for (unsigned i = 0; i < count; ++i) {
        const pjsua_call_id other = ids[i];
        if (other == info.id || !pjsua_call_has_media(other))
            continue;
        CallContext *otherRecord = FindCallContext(other);
        if (!otherRecord)
            continue;
        int otherRecorder = -1;
        {
            std::lock_guard guard(otherRecord->lock);
            if (!otherRecord->inConference)
                continue;
            otherRecorder = otherRecord->recorderId;
        }
        const pjsua_conf_port_id otherSlot = pjsua_call_get_conf_port(other);
        if (info.conf_slot != PJSUA_INVALID_ID && otherSlot != PJSUA_INVALID_ID) {
            pjsua_conf_connect(info.conf_slot, otherSlot);
            pjsua_conf_connect(otherSlot, info.conf_slot);
        }
        // Read again on each pass, because starting a recording for an earlier member may have
        // changed it.
        int ownRecorder = -1;
        {
            std::lock_guard guard(record->lock);
            ownRecorder = record->recorderId;
        }
        // Recording spreads across the conference: a recording member makes the joining call
        // record, otherwise a recording newcomer makes the member record. An id of -1 means no
        // recorder.
        if (otherRecorder != -1)
            StartCallRecording(record, &info);
        else if (ownRecorder != -1)
            StartCallRecording(otherRecord);
        updateCallTab(other);
    }
    updateCallTab(info.id);
    SipEngine::Wake();
}

// Cuts the audio between the call and the other members. With suspend the inConference marks stay,
// so JoinConference can link the call again later; without it the call leaves for good. A null
// record is looked up from the call id.
void LeaveConference(const pjsua_call_info &info, CallContext *record, bool suspend)
{
    if (!started())
        return;
    if (!record)
        record = FindCallContext(info.id);
    if (!record)
        return;
    int recorderId = -1;
    {
        std::lock_guard guard(record->lock);
        if (!record->inConference)
            return;
        recorderId = record->recorderId;
    }
    if (recorderId != -1)
        StopCallRecording(record, false);

    int members = 0;
    CallContext *lastMember = nullptr;
    pjsua_call_id ids[PJSUA_MAX_CALLS];
    unsigned count = PJ_ARRAY_SIZE(ids);
    if (pjsua_enum_calls(ids, &count) != PJ_SUCCESS)
        count = 0;
    for (unsigned i = 0; i < count; ++i) {
        const pjsua_call_id other = ids[i];
        if (other == info.id)
            continue;
        CallContext *otherRecord = FindCallContext(other);
        if (!otherRecord)
            continue;
        {
            std::lock_guard guard(otherRecord->lock);
            if (!otherRecord->inConference)
                continue;
        }
        ++members;
        lastMember = otherRecord;
        const pjsua_conf_port_id otherSlot = pjsua_call_get_conf_port(other);
        if (info.conf_slot != PJSUA_INVALID_ID && otherSlot != PJSUA_INVALID_ID) {
            pjsua_conf_disconnect(info.conf_slot, otherSlot);
            pjsua_conf_disconnect(otherSlot, info.conf_slot);
        }
        if (!suspend)
            updateCallTab(other);
    }
    if (!suspend) {
        // A conference of one is none. When one of two members leaves, members is 1 and the
        // remaining call loses its mark too; when one of three leaves, members is 2 and both stay
        // in.
        if (members == 1 && lastMember) {
            {
                std::lock_guard guard(lastMember->lock);
                lastMember->inConference = false;
            }
            updateCallTab(info.id);
        }
        std::lock_guard guard(record->lock);
        record->inConference = false;
    }
    SipEngine::Wake();
}

// Holds the other confirmed members first, then the call itself. Calls already held or without
// media are skipped, so no needless re-INVITE is sent.
void HoldCallAndConference(const pjsua_call_info &info)
{
    if (!started())
        return;
    if (inConference(info.id)) {
        for (const pjsua_call_info &other : allCalls()) {
            if (other.id == info.id || !inConference(other.id))
                continue;
            if (other.state == PJSIP_INV_STATE_CONFIRMED && !heldOrNoMedia(other))
                pjsua_call_set_hold(other.id, nullptr);
        }
    }
    if (info.state == PJSIP_INV_STATE_CONFIRMED && !heldOrNoMedia(info))
        pjsua_call_set_hold(info.id, nullptr);
    SipEngine::Wake();
}

// Resumes the call together with its conference and holds the confirmed calls outside it, unless
// automatic conference is on. With a null info no call is resumed and the others are just held. A
// call still being set up may be passed too: it only causes the others to be held.
void ResumeCallHoldOthers(const pjsua_call_info *info)
{
    if (!started())
        return;
    const bool member = info && inConference(info->id);
    const bool autoConference = !theSettings.singleMode && theSettings.AC;
    for (const pjsua_call_info &other : allCalls()) {
        if (other.state != PJSIP_INV_STATE_CONFIRMED || (info && other.id == info->id))
            continue;
        if (member && inConference(other.id)) {
            if (heldOrNoMedia(other))
                resume(other.id);
        } else if (!heldOrNoMedia(other) && !autoConference) {
            pjsua_call_set_hold(other.id, nullptr);
        }
    }
    if (info && info->state == PJSIP_INV_STATE_CONFIRMED && heldOrNoMedia(*info))
        resume(info->id);
    SipEngine::Wake();
}

bool AnswerAnyRingingCall()
{
    if (!started())
        return false;
    // Checked before the search, since calling an empty std::function would throw.
    const auto hooks = hooksCopy();
    if (!hooks.answerCall)
        return false;
    for (const pjsua_call_info &info : allCalls()) {
        if (IsRingingIn(info)) {
            hooks.answerCall(info.id);
            // Only the first ringing call is handed over. True says the hook was called, not that
            // the call is answered.
            return true;
        }
    }
    return false;
}

void RejectCallBusy(pjsua_call_id callId, const QString &reason)
{
    if (!started())
        return;
    // pj_str only points into this buffer, so text must live until the hang-up call returns.
    QByteArray text = reason.toUtf8();
    pj_str_t reasonText = pj_str(text.data());
    pjsua_call_hangup(callId, 486, reason.isEmpty() ? nullptr : &reasonText, nullptr);
    SipEngine::Wake();
}

// Delay and loss each lower a rating r, which is then mapped to the score. With 40000 us round
// trip, 5000 us jitter and no loss, d is 20 + 270 + 5 = 295, id about 20.0, r about 74.2 and the
// result about 3.79.
float MosEstimate(uint32_t rttUs, uint32_t jitterUs, uint32_t newPackets, uint32_t newLosses)
{
    // No new packets counts as total loss, which also avoids dividing by zero. The score then
    // falls to about 1.03 even with no round trip or jitter.
    const float loss = newPackets == 0 ? 1.0f
                                       : static_cast<float>(newLosses) / static_cast<float>(newPackets + newLosses);
    const float d = static_cast<float>(rttUs) / 2000.0f + 30.0f + 140.0f + 100.0f
                    + static_cast<float>(jitterUs) / 1000.0f;
    float id = 0.024f * d;
    if (d >= 177.3f)
        id += 0.11f * (d - 177.3f);
    const float ie = 19.8f * std::log(1.0f + 29.7f * loss);
    const float r = 94.2f - id - ie;
    if (r < 0.0f)
        return 1.0f;
    if (r > 100.0f)
        return 4.5f;
    return 1.0f + 0.035f * r + 0.0000071f * r * (r - 60.0f) * (100.0f - r);
}

// Each successful call moves the baseline kept in the record, so the estimate covers the time
// since the previous one. On false, mos is left untouched.
bool EstimateCallMos(CallContext *record, float &mos)
{
    if (!started() || !record)
        return false;
    int callId = -1;
    {
        std::lock_guard guard(record->lock);
        callId = record->callId;
    }
    if (callId == -1 || !pjsua_call_has_media(callId))
        return false;
    pjsua_stream_stat stat;
    if (pjsua_call_get_stream_stat(callId, 0, &stat) != PJ_SUCCESS)
        return false;
    const uint32_t received = stat.rtcp.rx.pkt;
    const uint32_t lost = stat.rtcp.rx.loss;
    uint32_t newPackets = 0;
    uint32_t newLosses = 0;
    {
        std::lock_guard guard(record->lock);
        // The library's counters are running totals. With 1000 packets and 10 losses stored and
        // 1250 and 12 read now, the sample is 250 and 2.
        newPackets = received - record->lastRxPackets;
        newLosses = lost - record->lastLostPackets;
        record->lastRxPackets = received;
        record->lastLostPackets = lost;
    }
    mos = MosEstimate(stat.rtcp.rtt.last, stat.rtcp.rx.jitter.last, newPackets, newLosses);
    return true;
}

// The role matters because a placed call also passes through EARLY while the remote side rings.
bool IsRingingIn(const pjsua_call_info &info)
{
    return info.role == PJSIP_ROLE_UAS && (info.state == PJSIP_INV_STATE_INCOMING || info.state == PJSIP_INV_STATE_EARLY);
}
