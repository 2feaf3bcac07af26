#include "engine/IncomingCall.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <pjsua-lib/pjsua_internal.h>

#include <QRegularExpression>

#include "core/CallEventCommand.h"
#include "core/DialPlan.h"
#include "core/Log.h"
#include "core/SipUri.h"
#include "engine/AnswerCall.h"
#include "engine/CallContext.h"
#include "engine/CallHelpers.h"
#include "engine/EngineState.h"
#include "engine/PjText.h"
#include "engine/SipAddress.h"
#include "engine/SipEngine.h"
#include "engine/WindowMessages.h"
#include "settings/SettingsStore.h"

namespace {

std::mutex lastAnsweredLock;
QString lastAnswered;

// Calls whose incoming-call command still runs, by call id, with their SIP
// Call-ID (the library reuses call ids). Nothing else happens under the lock:
// no library call, no record lock.
std::mutex pendingLock;
std::condition_variable pendingDone;
std::map<int, QByteArray> pendingRules;
int commandThreads = 0;

// What on_incoming_call read from the INVITE, which lives only during the callback.
struct InviteHeaders
{
    std::optional<QString> xAutoAnswer;
    std::optional<QString> callInfo;
};

std::optional<QString> headerValue(const pjsip_rx_data *rdata, const char *name)
{
    if (!rdata || !rdata->msg_info.msg)
        return std::nullopt;
    const pj_str_t hname = pj_str(const_cast<char *>(name));
    const auto *hdr = static_cast<const pjsip_generic_string_hdr *>(
        pjsip_msg_find_hdr_by_name(rdata->msg_info.msg, &hname, nullptr));
    if (!hdr)
        return std::nullopt;
    return StringFromPj(hdr->hvalue);
}

QString callerAddress(const SipUriParts &parts)
{
    return parts.user + u'@' + parts.domain;
}

// Identity headers come from a server that vouches for them; a caller that
// reached us directly by address could claim anything in them.
bool identityTrusted(pjsua_acc_id accId)
{
    const int sipAccount = engineState().sipAccountId.load();
    return sipAccount >= 0 && accId == sipAccount && accId != engineState().localAccountId.load();
}

// Whether the automatic answer can be given here and now, without the main
// window: it would answer at once too (no beep to play first, no other call to
// count or, in single-call mode, to hang up), and the answer is audio only
// (a video answer shows the local preview first). otherCalls: the other calls
// that are neither ringing in nor ended.
bool answerHere(const IncomingCallDecision &d, const pjsua_call_info &info, int otherCalls)
{
    if (!d.answerNow || d.forwardNow || theSettings.localDTMF)
        return false;
    if (info.rem_vid_cnt > 0 && !theSettings.disableVideo)
        return false;
    if (otherCalls > 0 && (theSettings.singleMode || QString(theSettings.autoAnswerCalls) != u"all"))
        return false;
    return true;
}

void markSilent(CallContext *record)
{
    std::lock_guard guard(record->lock);
    record->silent = true;
}

// The rules from step "enumerate the calls" on. Library calls here are made
// without any record lock held. inCallback: run by the incoming-call callback
// itself (the call's dialog locked, so none of its other callbacks can come
// in between), where an automatic answer may be given at once.
// A reference on a record, dropped at the end of the scope.
struct RecordReference
{
    CallContext *record;
    ~RecordReference() { ReleaseCallContext(record); }
};

OwnedPayload<CallContext> heldReference(CallContext *record)
{
    return OwnedPayload<CallContext>(RetainCallContext(record), &ReleaseCallContext);
}

void applyRules(pjsua_call_id callId, const InviteHeaders &headers, bool inCallback)
{
    auto info = NewCallInfoCopy();
    if (pjsua_call_get_info(callId, info.get()) != PJ_SUCCESS)
        return;
    // Off the callback (after the command) the caller may cancel while the
    // rules run: the record stays alive for them, and for the windows until
    // they have handled the message, whatever the call's end does meanwhile.
    CallContext *record = RetainCallContext(callId);
    if (!record)
        return;
    const RecordReference reference{record};
    if (!inCallback && IncomingRulesGapForTests())
        IncomingRulesGapForTests()(callId);

    QString asserted;
    {
        std::lock_guard guard(record->lock);
        asserted = record->assertedIdentity;
    }
    const SipUriParts caller = ParseCallerUri(StringFromPj(info->remote_info), asserted);
    const QString address = callerAddress(caller);

    IncomingCallFacts facts;
    facts.callerUser = caller.user;
    facts.callerDomain = caller.domain;
    const SipUriParts called = SplitSipUri(StringFromPj(info->local_info));
    facts.calledUser = called.user;
    facts.calledDomain = called.domain;
    facts.sipCallId = QByteArray(info->call_id.ptr, static_cast<qsizetype>(info->call_id.slen));
    facts.lastAnsweredCallId = LastAnsweredCallId();

    // Room for every call the library can hold, so that a limit above a few
    // calls is counted right.
    std::vector<pjsua_call_id> ids(PJSUA_MAX_CALLS);
    unsigned count = static_cast<unsigned>(ids.size());
    if (pjsua_enum_calls(ids.data(), &count) != PJ_SUCCESS)
        count = 0;
    int active = 0;
    int otherCalls = 0;
    bool duplicate = false;
    for (unsigned i = 0; i < count && !duplicate; ++i) {
        pjsua_call_info other;
        if (pjsua_call_get_info(ids[i], &other) != PJ_SUCCESS)
            continue;
        CallContext *otherRecord = FindCallContext(ids[i]);
        QString otherAsserted;
        bool endedByUser = false;
        if (otherRecord) {
            std::lock_guard guard(otherRecord->lock);
            otherAsserted = otherRecord->assertedIdentity;
            endedByUser = otherRecord->endedByUser;
        }
        // A call that has just ended is no duplicate: the caller may call back at once.
        if (ids[i] != callId && other.state != PJSIP_INV_STATE_DISCONNECTED
            && callerAddress(ParseCallerUri(StringFromPj(other.remote_info), otherAsserted)) == address) {
            duplicate = true;
            break;
        }
        if (other.state != PJSIP_INV_STATE_DISCONNECTED && !endedByUser)
            ++active;
        if (ids[i] != callId && other.state != PJSIP_INV_STATE_DISCONNECTED && !IsRingingIn(other))
            ++otherCalls;
    }
    facts.duplicateCaller = duplicate;
    facts.activeCalls = active;

    facts.callWaiting = theSettings.callWaiting;
    facts.maxConcurrentCalls = theSettings.maxConcurrentCalls;
    facts.denyIncoming = theSettings.denyIncoming;
    facts.DND = theSettings.DND;
    facts.accountId = theSettings.accountId;
    facts.accountUsername = CurrentAccountUsername();
    facts.accountDomain = CurrentAccountDomain();
    facts.autoAnswer = theSettings.autoAnswer;
    facts.AA = theSettings.AA;
    facts.autoAnswerDelay = theSettings.autoAnswerDelay;
    facts.autoAnswerNumber = theSettings.autoAnswerNumber;
    facts.xAutoAnswerHeader = headers.xAutoAnswer;
    facts.callInfoHeader = headers.callInfo;
    facts.forwarding = theSettings.forwarding;
    facts.FWD = theSettings.FWD;
    facts.forwardingNumber = theSettings.forwardingNumber;
    facts.forwardingDelay = theSettings.forwardingDelay;
    IncomingCallState &state = incomingCallState();
    facts.autoAnswerTimerFree = state.autoAnswerCallId.load() == -1;
    facts.forwardTimerFree = state.forwardCallId.load() == -1;

    const IncomingCallDecision decision = DecideIncomingCall(facts);
    if (decision.refused()) {
        markSilent(record);
        if (decision.refuseCode == 486) {
            RejectCallBusy(callId, decision.refuseReason);
        } else {
            pjsua_call_answer(callId, static_cast<unsigned>(decision.refuseCode), nullptr, nullptr);
            SipEngine::Wake();
        }
        return;
    }

    if (decision.forwardTimerMs > 0) {
        int expected = -1;
        if (state.forwardCallId.compare_exchange_strong(expected, callId))
            SetMainWindowTimer(IDT_FORWARD, decision.forwardTimerMs);
    }
    bool answerNow = decision.answerNow;
    if (decision.answerTimerMs > 0) {
        int expected = -1;
        if (state.autoAnswerCallId.compare_exchange_strong(expected, callId))
            SetMainWindowTimer(IDT_AUTO_ANSWER, decision.answerTimerMs);
    }
    {
        std::lock_guard guard(record->lock);
        record->forwardNow = decision.forwardNow;
        record->answerNow = answerNow;
    }
    auto incoming = std::make_unique<CallMessageEvent>(UWM_INCOMING_CALL, std::move(info), record,
                                                       heldReference(record));
    if (!inCallback || !answerHere(decision, *incoming->callInfo, otherCalls)) {
        PostToMainWindow(std::move(incoming));
        return;
    }
    // The 200 at once, on this thread, rather than after a trip through the
    // main window's queue; the main window then does only its part (ring
    // sound stopped, the balloon or the window brought forward). The states
    // the answer brings are posted after UWM_INCOMING_CALL, as they would be.
    HeldPosts held;
    const pjsua_call_info &call = *incoming->callInfo;
    const bool answered = AnswerWith200(
        callId, QString::fromUtf8(call.call_id.ptr, static_cast<qsizetype>(call.call_id.slen)), false);
    {
        std::lock_guard guard(record->lock);
        record->answeredAtOnce = answered;
    }
    held.Release(std::move(incoming));
}

void runCommandThenRules(pjsua_call_id callId, QByteArray sipCallId, QString command, QString argument,
                         InviteHeaders headers)
{
    RunCommand(command, argument, kCommandWaitMs);
    // Still the same call, and not ended meanwhile?
    bool stillPending = false;
    {
        std::lock_guard guard(pendingLock);
        const auto it = pendingRules.find(callId);
        stillPending = it != pendingRules.end() && it->second == sipCallId;
    }
    if (stillPending && engineState().sipStarted.load()) {
        pj_thread_desc desc;
        pj_thread_t *thread = nullptr;
        if (!pj_thread_is_registered())
            pj_thread_register("zt-incoming", desc, &thread);
        pjsua_call_info info;
        if (pjsua_call_get_info(callId, &info) == PJ_SUCCESS
            && QByteArray(info.call_id.ptr, static_cast<qsizetype>(info.call_id.slen)) == sipCallId
            && info.state == PJSIP_INV_STATE_INCOMING) {
            bool own = false;
            {
                std::lock_guard guard(pendingLock);
                // The call-state callback may have taken it away in between:
                // then it has already treated the call as never shown.
                own = pendingRules.erase(callId) == 1;
            }
            if (own)
                applyRules(callId, headers, false);
        }
    }
    std::lock_guard guard(pendingLock);
    pendingRules.erase(callId);
    --commandThreads;
    pendingDone.notify_all();
}

} // namespace

