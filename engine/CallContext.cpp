#include "engine/CallContext.h"

#include "engine/EngineState.h"

#include <set>

namespace {
// Guards the look-up and the attachment together, so that two threads never
// attach two records to one call. Only the library's user-data accessors,
// which take no lock of the library, run under it.
std::mutex attachLock;
// Records attached to a call right now.
std::set<CallContext *> attached;

bool validCallId(pjsua_call_id callId)
{
    return callId >= 0 && callId < static_cast<int>(pjsua_call_get_max_count());
}
} // namespace

CallContext::CallContext(int id)
    : callId(id)
{
    // No callback yet: the call-state handling sets one when it arms the timer.
    pj_bzero(&hangupTimer, sizeof hangupTimer);
    hangupTimer.id = -1;
}

CallContext::~CallContext() = default;

CallContext *GetOrCreateCallContext(pjsua_call_id callId)
{
    if (!engineState().sipStarted.load() || !validCallId(callId))
        return nullptr;
    std::lock_guard guard(attachLock);
    auto *record = static_cast<CallContext *>(pjsua_call_get_user_data(callId));
    if (!record) {
        record = new CallContext(callId);
        pjsua_call_set_user_data(callId, record);
        attached.insert(record);
    }
    return record;
}

CallContext *FindCallContext(pjsua_call_id callId)
{
    if (!engineState().sipStarted.load() || !validCallId(callId))
        return nullptr;
    std::lock_guard guard(attachLock);
    return static_cast<CallContext *>(pjsua_call_get_user_data(callId));
}

CallContext *DetachCallContext(pjsua_call_id callId)
{
    if (!validCallId(callId))
        return nullptr;
    std::lock_guard guard(attachLock);
    auto *record = static_cast<CallContext *>(pjsua_call_get_user_data(callId));
    if (record) {
        pjsua_call_set_user_data(callId, nullptr);
        attached.erase(record);
    }
    return record;
}

void ReleaseAttachedCallContexts()
{
    std::set<CallContext *> records;
    {
        std::lock_guard guard(attachLock);
        records.swap(attached);
    }
    for (CallContext *record : records)
        delete record;
}
