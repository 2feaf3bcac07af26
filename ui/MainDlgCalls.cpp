// The main window's call handlers: incoming calls, call states, answering,
// media and transfer notices, message-waiting and the notification player.
#include "ui/MainDlgCalls.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include "core/CallEventCommand.h"
#include "core/Headset.h"
#include "core/LangPack.h"
#include "engine/AnswerCall.h"
#include "engine/CallEventHooks.h"
#include "engine/CallHelpers.h"
#include "engine/CallStateText.h"
#include "engine/CallWindowCalls.h"
#include "engine/DialString.h"
#include "engine/EngineState.h"
#include "engine/IncomingCallState.h"
#include "engine/SoundPlayer.h"
#include "engine/Tones.h"
#include "engine/WindowMessages.h"
#include "lists/Calls.h"
#include "lists/Contacts.h"
#include "platform/KeepAwake.h"
#include "settings/SettingsStore.h"
#include "ui/Dialer.h"
#include "ui/MainDlg.h"
#include "ui/MessagesDlg.h"

namespace {

// Passed to OnTrayNotify as the event of a left click on the tray icon, which is how afterAnswer
// brings the window forward.
constexpr int kWmLButtonUp = 514;
constexpr int kIconReceived = 134;
constexpr int kIconPlaced = 137;
constexpr int kBalloonInfo = 1;

QString tabAddress(const SipUriParts &caller)
{
    return caller.user.isEmpty() ? caller.domain : caller.user + u'@' + caller.domain;
}

// The direction is not looked at, so a placed call in the early state counts as ringing too. Code
// that means an incoming ring must also test the role, as OnCallStateMessage does.
bool ringingState(int state)
{
    return state == CALL_INCOMING || state == CALL_EARLY;
}

} // namespace

// The one instance is built on first use and lives until the program exits, which is what lets the
// handlers and hooks set in Install capture a bare this.
CallControlUi &CallControlUi::instance()
{
    static CallControlUi ui;
    return ui;
}