std::function<void(pjsua_call_id)> &IncomingRulesGapForTests()
{
    static std::function<void(pjsua_call_id)> gap;
    return gap;
}

IncomingCallState &incomingCallState()
{
    static IncomingCallState state;
    return state;
}

QString LastAnsweredCallId()
{
    std::lock_guard guard(lastAnsweredLock);
    return lastAnswered;
}

void SetLastAnsweredCallId(const QString &sipCallId)
{
    std::lock_guard guard(lastAnsweredLock);
    lastAnswered = sipCallId;
}

void ResetIncomingCallState()
{
    incomingCallState().autoAnswerCallId = -1;
    incomingCallState().forwardCallId = -1;
    SetLastAnsweredCallId({});
}

QString ShortUserAgent(const QString &value)
{
    for (qsizetype i = 1; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'~' || c == u'+' || c == u'-')
            return value.left(i);
    }
    return value;
}

std::optional<int> HeaderAutoAnswerDelay(const std::optional<QString> &xAutoAnswer,
                                         const std::optional<QString> &callInfo, int configuredDelay)
{
    if (xAutoAnswer) {
        const QString v = xAutoAnswer->toLower();
        if (v == u"true" || v == u"1")
            return configuredDelay;
    }
    if (!callInfo)
        return std::nullopt;
    const QString v = callInfo->toLower();
    if (v.contains(u"auto answer"))
        return configuredDelay;
    static const QRegularExpression pattern(QStringLiteral("answer-after=([0-9]+)"));
    const QRegularExpressionMatch m = pattern.match(v);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const int delay = m.captured(1).toInt(&ok);
    if (!ok)
        return std::nullopt; // a number beyond any sensible delay: no request
    return delay;
}

