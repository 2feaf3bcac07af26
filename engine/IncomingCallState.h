#pragma once

#include <atomic>

#include <QString>

// The calls that wait for a timer of the main window (-1 none). Written on
// library threads, read and reset on the user-interface thread.
struct IncomingCallState
{
    std::atomic<int> autoAnswerCallId{-1};
    std::atomic<int> forwardCallId{-1};
};
IncomingCallState &incomingCallState();

// SIP Call-ID of the call the user last answered or declined (empty at start).
// Thread: any.
QString LastAnsweredCallId();
void SetLastAnsweredCallId(const QString &sipCallId);

// Resets the state above (engine start).
void ResetIncomingCallState();
