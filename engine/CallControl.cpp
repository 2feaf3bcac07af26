/*
 * Points the library's callback table at the engine's handlers, and brackets an engine run:
 * waiting-call state is reset before the start, sound and command threads are wound up before the
 * stop.
 */
#include "engine/CallControl.h"

#include "core/CallEventCommand.h"
#include "engine/AudioLevels.h"
#include "engine/CallEvents.h"
#include "engine/CallState.h"
#include "engine/IncomingCall.h"
#include "engine/SoundPlayer.h"

void FillCallControlCallbacks(pjsua_callback &cb)
{
    cb.on_incoming_call = &on_incoming_call;
    cb.on_call_state = &on_call_state;
    cb.on_call_media_state = &on_call_media_state;
    cb.on_call_transfer_request2 = &on_call_transfer_request2;
    cb.on_call_transfer_status = &on_call_transfer_status;
    cb.on_call_replace_request2 = &on_call_replace_request2;
    cb.on_call_replaced = &on_call_replaced;
    cb.on_call_tsx_state = &on_call_tsx_state;
    cb.on_dtmf_digit = &on_dtmf_digit;
    cb.on_mwi_info = &on_mwi_info;
    cb.on_pager2 = &on_pager2;
    cb.on_pager_status2 = &on_pager_status2;
    cb.on_nat_detect = &on_nat_detect;
    // Without this entry SetMicLevel would not learn that a device was reopened and would skip a
    // volume it had already set.
    cb.on_snd_dev_operation = &OnSoundDeviceOperation;
}

void CallControlBeforeStart()
{
    ResetIncomingCallState();
}

void CallControlBeforeStop()
{
    ReleaseSoundPlayer();
    WaitForIncomingCommandThreads(kCommandWaitMs + 1000);
}
