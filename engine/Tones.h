#pragma once

#include <functional>

#include <pjsua-lib/pjsua.h>

#include <QByteArray>
#include <QString>

// DTMF digits by the configured method and the tones behind them. Every
// function runs on the user-interface thread unless said otherwise and does
// nothing (null, 0) while the engine is stopped.

// A tone generator of the media library, one per call that plays in-band
// digits and one shared local generator (call id -1) for feedback.
struct ToneGenerator
{
    pj_pool_t *pool = nullptr;
    pjmedia_port *port = nullptr;
    pjsua_conf_port_id slot = PJSUA_INVALID_ID;
    // Once the port is in the bridge its pool (which holds this record) goes
    // when the bridge lets the port go.
    bool poolWithPort = false;
};

// Sends the digits into the call by DTMFMethod (0 automatic, 1 in-band,
// 2 RFC 2833, 3 SIP INFO) and plays the local feedback when localDTMF is on.
// callId -1: only the local feedback.
void SendDtmfDigits(const QString &digits, pjsua_call_id callId);

// Plays up to 16 digits on the call's generator (-1: the local one); 1 when
// they were started.
int PlayDtmfTones(pjsua_call_id callId, const QByteArray &digits);

ToneGenerator *CreateToneGenerator(pjsua_call_id callId);
void StopToneGenerator(pjsua_call_id callId);

// Releases the local generator (engine stop).
void ReleaseLocalToneGenerator();

// One INFO request of type "application/dtmf-relay" per digit; stops at the
// first failure and returns the status of the last request.
pj_status_t SendDtmfInfo(pjsua_call_id callId, const QByteArray &digits);

// The per-call post-dial digit timer: sends the next group of pendingDtmf.
void StartPendingDtmfTimer(pjsua_call_id callId, int delayMs);
void KillPendingDtmfTimer(pjsua_call_id callId);
void OnPendingDtmfTimer(pjsua_call_id callId);

// The two tone timers (800 ms clean-up, 5000 ms local release).
void OnToneCleanupTimer();
void OnLocalToneTimer();
bool ToneCleanupTimerRunning();
bool LocalToneTimerRunning();

// Called when no call generator plays any more (the main window re-applies
// the microphone level). User-interface thread.
void SetTonesDoneHandler(std::function<void()> handler);

// A digit received from the remote side, played on the local generator. Any
// thread: the digit is handed to the user-interface thread.
void PlayReceivedDigit(char digit);

// Local tone amplitude for a ring volume in percent.
constexpr int LocalToneAmplitude(int volumeRing)
{
    return volumeRing * 12288 / 100 + 1;
}
