#pragma once

#include <functional>

#include <pjsua-lib/pjsua.h>

#include <QDateTime>
#include <QString>

struct CallContext;

// Call recording: one file with both directions (the call's audio and the
// microphone); members of the local conference share one recorder. Any
// thread; nothing happens while the engine is stopped or without a record.

// Starts recording the call, or joins it to a conference member's recorder.
// info may be null (it is read then). Nothing when the call already records
// or has no conference slot yet.
void StartCallRecording(CallContext *record, const pjsua_call_info *info = nullptr);

// Detaches the call from its recorder and closes the file when no other call
// uses it; with wholeConference every call sharing it is detached.
void StopCallRecording(CallContext *record, bool wholeConference);

// Called when a recording file cannot be opened (path and library status).
// Any thread: the handler must post to its own thread.
void SetRecordingFailedHandler(std::function<void(int callId, const QString &path, int status)> handler);

// "20240131-235959-2001-outgoing-Office": start time, remote user, direction
// and account joined with "-", every character of "/\?%*:|\"<>. " replaced by
// "_" (control characters too), the remote user and the account cut to 64
// characters each so that a name from the network cannot make it too long.
QString RecordingFileName(const QDateTime &start, const QString &remoteUser, bool incoming, const QString &account);

// The folder (with a "/" added when missing), the name and ".wav" for the
// format "wav", else ".mp3". When that file exists already, "-2", "-3", ...
// is added to the name so that no recording overwrites another.
QString RecordingFilePath(const QString &folder, const QString &name, const QString &format);
