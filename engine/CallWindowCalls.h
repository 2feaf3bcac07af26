#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "engine/CallSnapshot.h"

struct CallContext;

// What the call/chat window, the ringing popup, the transfer dialog and the
// preview window ask of the SIP library, with plain data (the windows never
// include the library's headers). User-interface thread; every function does
// nothing (false, -1 or an error status) while the engine is stopped.

// What a call placed from a tab puts into the call's record once the library
// has the call (the record itself is made by the engine's get-or-create).
struct OutgoingCall
{
    QString callerName;
    QString pendingDtmf;
    bool inConference = false; // the call joins the conference (X-Conf-Call-ID headers)
    bool silent = false;
};

// Library statuses the window tells apart.
enum : int {
    kStatusCallStarting = 171042,
    kStatusNoAccount = 171107,
    kStatusNoAccountReadable = 171108,
    kStatusResolveError = 70018,
    kStatusNoMicrophoneAccess = 120087,
    kStatusNoSoundDevice = 420006,
};

// Places a call: account for the target, the other calls hung up in
// single-call mode (unless the call joins a conference), sound devices, the
// conference and hidden-caller-ID headers. The call identifier or -1; status
// receives the library status (0 on success).
int MakeWindowCall(const QString &target, bool video, const OutgoingCall &request, int *status);

// The library's text of a status (StatusText).
QString WindowStatusText(int status);

// Calls the library knows (at most 4), in its order.
QList<int> WindowCallIds();
bool WindowCallIsActive(int callId);

// Fields of the call's record (defaults without record) that the window reads.
struct CallFlags
{
    bool hasRecord = false;
    bool inConference = false;
    int secureMedia = 0;
    int recorderId = -1;
    bool silent = false;
    QString divertedFrom;
};
CallFlags WindowCallFlags(int callId, CallContext *record = nullptr);
// Marks the call as a conference member (record made by the get-or-create when missing).
void SetCallInConference(int callId, bool on);
void SetRecordFinalDuration(CallContext *record, int seconds);

// Hold button: a call on local hold is resumed (the others held), any other
// confirmed call is held with its conference partners.
void ToggleCallHold(int callId);
// Takes the call off hold and holds the others.
void ResumeWindowCall(int callId);
void EndWindowCall(int callId);       // EndCallAndConference
void HangUpWindowCall(int callId);    // HangUpCall
void HangUpAllWindowCalls();          // HangUpAllCalls(false)
void MergeWindowCalls(int tabCall, int otherCall);
void SeparateWindowCall(int tabCall);
void SeparateAllWindowCalls(int tabCall);
// Declines a ringing call with 486 (endedByUser set); gives its SIP Call-ID.
QByteArray DeclineWindowCall(int callId);
// Attended transfer that joins the two remote parties (REFER with Replaces).
bool TransferCallToCall(int callId, int otherCall);
// Blind transfer to a SIP address.
bool BlindTransferCall(int callId, const QString &address);
// Answers a ringing call 302 with "Contact" and, when known, "Diversion".
bool RedirectCall(int callId, const QString &address);
// Sends an instant message (text/plain, UTF-8); the library status.
int SendWindowMessage(const QString &target, const QString &text);
// Takes the rest of a call's end off the library: conference, recording,
// hang-up timer, tone generator.
void ReleaseEndedCall(const CallSnapshot &call, CallContext *record);
// Answer of a ringing call by the popup: not here (the main window's answer handler).

// Local video preview of a capture device.
// The camera the settings name (videoCaptureDevice), -1 the library's default.
int ConfiguredCaptureDevice();
int PreviewWindowOf(int device);               // library window id, -1 none
// Starts the preview with its render window hidden; ShowDevicePreview gives
// it the size (screen pixels), puts it at 0, 0 and shows it, once the caller
// has taken it in as a child.
bool StartDevicePreview(int device, void **nativeWindow);
void ShowDevicePreview(int device, int width, int height);
void StopDevicePreview(int device);