// Joins call control to a window, or takes the helper hooks away again when the window is null.
// Both ways start with empty call lists. Hooks tested with "if (!...)" keep a function that is
// already there, so one set before Install wins over the default given here.
void CallControlUi::Install(CmainDlg *window)
{
    m_window = window;
    m_ringing.clear();
    m_active.clear();
    m_endedAtHangUp.clear();
    // In-band digits mute the microphone while they play into a call; once
    // every call's tones are over, the dialer's levels apply again.
    SetTonesDoneHandler([] {
        if (Dialer *d = theDialer())
            d->OnSliderChanged(nullptr);
    });
    if (!window) {
        SetCallHelperHooks({});
        return;
    }
    window->setMessageHandler(UWM_INCOMING_CALL, [this](WindowMessageEvent &e) { OnIncomingCallMessage(e); });
    window->setMessageHandler(UWM_CALL_STATE, [this](WindowMessageEvent &e) { OnCallStateMessage(e); });
    window->setMessageHandler(UWM_ANSWER_CALL, [this](WindowMessageEvent &e) {
        OnAnswerCallMessage(static_cast<int>(e.wParam), static_cast<int>(e.lParam));
    });
    window->setMessageHandler(UWM_SHOW_RINGIN, [this](WindowMessageEvent &e) {
        if (m_hooks.showRingin)
            m_hooks.showRingin(static_cast<int>(e.wParam));
    });
    window->setMessageHandler(UWM_CALL_MEDIA_STATE, [this](WindowMessageEvent &e) { OnCallMediaStateMessage(e); });
    window->setMessageHandler(UWM_TRANSFER_STATUS, [this](WindowMessageEvent &e) { OnTransferStatusMessage(e); });
    // Only a wParam of exactly 1 means that messages are waiting; another value clears the
    // indication.
    window->setMessageHandler(UWM_MWI, [this](WindowMessageEvent &e) { OnMwiMessage(e.wParam == 1); });
    // wParam carries the generation of the sound that ended, so that OnPlayerEofMessage can tell a
    // late notice from one about the current sound.
    window->setMessageHandler(UWM_PLAYER_EOF, [this](WindowMessageEvent &e) { OnPlayerEofMessage(e.wParam); });
    // The dialer's part of the call road: its recording toggle follows the
    // active calls, and its volume sliders reach each new call's audio.
    if (!m_hooks.enableRecordButton)
        m_hooks.enableRecordButton = [](bool anyActive) {
            if (Dialer *d = theDialer())
                if (QAbstractButton *rec = d->button(Dialer::IDC_REC))
                    rec->setEnabled(anyActive);
        };
    if (!m_hooks.applyVolumeSliders)
        m_hooks.applyVolumeSliders = [] {
            if (Dialer *d = theDialer())
                d->OnSliderChanged(nullptr);
        };
    // These are the window's own hooks, not m_hooks. Its countActiveCalls leads to activeCalls,
    // which in turn asks m_hooks.countActiveCalls first, so the window and these handlers work
    // with the same number.
    CmainDlg::Hooks &h = window->hooks();
    h.answerAutomatically = [this](int callId) { AnswerAutomatically(callId, false); };
    h.forwardCall = [this](int callId) { ForwardCall(callId); };
    h.playRingback = [this] { PlayRingback(); };
    if (!h.countActiveCalls)
        h.countActiveCalls = [this] { return activeCalls(false); };
    // The one balloon a library thread asks for (symmetric NAT) goes through the queue.
    CallEventHooks events;
    // The guarded pointer is tested when the queued function runs, not when the library thread
    // posts it, so a window destroyed in between gets no balloon. The application object serves as
    // the context so that the posting thread need not touch the window.
    QPointer<CmainDlg> target(window);
    events.balloon = [target](const QString &title, const QString &text) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, title, text] {
                if (target)
                    target->TrayBalloon(title, text, 2);
            },
            Qt::QueuedConnection);
    };
    SetCallEventHooks(events);
    // What the shared call helpers ask of the windows: the answer of a
    // ringing call (answer key, "/answer"), the tab of a call whose conference
    // changed, and the end of a call the user hangs up, shown at once.
    CallHelperHooks helpers;
    helpers.answerCall = [](pjsua_call_id callId) { PostMessageToMainWindow(UWM_ANSWER_CALL, callId, 0); };
    helpers.updateCallTab = [](pjsua_call_id callId) { PostMessageToMainWindow(UWM_UPDATE_CALL_TAB, callId); };
    helpers.endOfCall = [this](const pjsua_call_info &info, CallContext *record) {
        // The windows only on their own thread; elsewhere the call's
        // DISCONNECTED brings the same end.
        if (QThread::currentThread() != QCoreApplication::instance()->thread() || !m_hooks.onEndCall)
            return;
        const CallSnapshot call = SnapshotOf(info);
        // The mark is set before the hook runs, so call-state messages still queued for this call
        // are dropped until its DISCONNECTED. The SIP Call-ID goes with the number because the
        // library gives a call number out again once its call is over.
        m_endedAtHangUp.append({call.callId, call.sipCallId});
        m_hooks.onEndCall(call, record);
    };
    SetCallHelperHooks(helpers);
    // What the call/chat window and its popup ask of call control.
    MessagesDlg::Hooks &w = MessagesDlg::hooks();
    if (!w.rememberAnswered)
        w.rememberAnswered = [](const QByteArray &sipCallId) { SetLastAnsweredCallId(QString::fromUtf8(sipCallId)); };
    if (!w.stopRingSound)
        w.stopRingSound = [this] { StopWavePlayer(); };
    if (!w.dropPendingAnswers)
        w.dropPendingAnswers = [window](int callId) {
            int waiting = callId;
            if (incomingCallState().autoAnswerCallId.compare_exchange_strong(waiting, -1))
                window->KillTimer(IDT_AUTO_ANSWER);
            // A failed compare_exchange_strong writes the value it found into waiting, so it must
            // be set again. With callId 3 and an automatic answer pending for call 5, waiting
            // becomes 5, and without this line the forward of call 5 would be dropped instead of
            // that of call 3.
            waiting = callId;
            if (incomingCallState().forwardCallId.compare_exchange_strong(waiting, -1))
                window->KillTimer(IDT_FORWARD);
        };
}

bool CallControlUi::endedInWindows(const CallSnapshot &call) const
{
    return m_endedAtHangUp.contains(QPair<int, QByteArray>(call.callId, call.sipCallId));
}

// With mediaFlag set, calls on local hold are left out. If calls 1 and 2 are active and 2 is on
// local hold, false gives 2 and true gives 1. A call whose snapshot is not valid still counts.
int CallControlUi::activeCalls(bool mediaFlag) const
{
    if (m_hooks.countActiveCalls)
        return m_hooks.countActiveCalls(mediaFlag);
    int count = 0;
    for (int callId : m_active) {
        if (!mediaFlag) {
            ++count;
            continue;
        }
        const CallSnapshot now = CurrentCallSnapshot(callId);
        if (!now.valid || now.mediaStatus != MEDIA_LOCAL_HOLD)
            ++count;
    }
    return count;
}

