#pragma once

#include <QByteArray>
#include <QString>

#include "core/SipUri.h"

// Plain copies of a call's library information and of its record, for the
// windows (which never include the library's headers). Thread: any.

struct CallContext;
struct pjsua_call_info;
class CallMessageEvent;

// Call states and roles as the library numbers them.
enum CallStateValue : int {
    CALL_NULL = 0,
    CALL_CALLING = 1,
    CALL_INCOMING = 2,
    CALL_EARLY = 3,
    CALL_CONNECTING = 4,
    CALL_CONFIRMED = 5,
    CALL_DISCONNECTED = 6,
};
enum : int { ROLE_PLACED = 0, ROLE_RECEIVED = 1 };
// Media status of a call.
enum : int { MEDIA_NONE = 0, MEDIA_ACTIVE = 1, MEDIA_LOCAL_HOLD = 2, MEDIA_REMOTE_HOLD = 3, MEDIA_ERROR = 4 };

struct CallSnapshot
{
    int callId = -1;
    int accountId = -1;
    int state = CALL_NULL;
    int role = ROLE_PLACED;
    int lastStatus = 0;
    QString lastStatusText;
    QString remoteInfo;
    QString remoteContact;
    QString localInfo;
    QByteArray sipCallId;
    long long connectMs = 0;
    int mediaCount = 0;
    int remoteVideoCount = 0;
    int mediaStatus = MEDIA_NONE;
    bool valid = false;
};

CallSnapshot SnapshotOf(const pjsua_call_info &info);
// The call information carried by the event (an empty snapshot without it).
CallSnapshot SnapshotOf(const CallMessageEvent &event);
// The library's current information of the call; valid false when it is gone.
CallSnapshot CurrentCallSnapshot(int callId);

// A copy of the record's fields that the windows read.
struct CallRecordFields
{
    int callId = -1;
    QString callerName;
    QString userAgent;
    QString divertedFrom;
    QString assertedIdentity;
    QString pendingDtmf;
    QString cancelReason;
    bool answerNow = false;
    bool forwardNow = false;
    bool endedByUser = false;
    bool silent = false;
    bool answeredAtOnce = false;
    bool endHandled = false;
    int holdDuration = -1;
    int finalDuration = -1;
    int secureMedia = 0;
};
// Null record: all defaults.
CallRecordFields ReadCallRecord(CallContext *record);
void SetRecordCallerName(CallContext *record, const QString &name);
// Returns the answer-now mark and clears it.
bool TakeRecordAnswerNow(CallContext *record);
void SetRecordAnswerNow(CallContext *record, bool on);
void SetRecordEndedByUser(CallContext *record);
// The windows have handled the call's end (its DISCONNECTED).
void SetRecordEndHandled(CallContext *record);
void SetRecordSecureMedia(CallContext *record, int secure);
// Takes the pending post-dial digits out of the record.
QString TakeRecordPendingDtmf(CallContext *record);

// The record attached to the call (null: none, or the engine is stopped).
CallContext *CallRecordOf(int callId);
// Starts the post-dial digit timer of a confirmed call whose record holds
// digits (first group after 1000 ms). User-interface thread.
void StartPostDialDigits(int callId, CallContext *record);
// Caller-visible parts of the call's remote address, with the record's
// asserted identity.
SipUriParts CallerOf(const CallSnapshot &call, CallContext *record);
