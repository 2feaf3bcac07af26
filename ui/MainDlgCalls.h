#pragma once

#include <functional>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include "core/SipUri.h"
#include "engine/CallSnapshot.h"

class CmainDlg;
class WindowMessageEvent;
struct CallContext;

// What the call handlers ask of the call/chat window, the ringing popup and
// the dialer. The call/chat window fills these when it is made; while a hook
// is empty the handler does its library-side work and goes without the view.
struct CallWindowHooks
{
    // The call's tab (MessagesDlg::AddTab): created unless noCreate, selected
    // when select, the window kept hidden when hidden. False when no tab
    // exists afterwards; name and number receive the tab's name and its
    // number text with address parameters and post-dial digits.
    std::function<bool(const QString &address, const CallSnapshot &call, CallContext *record, bool select,
                       bool hidden, bool noCreate, QString &name, QString &number)>
        addTab;
    // A system line in the call's tab (ringing: a ringing line).
    std::function<void(int callId, const QString &text, bool ringing)> addSystemLine;
    // The tab's last media status (4: none yet) and the hold buttons.
    std::function<int(int callId)> lastMediaStatus;
    std::function<void(int callId, int status)> setLastMediaStatus;
    std::function<void()> updateHoldButton;
    // The end of a call (MessagesDlg::OnEndCall).
    std::function<void(const CallSnapshot &call, CallContext *record)> onEndCall;
    // Active calls (mediaFlag: calls on hold do not count).
    std::function<int(bool mediaFlag)> countActiveCalls;
    // The view of the call (single-call mode).
    std::function<void(int callId)> updateTabView;
    // "Merge All".
    std::function<void()> mergeAll;
    // Ringing popup of the call: open, close.
    std::function<void(int callId)> showRingin;
    std::function<void(int callId)> closeRingin;
    // Dialer: recording button, volume sliders, voicemail lamp.
    std::function<void(bool anyActive)> enableRecordButton;
    std::function<void()> applyVolumeSliders;
    std::function<void(bool waiting)> setMessageWaiting;
    // The main window is in front (balloons are shown only when it is not).
    std::function<bool()> mainWindowInFront;
    // Keep-awake: on while any call is active (empty: the desktop's inhibit service).
    std::function<void(bool on)> keepAwake;
    // Media keys: the ringing popups (oldest first; the popup's Decline), the
    // dialer's "Call" button, hold and end of the current call.
    std::function<bool(int &callId, bool &video)> oldestRingin;
    std::function<bool(int &callId)> newestRingin;
    std::function<void(int callId)> declineRingin;
    std::function<bool()> dialerCallAvailable;
    std::function<void()> dialerCall;
    std::function<void()> toggleHold;
    std::function<void()> endCall;
};

// The main window's handlers of the call messages and timers, installed on
// it with Install. User-interface thread.
class CallControlUi final
{
public:
    static CallControlUi &instance();

    // Puts the handlers of UWM_INCOMING_CALL, UWM_CALL_STATE, UWM_ANSWER_CALL,
    // UWM_CALL_MEDIA_STATE, UWM_TRANSFER_STATUS, UWM_MWI and UWM_PLAYER_EOF
    // and the answer, forward and ringback hooks on the window.
    void Install(CmainDlg *window);

    CallWindowHooks &windowHooks() { return m_hooks; }

    // The handlers (also called directly: the popup's buttons and tests).
    void OnIncomingCallMessage(WindowMessageEvent &event);
    void OnCallStateMessage(WindowMessageEvent &event);
    void OnAnswerCallMessage(int callId, int argument);
    void OnCallMediaStateMessage(WindowMessageEvent &event);
    void OnTransferStatusMessage(WindowMessageEvent &event);
    void OnMwiMessage(bool waiting);
    // generation: the start whose end is reported (0: stop whatever plays).
    void OnPlayerEofMessage(long long generation = 0);

    bool AnswerAutomatically(int callId, bool skipBeep);
    // Headset answer and reject: the oldest ringing call answered, the newest declined.
    bool AnswerOldestRingin();
    bool DeclineNewestRingin();
    // A media key by its application command (14 play/pause, 46 play, 13 stop, 47 pause).
    void OnMediaKeyCommand(int appCommand);
    bool ForwardCall(int callId);
    void PlayNotificationSound(int kind, const QString &file = {});
    void StopWavePlayer();
    void PlayRingback();
    void ClearLocalRingback();

    // Every caller's display name: the record's, a contact's, the address's
    // display name, the caller text up to its first ',', the user part or
    // the domain. Stored in the record.
    QString ResolveCallerName(const SipUriParts &parts, CallContext *record, const QString &callerText);

    // What the handlers did last, for the status and for tests.
    int ringingCount() const { return m_ringing.size(); }
    QString lastStatusText() const { return m_lastStatus; }
    int lastSoundKind() const { return m_lastSound; }
    bool keepAwakeOn() const { return m_keepAwake; }
    bool messageWaiting() const { return m_messageWaiting; }

private:
    CallControlUi() = default;
    // beepFor: the call the sound is the beep before the automatic answer of.
    void playSound(int kind, const QString &file, int beepFor);
    int activeCalls(bool mediaFlag) const;
    // A ringing popup is open (without a call window: a call rings in).
    bool ringingPopupOpen() const;
    void runCallCommand(const QString &command, const SipUriParts &caller, const CallSnapshot *call,
                        CallContext *record);
    void defaultEndOfCall(const CallSnapshot &call, CallContext *record);
    // The windows' part of an answer given: ring sound stopped, then the
    // "Auto Answer" balloon or the main window brought forward.
    void afterAnswer(int callId, bool automatic, const SipUriParts &caller);

    // A call the user has hung up is ended in the windows at once; a state
    // or media notice of it still queued must not bring it back into its tab.
    bool endedInWindows(const CallSnapshot &call) const;

    CmainDlg *m_window = nullptr;
    // Calls ended in the windows before their DISCONNECTED: call id and SIP Call-ID.
    QList<QPair<int, QByteArray>> m_endedAtHangUp;
    CallWindowHooks m_hooks;
    // Calls that ring in (incoming, not yet left the ringing states).
    QList<int> m_ringing;
    // Calls counted active by the handlers themselves (while no call window counts).
    QList<int> m_active;
    QString m_lastStatus;
    int m_lastSound = -1;
    bool m_keepAwake = false;
    bool m_messageWaiting = false;
};