// A null call or record leaves its values at their defaults in the expanded command, as for the
// ring command, which passes neither. The caller's user part goes along as the argument, and this
// thread waits up to kCommandWaitMs, so commands started one after another run in that order.
void CallControlUi::runCallCommand(const QString &command, const SipUriParts &caller, const CallSnapshot *call,
                                   CallContext *record)
{
    if (command.isEmpty())
        return;
    CallEventValues values;
    values.remote = caller;
    if (record)
        values.finalDuration = ReadCallRecord(record).finalDuration;
    if (call) {
        values.sipCallId = call->sipCallId;
        values.incoming = call->role == ROLE_RECEIVED;
    }
    // The record is not locked meanwhile: the wait holds up nothing but this thread.
    RunCommand(ExpandCallEventCommand(command, ActiveTemplateAccount(), values), caller.user, kCommandWaitMs);
}

// The first source that has a name wins: the record, the contacts, the name in the caller's
// address, callerText up to its first comma ("Front Desk,12" gives "Front Desk"), and last the
// user or the domain. The result is stored in the record, so later calls for the same record
// return it and do not look it up again.
QString CallControlUi::ResolveCallerName(const SipUriParts &parts, CallContext *record, const QString &callerText)
{
    if (record) {
        const QString stored = ReadCallRecord(record).callerName;
        if (!stored.isEmpty())
            return stored;
    }
    QString name;
    if (!theSettings.disableNameLookup && m_window && m_window->contacts())
        name = m_window->contacts()->LookupName(parts.user.isEmpty() ? parts.domain : parts.user);
    if (name.isEmpty())
        name = parts.name;
    if (name.isEmpty() && !callerText.isEmpty())
        name = callerText.section(u',', 0, 0);
    if (name.isEmpty())
        name = parts.user.isEmpty() ? parts.domain : parts.user;
    if (record)
        SetRecordCallerName(record, name);
    return name;
}

// Decides what becomes of a new call: forward it, take note of an answer already given, answer it,
// or let it ring. A step that fails hands on to the next, so a call whose forwarding or automatic
// answer is refused still rings.
void CallControlUi::OnIncomingCallMessage(WindowMessageEvent &event)
{
    auto *e = dynamic_cast<CallMessageEvent *>(&event);
    if (!e)
        return;
    const CallSnapshot call = SnapshotOf(*e);
    // The message keeps the record alive; a call whose end the windows have
    // handled already (the caller cancelled while its rules ran on another
    // thread) is not shown.
    CallContext *record = e->context;
    if (record && ReadCallRecord(record).endHandled)
        return;
    const SipUriParts caller = CallerOf(call, record);
    // Called for its effect on the record: the name is in place before the popup, the tab or the
    // log asks for it.
    ResolveCallerName(caller, record, {});
    theSettings.lastCallNumber = caller.user;
    theSettings.lastCallHasVideo = false;

    const bool answerNow = TakeRecordAnswerNow(record);
    const CallRecordFields fields = ReadCallRecord(record);
    bool rings = true;
    if (fields.forwardNow && ForwardCall(call.callId)) {
        rings = false;
    } else if (fields.answeredAtOnce) {
        // The engine has answered it already, as AnswerAutomatically would
        // have: what is left is the windows' part, never a second answer.
        SetRecordAnswerNow(record, true);
        afterAnswer(call.callId, true, caller);
        rings = false;
    } else if (answerNow && AnswerAutomatically(call.callId, false)) {
        rings = false;
    }

    bool waiting = false;
    if (rings) {
        PostMessageToMainWindow(UWM_SHOW_RINGIN, call.callId);
        SendRinging(call.callId);
        // The list keeps the order of arrival without duplicates. The answer and decline functions
        // rely on this when no popup hook is set: the first entry is the oldest ringing call and
        // the last the newest.
        if (!m_ringing.contains(call.callId))
            m_ringing.append(call.callId);
        // In the handlers' own count a ringing incoming call is not active, so the new call does
        // not count itself. With another call active there is no ringtone over the conversation,
        // only the short beep at the end of this method.
        if (activeCalls(false) > 0) {
            waiting = true;
        } else {
            const QString ring = theSettings.ringingSound;
            if (!ring.isEmpty())
                PlayNotificationSound(SOUND_FILE_LOOP, ring);
            else
                PlayNotificationSound(SOUND_RINGTONE);
        }
        // A headset that is ringing already for an earlier call is not told again, and its
        // off-hook state is passed on unchanged.
        if (theSettings.headsetSupport && !Headset::instance().ring())
            HeadsetSetCallState(Headset::instance().offHook(), true);
        runCallCommand(theSettings.cmdCallRing, caller, nullptr, nullptr);
    }
    if (waiting && theSettings.localDTMF)
        PlayNotificationSound(SOUND_BEEP);
}

