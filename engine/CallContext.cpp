#include "engine/CallContext.h"

#include "engine/EngineState.h"

#include <atomic>
#include <map>

namespace {
// Guards the look-up and the attachment together, so that two threads never
// attach two records to one call. Only the library's user-data accessors,
// which take no lock of the library, run under it.
std::mutex attachLock;
// Records attached right now, each with the call it was made for. The library
// gives a call made for a transfer, and one that replaces another, the user
// data of the call it came from: such a record is that other call's, never
// this call's, and is neither used nor freed through this call.
std::map<CallContext *, pjsua_call_id> attached;
std::atomic<int> liveRecords{0};
// The call id of a placed call's record before the library has named the call.
constexpr pjsua_call_id kNotYetPlaced = -1;

bool validCallId(pjsua_call_id callId)
{
    return callId >= 0 && callId < static_cast<int>(pjsua_call_get_max_count());
}

// The record attached to the call when it was made for it (attachLock held).
CallContext *ownRecord(pjsua_call_id callId)
{
    auto *record = static_cast<CallContext *>(pjsua_call_get_user_data(callId));
    const auto it = record ? attached.find(record) : attached.end();
    if (it == attached.end())
        return nullptr;
    if (it->second == kNotYetPlaced) {
        // Only the call it was placed with carries a record not yet placed:
        // its first look-up names it. Nobody else holds the record yet.
        it->second = callId;
        record->callId = callId;
    }
    return it->second == callId ? record : nullptr;
}
} // namespace

CallContext::CallContext(int id)
    : callId(id)
{
    // No callback yet: the call-state handling sets one when it arms the timer.
    pj_bzero(&hangupTimer, sizeof hangupTimer);
    hangupTimer.id = -1;
    ++liveRecords;
}

CallContext::~CallContext()
{
    --liveRecords;
}

int LiveCallContextCount()
{
    return liveRecords.load();
}

CallContext *GetOrCreateCallContext(pjsua_call_id callId)
{
    if (!engineState().sipStarted.load() || !validCallId(callId))
        return nullptr;
    std::lock_guard guard(attachLock);
    CallContext *record = ownRecord(callId);
    if (!record) {
        // In place of nothing, or of another call's record (left to that call).
        record = new CallContext(callId);
        pjsua_call_set_user_data(callId, record);
        attached.emplace(record, callId);
    }
    return record;
}

CallContext *NewPlacedCallContext()
{
    if (!engineState().sipStarted.load())
        return nullptr;
    auto *record = new CallContext(kNotYetPlaced);
    std::lock_guard guard(attachLock);
    attached.emplace(record, kNotYetPlaced);
    return record;
}

CallContext *TakeBackPlacedCallContext(CallContext *record)
{
    if (!record)
        return nullptr;
    std::lock_guard guard(attachLock);
    const auto it = attached.find(record);
    if (it == attached.end())
        return nullptr;
    const pjsua_call_id callId = it->second;
    if (validCallId(callId) && pjsua_call_get_user_data(callId) == record)
        pjsua_call_set_user_data(callId, nullptr);
    attached.erase(it);
    return record;
}

CallContext *RetainCallContext(pjsua_call_id callId)
{
    if (!engineState().sipStarted.load() || !validCallId(callId))
        return nullptr;
    // Under the lock that detaching takes: an attached record still holds the
    // call's own reference, so it cannot go while this one is taken.
    std::lock_guard guard(attachLock);
    CallContext *record = ownRecord(callId);
    if (record)
        record->references.fetch_add(1);
    return record;
}

CallContext *RetainCallContext(CallContext *record)
{
    if (record)
        record->references.fetch_add(1);
    return record;
}

void ReleaseCallContext(CallContext *record)
{
    if (record && record->references.fetch_sub(1) == 1)
        delete record;
}

CallContext *FindCallContext(pjsua_call_id callId)
{
    if (!engineState().sipStarted.load() || !validCallId(callId))
        return nullptr;
    std::lock_guard guard(attachLock);
    return ownRecord(callId);
}

CallContext *DetachCallContext(pjsua_call_id callId)
{
    if (!validCallId(callId))
        return nullptr;
    std::lock_guard guard(attachLock);
    CallContext *record = ownRecord(callId);
    // Another call's record goes from this call too, but stays with its call.
    if (pjsua_call_get_user_data(callId))
        pjsua_call_set_user_data(callId, nullptr);
    if (record)
        attached.erase(record);
    return record;
}

void ReleaseAttachedCallContexts()
{
    std::map<CallContext *, pjsua_call_id> records;
    {
        std::lock_guard guard(attachLock);
        records.swap(attached);
    }
    for (const auto &entry : records)
        ReleaseCallContext(entry.first);
}
