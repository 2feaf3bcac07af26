/*
 * Takes a snapshot of a connected call from its record; the defaults stand when the engine is
 * stopped or the call has no record.
 */
#include "engine/CallStatus.h"

#include <mutex>

#include "engine/CallContext.h"
#include "engine/CallHelpers.h"
#include "engine/EngineState.h"

ConnectedCallState ReadConnectedCallState(int callId, bool withMos)
{
    ConnectedCallState state;
    if (!engineState().sipStarted)
        return state;
    CallContext *record = FindCallContext(callId);
    if (!record)
        return state;
    {
        std::lock_guard guard(record->lock);
        state.present = true;
        state.holdDuration = record->holdDuration;
        state.secure = record->secureMedia == 1;
    }
    // The lock's block has ended here, so the estimate runs without this guard held.
    if (withMos)
        state.hasMos = EstimateCallMos(record, state.mos);
    return state;
}