// Brings the timers, status, ringback, tab, log, popup, sounds and headset into line with a call's
// new state. The order matters: the active list is updated before the count is used, and the end
// of the call is handled before the ring sound is stopped.
void CallControlUi::OnCallStateMessage(WindowMessageEvent &event)
{
    auto *e = dynamic_cast<CallMessageEvent *>(&event);
    if (!e || !m_window)
        return;
    const CallSnapshot call = SnapshotOf(*e);
    CallContext *record = e->context;
    if (call.state == CALL_DISCONNECTED) {
        // DISCONNECTED is let through even for a call the user hung up here, and it removes the
        // mark. The end-of-call step below can therefore meet the same call a second time.
        m_endedAtHangUp.removeAll(QPair<int, QByteArray>(call.callId, call.sipCallId));
        // Tells OnIncomingCallMessage not to show this call if its message is handled only after
        // its end.
        SetRecordEndHandled(record);
    } else if (endedInWindows(call)) {
        return;
    }
    const SipUriParts caller = CallerOf(call, record);
    const QString address = tabAddress(caller);
    const bool received = call.role == ROLE_RECEIVED;
    const bool single = theSettings.singleMode;

    QString host;
    if (call.state != CALL_CONNECTING && call.state != CALL_DISCONNECTED && !call.remoteContact.isEmpty())
        host = CallerHostName(caller.domain);

    if (call.state == CALL_CONNECTING || call.state == CALL_CONFIRMED) {
        IncomingCallState &s = incomingCallState();
        // exchange reads and clears the number in one step, so the timer is stopped only if an
        // answer was pending. The number is not compared with this call: once a call connects, a
        // pending automatic answer or forward is dropped whichever call it was for.
        if (s.autoAnswerCallId.exchange(-1) != -1)
            m_window->KillTimer(IDT_AUTO_ANSWER);
        if (s.forwardCallId.exchange(-1) != -1)
            m_window->KillTimer(IDT_FORWARD);
    }

    const CallStateText text = DescribeCallState(call, record, host);
    const QString status = text.status;
    m_lastStatus = status;

    // Who counts as active, for the handlers' own count.
    m_active.removeAll(call.callId);
    // The call was just taken out, so adding it again cannot make a duplicate. A placed call
    // counts from its first state on, a received one only after it has stopped ringing.
    if (call.state != CALL_DISCONNECTED && !(received && ringingState(call.state)))
        m_active.append(call.callId);

    if (call.state == CALL_CALLING)
        runCallCommand(theSettings.cmdOutgoingCall, caller, nullptr, record);
    if (call.state == CALL_CONFIRMED) {
        // The queued call shows the status right after this handler; the timer alone would leave
        // the first update a full second away.
        QMetaObject::invokeMethod(m_window, [w = m_window] { w->OnTimer(IDT_CALL_STATUS); }, Qt::QueuedConnection);
        m_window->SetTimer(IDT_CALL_STATUS, 1000);
        if (received) {
            runCallCommand(theSettings.cmdCallAnswer, caller, &call, record);
            if (call.remoteVideoCount != 0)
                runCallCommand(theSettings.cmdCallAnswerVideo, caller, &call, record);
        }
        runCallCommand(theSettings.cmdCallStart, caller, &call, record);
        StartPostDialDigits(call.callId, record);
    }
    if (!single && call.state != CALL_CONFIRMED && call.state != CALL_DISCONNECTED)
        m_window->SetStatus(status, received ? kIconReceived : kIconPlaced);

    if (!received) {
        // "No media yet": nothing negotiated (this library counts the offered
        // media from the start).
        if (call.lastStatus == 180 && call.mediaStatus == MEDIA_NONE && call.state == CALL_EARLY) {
            // One timer serves all the placed calls that need a local ringback: the first starts
            // it, and later ones only join the list. With calls 2 and 4 listed, the answer of 2
            // leaves the timer running for 4, and it stops when 4 leaves too.
            if (m_window->localRingbackCalls.isEmpty()) {
                // The first ring at once; not when the answer was handled
                // before this queued ring came up.
                QMetaObject::invokeMethod(
                    m_window,
                    [w = m_window] {
                        if (!w->localRingbackCalls.isEmpty())
                            w->OnTimer(IDT_RINGBACK);
                    },
                    Qt::QueuedConnection);
                m_window->SetTimer(IDT_RINGBACK, 4500);
                m_window->localRingbackCalls.append(call.callId);
            } else if (!m_window->localRingbackCalls.contains(call.callId)) {
                m_window->localRingbackCalls.append(call.callId);
            }
        } else if (m_window->localRingbackCalls.removeAll(call.callId) > 0 && m_window->localRingbackCalls.isEmpty()) {
            m_window->KillTimer(IDT_RINGBACK);
            // Stopping the timer prevents further rings, but one may still be sounding. The posted
            // end-of-sound message cuts it off.
            PostMessageToMainWindow(UWM_PLAYER_EOF);
        }
    }

    bool select = false;
    // A received call is selected only once it is being connected, so that a ringing one does not
    // take over from the current tab. In single mode a placed call is selected in each state but
    // the last.
    if (!single)
        select = call.state == CALL_CONNECTING || call.state == CALL_CONFIRMED;
    else if (!received)
        select = call.state != CALL_DISCONNECTED;
    else
        select = call.state == CALL_CONNECTING || call.state == CALL_CONFIRMED;
    const CallRecordFields fields = ReadCallRecord(record);
    const bool hidden = ringingState(call.state) || call.state == CALL_DISCONNECTED || single
                        || (fields.answerNow && !theSettings.bringToFrontOnIncoming);
    QString tabName;
    QString tabNumber;
    bool haveTab = false;
    if (m_hooks.addTab) {
        haveTab = m_hooks.addTab(address, call, record, select, hidden, call.state == CALL_DISCONNECTED, tabName,
                                 tabNumber);
    } else {
        // No call window: the log still gets the call, under the caller's name.
        haveTab = true;
        tabName = fields.callerName.isEmpty() ? ResolveCallerName(caller, record, {}) : fields.callerName;
        tabNumber = address;
    }

    if (call.state == CALL_CONFIRMED && !single && theSettings.AC && m_hooks.mergeAll)
        m_hooks.mergeAll();

    // A connect time of 0 means that the call was never answered. One that ended with 486, SIP's
    // Busy Here, does not set the mark, though it gets its own log entry below.
    if (received && call.state == CALL_DISCONNECTED && call.connectMs == 0 && call.lastStatus != 486)
        m_window->missedCallMark = true;

    Calls *log = m_window->calls();
    if (haveTab && log) {
        const QString callId = QString::fromUtf8(call.sipCallId);
        if (call.state == CALL_DISCONNECTED) {
            // MEDIA_ERROR stands for "nothing noted yet" here: OnCallMediaStateMessage then writes
            // no "Call is Active" line for the first active media that follows.
            if (m_hooks.setLastMediaStatus)
                m_hooks.setLastMediaStatus(call.callId, MEDIA_ERROR);
            if (received && call.lastStatus == 486)
                log->Add(tabNumber, tabName, 2, callId);
        } else {
            // The third argument is the kind of entry: 0 for a placed call, 1 for a received one,
            // and 2, used above and in defaultEndOfCall, for one that was missed or refused as
            // busy.
            log->Add(tabNumber, tabName, received ? 1 : 0, callId);
        }
    }

    if (single && call.state != CALL_DISCONNECTED) {
        if (call.state != CALL_CONFIRMED)
            m_window->SetStatus(status, received ? kIconReceived : kIconPlaced);
        m_window->SelectTab(0);
        if (m_hooks.updateTabView)
            m_hooks.updateTabView(call.callId);
    }

    if (call.state == CALL_DISCONNECTED) {
        if (m_hooks.onEndCall)
            m_hooks.onEndCall(call, record);
        else
            defaultEndOfCall(call, record);
    } else if (haveTab && !status.isEmpty() && m_hooks.addSystemLine) {
        m_hooks.addSystemLine(call.callId, status, ringingState(call.state));
    }

    // Taken after the tab and end-of-call steps, so that a count supplied by the hook reflects
    // them. The record button, the headset and the keep-awake request all follow this one value.
    const bool anyActive = activeCalls(false) > 0;

    if (received && !ringingState(call.state)) {
        const bool wasRinging = m_ringing.removeAll(call.callId) > 0;
        if (wasRinging && m_hooks.closeRingin)
            m_hooks.closeRingin(call.callId);
        // A call that had been connected may have just started its hang-up sound in the
        // end-of-call step, and stopping the player here would cut it off. The ring is also left
        // on while another incoming call is still ringing.
        const bool connectedBefore = call.state == CALL_DISCONNECTED && call.connectMs > 0;
        if (m_ringing.isEmpty() && !connectedBefore && (wasRinging || m_window->ringinDialogs.isEmpty()))
            StopWavePlayer();
    }

    if (m_hooks.enableRecordButton)
        m_hooks.enableRecordButton(anyActive);
    if (theSettings.headsetSupport)
        HeadsetSetCallState(anyActive, ringingPopupOpen());
    m_keepAwake = anyActive;
    if (m_hooks.keepAwake)
        m_hooks.keepAwake(anyActive);
    else
        KeepAwake::Set(anyActive);
}

