#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include <pjsua-lib/pjsua.h>

#include <QString>

struct ToneGenerator;

// The system's own record of one call, hung on the library's call as its user
// data. Library callback threads and the user-interface thread both reach it:
// every field is read and written under `lock`, in short stretches, and no
// library function is called while the lock is held (copy out, unlock, call).
// A thread holding one record's lock never takes another record's lock.
struct CallContext
{
    explicit CallContext(int id);
    ~CallContext();
    CallContext(const CallContext &) = delete;
    CallContext &operator=(const CallContext &) = delete;

    std::recursive_mutex lock;

    int callId;
    ToneGenerator *toneGenerator = nullptr;
    int recorderId = -1;
    pj_timer_entry hangupTimer;
    bool endedByUser = false;
    int secureMedia = 0;
    uint32_t lastRxPackets = 0;
    uint32_t lastLostPackets = 0;
    QString callerName;
    QString userAgent;
    QString divertedFrom;
    QString assertedIdentity;
    QString pendingDtmf;
    QString cancelReason;
    bool inConference = false;
    bool answerNow = false;
    bool forwardNow = false;
    bool silent = false;
    // The incoming-call callback answered the call automatically itself
    // (nothing of the windows was needed first); the main window's handler
    // then only does the windows' part of the answer.
    bool answeredAtOnce = false;
    int holdDuration = -1;
    int finalDuration = -1;

    // A recorder is being created or joined for this call (the lock is not
    // held meanwhile); a second start waits for nothing and does nothing.
    bool recordingPending = false;
    // The windows have handled the call's end: a notice of the call that
    // still comes (posted from another thread before the end) is too late.
    bool endHandled = false;

    // References: the call's own (from creation until the record is detached
    // and handed on), and one for each holder that must outlive the call's end
    // (ReleaseCallContext drops one; the last frees the record).
    std::atomic<int> references{1};
};

// Keeps the call's record alive past the call's end: the record, with one
// more reference, taken while it is still attached (null when the call has
// none). Any thread.
CallContext *RetainCallContext(pjsua_call_id callId);
// One more reference on a record the caller already holds one on.
CallContext *RetainCallContext(CallContext *record);
// Drops one reference; the last one frees the record. Any thread; null does nothing.
void ReleaseCallContext(CallContext *record);

// The record of the call, created and attached when it has none of its own
// yet (a call the library made for a transfer or a replacement starts with
// the other call's record, which stays that call's); null for a call id
// outside the library's range or while the engine is stopped. Any thread.
CallContext *GetOrCreateCallContext(pjsua_call_id callId);

// A record for a call about to be placed, not yet on any call: handed to the
// library as the new call's user data (pjsua_call_make_call), so that the
// call's very first state already finds it with what the caller put in it.
// The first look-up through that call binds it to the call. Null while the
// engine is stopped. Any thread.
CallContext *NewPlacedCallContext();

// After a placement that failed: takes the record back unless a call's end
// has already detached it (then its owner frees it). A record the caller
// gets back may still be pointed at by notices queued for the windows; it
// must be freed behind them. Any thread.
CallContext *TakeBackPlacedCallContext(CallContext *record);

// The record made for the call, or null when it has none. Any thread.
CallContext *FindCallContext(pjsua_call_id callId);

// Detaches the record from the call and hands it to the caller, who frees it
// (delete) once nothing else can reach it. Null when the call had none.
CallContext *DetachCallContext(pjsua_call_id callId);

// Records that exist right now, attached or on their way to be freed. Any
// thread; for checks that every call's record is freed.
int LiveCallContextCount();

// Frees every record still attached to a call once the library is gone (the
// engine's stop: no call can reach them any more). User-interface thread.
void ReleaseAttachedCallContexts();
