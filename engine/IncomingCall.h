#pragma once

#include <functional>

#include <optional>

#include <pjsua-lib/pjsua.h>

#include <QByteArray>
#include <QString>

#include "engine/IncomingCallState.h"

// The rules every new incoming call passes before the user sees it: refusals
// (duplicate caller, call limits, a call already answered, do-not-disturb and
// deny rules), automatic answer and forwarding.

// What the rules are decided from: the call, the other calls and the settings.
struct IncomingCallFacts
{
    QString callerUser;
    QString callerDomain;
    QString calledUser;   // user part of the called address (To)
    QString calledDomain;
    QByteArray sipCallId;
    QString lastAnsweredCallId;
    bool duplicateCaller = false; // another current call has the same user@domain
    int activeCalls = 1;          // the new call included

    bool callWaiting = false;
    int maxConcurrentCalls = 0;
    QString denyIncoming;
    bool DND = false;
    int accountId = 0;
    QString accountUsername;
    QString accountDomain;

    QString autoAnswer;
    bool AA = false;
    int autoAnswerDelay = 0;
    QString autoAnswerNumber;
    std::optional<QString> xAutoAnswerHeader;
    std::optional<QString> callInfoHeader;

    QString forwarding;
    bool FWD = false;
    QString forwardingNumber;
    int forwardingDelay = 0;

    bool autoAnswerTimerFree = true; // no IDT_AUTO_ANSWER pending
    bool forwardTimerFree = true;    // no IDT_FORWARD pending
};

struct IncomingCallDecision
{
    int refuseCode = 0; // 0: not refused; else 486 or 487
    QString refuseReason;
    bool answerNow = false;
    bool forwardNow = false;
    int answerTimerMs = 0;  // start IDT_AUTO_ANSWER for this call (0: no)
    int forwardTimerMs = 0; // start IDT_FORWARD for this call (0: no)

    bool refused() const { return refuseCode != 0; }
};

// The pure decision. Thread: any.
IncomingCallDecision DecideIncomingCall(const IncomingCallFacts &facts);

// The reason phrase of the deny rule ("Denied", "Do Not Disturb"), empty when
// the rule lets the call through.
QString DenyReason(const IncomingCallFacts &facts);

// The automatic-answer request of the INVITE's headers: nullopt when there is
// none, else the delay in seconds (the configured one, or the "answer-after"
// value). An "answer-after" number that does not fit an int is no request.
std::optional<int> HeaderAutoAnswerDelay(const std::optional<QString> &xAutoAnswer,
                                         const std::optional<QString> &callInfo, int configuredDelay);

// The "User-Agent" value kept for a call: cut before the first '~', '+' or '-'
// that stands after the first character.
QString ShortUserAgent(const QString &value);

// The library callback. With an incoming-call command set, the command runs
// and is waited for on a thread of its own, and the rules follow there, so no
// library lock is held during the wait.
void on_incoming_call(pjsua_acc_id accId, pjsua_call_id callId, pjsip_rx_data *rdata);

// Called by the call-state callback when a call reaches DISCONNECTED: true
// when its rules had not been applied yet (the command was still running);
// such a call was never shown and is treated as silent.
bool IncomingRulesPendingEnded(pjsua_call_id callId);

// Tests only: runs on the incoming-call command's thread once its rules hold
// the call's record, just before they hand the call to the windows (a caller
// may cancel right then). Empty in the program.
std::function<void(pjsua_call_id callId)> &IncomingRulesGapForTests();

// Waits (bounded) until no incoming-call command thread runs; engine stop.
void WaitForIncomingCommandThreads(int timeoutMs);