void CallControlUi::defaultEndOfCall(const CallSnapshot &call, CallContext *record)
{
    // The essentials of the end of a call while no call window is there: the
    // missed-call entry, the final duration and the hang-up sound.
    const CallRecordFields fields = ReadCallRecord(record);
    CancelCallDurationTimer(record);
    Calls *log = m_window ? m_window->calls() : nullptr;
    const QString callId = QString::fromUtf8(call.sipCallId);
    if (call.role == ROLE_RECEIVED && call.connectMs == 0 && !fields.silent) {
        if (log)
            log->Add(tabAddress(CallerOf(call, record)), fields.callerName, 2, callId);
    } else if (log) {
        // Rounds to the nearest second: 1499 ms gives 1 and 1500 ms gives 2. An unanswered call
        // marked silent also comes here, and so gets a duration of 0 in place of a missed-call
        // entry.
        log->SetDuration(static_cast<int>((call.connectMs + 500) / 1000), callId);
    }
    if (!fields.cancelReason.isEmpty() && log)
        log->SetInfo(fields.cancelReason, callId);
    if (call.connectMs > 0)
        PlayNotificationSound(SOUND_HANGUP);
    const IncomingCallState &s = incomingCallState();
    // Only a pending answer or forward of this very call is dropped; one that waits for another
    // call keeps its timer.
    if (s.autoAnswerCallId.load() == call.callId && m_window) {
        incomingCallState().autoAnswerCallId = -1;
        m_window->KillTimer(IDT_AUTO_ANSWER);
    }
    if (s.forwardCallId.load() == call.callId && m_window) {
        incomingCallState().forwardCallId = -1;
        m_window->KillTimer(IDT_FORWARD);
    }
}

