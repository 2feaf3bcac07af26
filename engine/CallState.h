#pragma once

#include <pjsua-lib/pjsua.h>

#include <QString>

#include "engine/CallSnapshot.h"
#include "engine/CallStateText.h"

struct CallContext;

// The library callback of call-state changes. Library thread. Does the
// library-side work of the state (holds on CALLING and CONNECTING, automatic
// recording and the duration limit on CONFIRMED, detaching the record on
// DISCONNECTED) and posts UWM_CALL_STATE; nothing for a silent (refused) call.
// At DISCONNECTED the posted event owns the record. A DISCONNECTED with 481
// posts no state, but its record is detached and handed to the main window's
// queue to be freed there, after any event that still points at it.
void on_call_state(pjsua_call_id callId, pjsip_event *e);

// The record of a placement that failed (NewPlacedCallContext): freed behind
// any notice of the windows that may still point at it. Any thread.
void DiscardPlacedCallContext(CallContext *record);

// Time-out of CallContext.hangupTimer: ends the call with a BYE carrying
// "Warning: 399 localhost \"Call duration exceeded\"". Library timer thread.
void OnCallDurationExceeded(pj_timer_heap_t *heap, pj_timer_entry *entry);