QString DenyReason(const IncomingCallFacts &f)
{
    const QString &rule = f.denyIncoming;
    const QString denied = QStringLiteral("Denied");
    if (rule == u"all")
        return denied;
    if (rule == u"button")
        return f.DND ? QStringLiteral("Do Not Disturb") : QString();
    if (rule == u"user")
        return f.calledUser != f.accountUsername ? denied : QString();
    if (rule == u"domain")
        return f.accountId != 0 && f.calledDomain != f.accountDomain ? denied : QString();
    if (rule == u"remotedomain")
        return f.accountId != 0 && f.callerDomain != f.accountDomain ? denied : QString();
    if (rule == u"userdomain") {
        if (f.calledUser != f.accountUsername)
            return denied;
        if (!f.accountDomain.isEmpty() && f.calledDomain != f.accountDomain)
            return denied;
        return {};
    }
    return {};
}

IncomingCallDecision DecideIncomingCall(const IncomingCallFacts &f)
{
    IncomingCallDecision d;
    if (f.duplicateCaller) {
        d.refuseCode = 486;
        d.refuseReason = QStringLiteral("Call already exists");
        return d;
    }
    if ((!f.callWaiting && f.activeCalls > 1) || (f.maxConcurrentCalls >= 1 && f.activeCalls > f.maxConcurrentCalls)) {
        d.refuseCode = 486;
        d.refuseReason = QStringLiteral("Active calls limit");
        return d;
    }
    if (!f.lastAnsweredCallId.isEmpty() && f.lastAnsweredCallId.toUtf8() == f.sipCallId) {
        d.refuseCode = 487;
        return d;
    }
    if (const QString reason = DenyReason(f); !reason.isEmpty()) {
        d.refuseCode = 486;
        d.refuseReason = reason;
        return d;
    }

    bool answer = false;
    int delay = f.autoAnswerDelay;
    if (f.autoAnswer == u"all") {
        answer = true;
    } else if (f.autoAnswer == u"button") {
        answer = f.AA;
    } else if (f.autoAnswer == u"header") {
        if (const auto headerDelay = HeaderAutoAnswerDelay(f.xAutoAnswerHeader, f.callInfoHeader, f.autoAnswerDelay)) {
            answer = true;
            delay = *headerDelay;
        }
    }
    if (answer && !f.autoAnswerNumber.isEmpty()) {
        bool matched = false;
        static const QRegularExpression separators(QStringLiteral("[;|]"));
        for (const QString &piece : f.autoAnswerNumber.split(separators)) {
            const QString pattern = piece.trimmed();
            if (!pattern.isEmpty() && WildcardMatch(pattern, f.callerUser, QString())) {
                matched = true;
                break;
            }
        }
        answer = matched;
    }

    if (!f.forwardingNumber.isEmpty() && (f.forwarding == u"all" || (f.forwarding == u"button" && f.FWD))) {
        if (f.forwardingDelay < 1) {
            d.forwardNow = true;
        } else {
            const bool answerFirst = answer && delay >= 1 && f.autoAnswerTimerFree && delay < f.forwardingDelay;
            if (!answerFirst && f.forwardTimerFree)
                d.forwardTimerMs = f.forwardingDelay * 1000;
        }
    }
    if (answer) {
        if (delay < 1)
            d.answerNow = true;
        else if (f.autoAnswerTimerFree)
            d.answerTimerMs = delay * 1000;
    }
    return d;
}