// Returns true when the answer is given or under way, and false when the call should go on
// ringing. With the beep enabled there are two passes: the first only starts the beep, and the end
// of that sound calls again with skipBeep set, which repeats the checks and answers.
bool CallControlUi::AnswerAutomatically(int callId, bool skipBeep)
{
    const QString mode = theSettings.autoAnswerCalls;
    // "all" answers whatever else is going on, "hold" overlooks calls on local hold, and another
    // mode wants no active call. With one call on local hold, "hold" counts 0 and goes on, while a
    // mode that is neither counts 1 and refuses.
    if (mode != u"all" && activeCalls(mode == u"hold") != 0)
        return false;
    if (!skipBeep && theSettings.localDTMF) {
        playSound(SOUND_BEEP, {}, callId);
        return true;
    }
    int remoteVideo = 0;
    // The caller may have hung up during the beep, so the call must still be ringing at this
    // point. The same test fills in the video count that is passed to the answer.
    if (!engineState().sipStarted.load() || !IsRingingIncomingCall(callId, &remoteVideo))
        return false;
    // Set before the answer, because the call-state handler reads this flag to decide whether the
    // call's tab may come up.
    SetRecordAnswerNow(CallRecordOf(callId), true);
    // The answer step itself, at once rather than through the queue: this
    // already runs on the user-interface thread, and a queued hop only delays
    // the 200.
    OnAnswerCallMessage(callId, remoteVideo);
    return true;
}

// False means that nothing was redirected, for want of a number or because the redirect failed,
// and OnIncomingCallMessage then goes on to its other choices.
bool CallControlUi::ForwardCall(int callId)
{
    const QString target = QString(theSettings.forwardingNumber).trimmed();
    if (callId < 0 || target.isEmpty())
        return false;
    return RedirectCall(callId, PrepareDialString(target));
}

void CallControlUi::OnAnswerCallMessage(int callId, int argument)
{
    // A video answer shows the local preview first; without a camera the
    // preview goes quietly and the call is answered all the same.
    const AnswerResult result = AnswerIncomingCall(callId, argument, [this] {
        if (m_window)
            m_window->ShowVideoPreview();
    });
    // A negative argument leaves out the windows' part even when the call was acted on. Zero or
    // more goes on to afterAnswer, which stops the ring and shows the window or the balloon.
    if (!result.acted || argument < 0)
        return;
    afterAnswer(callId, result.automatic, result.caller);
}

// Shared by answers given here and those the engine gave before the message arrived, so it must
// not answer anything itself. An automatic answer with bringToFrontOnIncoming off leaves the
// window where it is, and shows a balloon only if the window is not in front.
void CallControlUi::afterAnswer(int callId, bool automatic, const SipUriParts &caller)
{
    StopWavePlayer();
    if (!m_window)
        return;
    if (automatic && !theSettings.bringToFrontOnIncoming) {
        const bool inFront = m_hooks.mainWindowInFront ? m_hooks.mainWindowInFront() : m_window->isActiveWindow();
        if (!inFront)
            m_window->TrayBalloon(LookupTranslation(QStringLiteral("Auto Answer")),
                                  ResolveCallerName(caller, CallRecordOf(callId), {}), kBalloonInfo);
        return;
    }
    // wParam 0 brings the window forward; the icon's own id would hide it when shown.
    m_window->OnTrayNotify(0, kWmLButtonUp);
}

