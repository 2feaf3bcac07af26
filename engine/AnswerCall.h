#pragma once

#include <functional>

#include <QString>

#include "core/SipUri.h"

struct CallContext;

// The library side of answering, declining, ringing, forwarding and placing
// calls. User-interface thread; every function does nothing (false) while
// the engine is stopped.

// What an answer request did.
struct AnswerResult
{
    bool acted = false;     // the call was a ringing incoming call
    bool answered = false;  // 200 (or the refusal) was accepted by the library
    bool automatic = false; // the record carries the automatic-answer mark
    SipUriParts caller;     // the caller, for the "Auto Answer" balloon
    QString callerName;     // the record's caller name (may be empty)
};

// argument < 0: refuse with status -argument; 0 audio; > 0 video (only when
// video is not disabled). In single-call mode every call that is not ringing
// in is hung up first. A successful 200 keeps the call's SIP Call-ID as the
// last answered one. beforeVideoAnswer runs just before a video answer (the
// local preview), after the other calls' hang-up.
AnswerResult AnswerIncomingCall(int callId, int argument, const std::function<void()> &beforeVideoAnswer = {});

// The answer itself: sound devices switched to the playback device, 200 with
// the default call settings (one video stream when video), and on success the
// call's SIP Call-ID kept as the last answered one. Any thread that may call
// the library (the incoming-call callback included); no check of the call.
bool AnswerWith200(int callId, const QString &sipCallId, bool video);

// True when the call is a ringing incoming call (INCOMING or EARLY);
// remoteVideo receives the number of video streams the caller offered.
bool IsRingingIncomingCall(int callId, int *remoteVideo = nullptr);

// 180 Ringing.
bool SendRinging(int callId);

// 486, the call marked ended by the user and its SIP Call-ID kept as the last
// declined one.
bool DeclineCall(int callId);

// Places a call to a SIP address (already prepared and verified) through the
// account that serves it, with post-dial digits kept in its new record for
// sending once the call is confirmed. The call id, or -1.
int MakeCallTo(const QString &uri, bool video, const QString &postDial);

// Hangs the call up (the shared HangUpCall).
void HangUpCallById(int callId);