void on_incoming_call(pjsua_acc_id accId, pjsua_call_id callId, pjsip_rx_data *rdata)
{
    pjsua_call_info info;
    if (pjsua_call_get_info(callId, &info) != PJ_SUCCESS)
        return;
    CallContext *record = GetOrCreateCallContext(callId);
    if (!record)
        return;

    if (theSettings.forceCodec) {
        // This callback runs with the call's dialog locked: its negotiator can be reached directly.
        pjsua_call *call = &pjsua_var.calls[callId];
        if (call->inv && call->inv->neg)
            pjmedia_sdp_neg_set_prefer_remote_codec_order(call->inv->neg, PJ_FALSE);
    }

    QString divertedFrom;
    if (const auto diversion = headerValue(rdata, "Diversion")) {
        const SipUriParts parts = SplitSipUri(*diversion);
        divertedFrom = parts.user.isEmpty() ? parts.domain : parts.user;
    }
    const QString asserted = identityTrusted(accId) ? ReadAssertedIdentity(rdata) : QString();
    QString userAgent;
    if (const auto agent = headerValue(rdata, "User-Agent"))
        userAgent = ShortUserAgent(*agent);
    {
        std::lock_guard guard(record->lock);
        if (!divertedFrom.isEmpty())
            record->divertedFrom = divertedFrom;
        record->assertedIdentity = asserted;
        if (!userAgent.isEmpty())
            record->userAgent = userAgent;
    }

    InviteHeaders headers;
    headers.xAutoAnswer = headerValue(rdata, "X-AUTOANSWER");
    headers.callInfo = headerValue(rdata, "Call-Info");

    const QString command = theSettings.cmdIncomingCall;
    if (command.isEmpty()) {
        applyRules(callId, headers, true);
        return;
    }
    // The command may take up to 10 s: it is waited for on a thread of its
    // own, and the rules follow there, so that no library lock stays taken.
    const SipUriParts caller = ParseCallerUri(StringFromPj(info.remote_info), asserted);
    const QByteArray sipCallId(info.call_id.ptr, static_cast<qsizetype>(info.call_id.slen));
    {
        std::lock_guard guard(pendingLock);
        pendingRules[callId] = sipCallId;
        ++commandThreads;
    }
    try {
        std::thread(runCommandThenRules, callId, sipCallId, command, caller.user, headers).detach();
    } catch (const std::system_error &) {
        {
            std::lock_guard guard(pendingLock);
            pendingRules.erase(callId);
            --commandThreads;
        }
        applyRules(callId, headers, true);
    }
}

bool IncomingRulesPendingEnded(pjsua_call_id callId)
{
    std::lock_guard guard(pendingLock);
    return pendingRules.erase(callId) == 1;
}

void WaitForIncomingCommandThreads(int timeoutMs)
{
    std::unique_lock guard(pendingLock);
    pendingDone.wait_for(guard, std::chrono::milliseconds(timeoutMs), [] { return commandThreads == 0; });
}