void CallControlUi::OnCallMediaStateMessage(WindowMessageEvent &event)
{
    auto *e = dynamic_cast<CallMessageEvent *>(&event);
    if (!e)
        return;
    const CallSnapshot call = SnapshotOf(*e);
    if (endedInWindows(call))
        return;
    if (m_hooks.updateHoldButton)
        m_hooks.updateHoldButton();
    QString name;
    QString number;
    const bool haveTab = m_hooks.addTab
                         && m_hooks.addTab(tabAddress(CallerOf(call, e->context)), call, e->context, false, true,
                                           true, name, number);
    if (haveTab) {
        // Without a remembered status this is MEDIA_ERROR, the same value as for a call whose
        // media has not been seen yet.
        const int last = m_hooks.lastMediaStatus ? m_hooks.lastMediaStatus(call.callId) : MEDIA_ERROR;
        QString line;
        switch (call.mediaStatus) {
        case MEDIA_REMOTE_HOLD: line = QStringLiteral("Call on Remote Hold"); break;
        case MEDIA_LOCAL_HOLD: line = QStringLiteral("Call on Local Hold"); break;
        case MEDIA_NONE: line = QStringLiteral("Call on Hold"); break;
        case MEDIA_ACTIVE:
            // Only a return from hold is worth a line. Active media first (last is MEDIA_ERROR)
            // writes nothing, local hold then writes its own line, and active media after that
            // finds MEDIA_LOCAL_HOLD and writes "Call is Active".
            if (last != MEDIA_ERROR && last != MEDIA_ACTIVE)
                line = QStringLiteral("Call is Active");
            break;
        default: break;
        }
        if (!line.isEmpty() && m_hooks.addSystemLine)
            m_hooks.addSystemLine(call.callId, LookupTranslation(line), false);
        if (m_hooks.setLastMediaStatus)
            m_hooks.setLastMediaStatus(call.callId, call.mediaStatus);
    }
    if ((call.mediaStatus == MEDIA_ACTIVE || call.mediaStatus == MEDIA_REMOTE_HOLD) && m_hooks.applyVolumeSliders)
        m_hooks.applyVolumeSliders();
}

void CallControlUi::OnTransferStatusMessage(WindowMessageEvent &event)
{
    auto *e = dynamic_cast<CallMessageEvent *>(&event);
    if (!e)
        return;
    const CallSnapshot call = SnapshotOf(*e);
    QString name;
    QString number;
    const bool haveTab = !endedInWindows(call) && m_hooks.addTab
                         && m_hooks.addTab(tabAddress(CallerOf(call, e->context)), call, e->context, false, true,
                                           true, name, number);
    if (haveTab && m_hooks.addSystemLine)
        m_hooks.addSystemLine(call.callId, e->text, false);
    // The 2xx codes are SIP's success answers, so the other side has taken the transfer over and
    // this leg is hung up, with or without a tab. Progress and failure codes leave the call up.
    if (call.lastStatus >= 200 && call.lastStatus <= 299) {
        if (haveTab && m_hooks.addSystemLine)
            m_hooks.addSystemLine(call.callId,
                                  LookupTranslation(QStringLiteral("Call transfered successfully, disconnecting call")),
                                  false);
        HangUpCallById(call.callId);
    }
}

void CallControlUi::OnMwiMessage(bool waiting)
{
    // Kept whether or not a hook is there to show it. The window's own hook is asked only when
    // m_hooks has none, so just one of them is told.
    m_messageWaiting = waiting;
    if (m_hooks.setMessageWaiting)
        m_hooks.setMessageWaiting(waiting);
    else if (m_window && m_window->hooks().setMessageWaiting)
        m_window->hooks().setMessageWaiting(waiting);
}

void CallControlUi::PlayNotificationSound(int kind, const QString &file)
{
    playSound(kind, file, -1);
}

void CallControlUi::playSound(int kind, const QString &file, int beepFor)
{
    // Only one sound plays: one that cuts the beep before an automatic
    // answer short ends that beep, so its call is answered now instead of
    // waiting for an end that never comes.
    if (m_window && m_window->beepCallId != -1)
        AnswerAutomatically(std::exchange(m_window->beepCallId, -1), true);
    // Set after the earlier beep has been settled and before the new sound starts, because a sound
    // whose end is not reported is finished off within this same call and must find the number.
    if (m_window && beepFor != -1)
        m_window->beepCallId = beepFor;
    m_lastSound = kind;
    const SoundChoice c = NotificationSound(static_cast<SoundKind>(kind), file);
    // The result tells whether the player will announce the end. If it will not, a sound played
    // once is treated as over at once, so that a call waiting for its beep is still answered. A
    // looping sound has no end to wait for.
    const bool endReported = PlayWaveFile(c.path, c.once, c.playbackDevice, c.level);
    if (c.once && !endReported)
        OnPlayerEofMessage();
}

