#pragma once

#include <functional>

#include <pjsua-lib/pjsua.h>

#include <QString>

struct CallContext;

// Call helpers of the shared module "global". Every one does nothing (false)
// while the engine is stopped. HangUpCall and the helpers built on it run on
// the user-interface thread; JoinConference, LeaveConference and
// ResumeCallHoldOthers also run on library callback threads.

// What the helpers ask of the windows. endOfCall runs on the user-interface
// thread; updateCallTab and answerCall may run on any thread and must post.
struct CallHelperHooks
{
    std::function<void(const pjsua_call_info &info, CallContext *record)> endOfCall;
    std::function<void(pjsua_call_id callId)> updateCallTab;
    std::function<void(pjsua_call_id callId)> answerCall;
};
void SetCallHelperHooks(CallHelperHooks hooks);
// A copy of the hooks in force (any thread).
CallHelperHooks CallHelperHooksInForce();

// A call received (UAS) that is still ringing in: INCOMING or EARLY.
bool IsRingingIn(const pjsua_call_info &info);

void HangUpCall(pjsua_call_id callId, const pjsua_call_info *info = nullptr);
bool HangUpAllCalls(bool exceptLocalHold);
bool RejectRingingCalls();
void CancelOutgoingCalls();
void EndCallAndConference(pjsua_call_id callId);
void JoinConference(const pjsua_call_info &info);
void LeaveConference(const pjsua_call_info &info, CallContext *record, bool suspend);
void HoldCallAndConference(const pjsua_call_info &info);
void ResumeCallHoldOthers(const pjsua_call_info *info);
bool AnswerAnyRingingCall();
void RejectCallBusy(pjsua_call_id callId, const QString &reason);
bool EstimateCallMos(CallContext *record, float &mos);

// The E-model estimate (1.0 to 4.5) from the round trip and jitter in
// microseconds and the packets received and lost since the previous sample.
float MosEstimate(uint32_t rttUs, uint32_t jitterUs, uint32_t newPackets, uint32_t newLosses);
