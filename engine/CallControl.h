#pragma once

#include <pjsua-lib/pjsua.h>

// Puts the call-control callbacks (incoming calls, call states, media,
// transfers, transactions, DTMF, message-waiting, instant messages, NAT) into
// a callback table for SipEngine::Hooks.
void FillCallControlCallbacks(pjsua_callback &cb);

// Engine start: the waiting-call members and the last answered Call-ID reset.
void CallControlBeforeStart();
// Engine stop, before the library goes: the sound player released, and the
// threads of incoming-call commands waited for (bounded).
void CallControlBeforeStop();