void CallControlUi::StopWavePlayer()
{
    ::StopWavePlayer();
}

void CallControlUi::OnPlayerEofMessage(long long generation)
{
    // The end of a sound that another one replaced while its notice was
    // queued concerns nothing now: the new sound plays on, and a beep it
    // cut short has had its answer given already.
    if (generation != 0 && generation != WavePlayerGeneration())
        return;
    ::StopWavePlayer();
    if (!m_window || m_window->beepCallId == -1)
        return;
    // The number is cleared before the answer, which stops the player and may start other sounds.
    // Playback begun in there then finds no beep pending and does not answer the same call again.
    const int callId = std::exchange(m_window->beepCallId, -1);
    AnswerAutomatically(callId, true);
}

void CallControlUi::PlayRingback()
{
    PlayNotificationSound(SOUND_RINGBACK);
}

void CallControlUi::ClearLocalRingback()
{
    if (!m_window)
        return;
    // The emptied list also silences a first ring that is still queued, since that function checks
    // the list before it plays.
    m_window->localRingbackCalls.clear();
    m_window->KillTimer(IDT_RINGBACK);
}

bool CallControlUi::ringingPopupOpen() const
{
    int callId = -1;
    return m_hooks.newestRingin ? m_hooks.newestRingin(callId) : !m_ringing.isEmpty();
}

// True means that a ringing call was found and its answer requested, not that it is connected: the
// answer runs later, from the message queue. The zero asks for an answer without video, whatever
// the popup reported.
bool CallControlUi::AnswerOldestRingin()
{
    int callId = -1;
    bool video = false;
    if (m_hooks.oldestRingin) {
        if (!m_hooks.oldestRingin(callId, video))
            return false;
    } else if (!m_ringing.isEmpty()) {
        callId = m_ringing.first();
    } else {
        return false;
    }
    PostMessageToMainWindow(UWM_ANSWER_CALL, callId, 0);
    return true;
}

// Takes the newest ringing call, where AnswerOldestRingin takes the oldest. True says that there
// was a call to decline; the outcome of declining is not looked at.
bool CallControlUi::DeclineNewestRingin()
{
    int callId = -1;
    if (m_hooks.newestRingin) {
        if (!m_hooks.newestRingin(callId))
            return false;
    } else if (!m_ringing.isEmpty()) {
        callId = m_ringing.last();
    } else {
        return false;
    }
    if (m_hooks.declineRingin)
        m_hooks.declineRingin(callId);
    else
        DeclineCall(callId);
    return true;
}

// Play answers and stop declines the oldest ringing call. With none ringing, play presses the
// dialer's Call button if it is available and otherwise toggles hold, and stop ends the current
// call through its hook.
void CallControlUi::OnMediaKeyCommand(int appCommand)
{
    int callId = -1;
    bool video = false;
    bool ringing = false;
    if (m_hooks.oldestRingin) {
        ringing = m_hooks.oldestRingin(callId, video);
    } else if (!m_ringing.isEmpty()) {
        callId = m_ringing.first();
        int remoteVideo = 0;
        // The list can lag behind the engine, so the call is checked again. If it no longer rings,
        // the keys act as if no call were waiting.
        ringing = IsRingingIncomingCall(callId, &remoteVideo);
        video = remoteVideo > 0;
    }
    const auto toggleHold = [this] {
        if (m_hooks.toggleHold)
            m_hooks.toggleHold();
    };
    switch (appCommand) {
    case 14: // play/pause
    case 46: // play
        if (ringing)
            OnAnswerCallMessage(callId, video ? 1 : 0);
        else if (m_hooks.dialerCallAvailable && m_hooks.dialerCallAvailable() && m_hooks.dialerCall)
            m_hooks.dialerCall();
        else
            toggleHold();
        break;
    case 13: // stop
        if (ringing) {
            if (m_hooks.declineRingin)
                m_hooks.declineRingin(callId);
            else
                DeclineCall(callId);
        } else if (m_hooks.endCall) {
            m_hooks.endCall();
        }
        break;
    // Unlike play/pause, this key toggles hold even while a call is ringing, and leaves the
    // ringing call alone.
    case 47: // pause
        toggleHold();
        break;
    default:
        break;
    }
}
