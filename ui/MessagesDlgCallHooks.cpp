// What the call control's handlers ask of the call/chat window and the
// ringing popups, served by them.
#include "ui/MessagesDlg.h"

#include <QPointer>

#include "ui/MainDlg.h"
#include "ui/MainDlgCalls.h"
#include "ui/RinginDlg.h"

namespace {

// Searches the tabs in order and gives null when the window is gone or no tab has the call. The
// negative check comes first because a tab without a call holds -1, so a search for -1 would match
// it.
MessagesTab *tabOfCall(MessagesDlg *window, int callId)
{
    if (!window || callId < 0)
        return nullptr;
    for (int i = 0; i < window->TabCount(); ++i)
        if (window->GetTabRecord(i)->callId == callId)
            return window->GetTabRecord(i);
    return nullptr;
}

// Collects the popups afresh at each use, in the order of the main window's ringinDialogs, leaving
// out those whose callId is -1. The oldestRingin and newestRingin hooks take the first and last
// entry, so they depend on that order being kept.
QList<RinginDlg *> ringinPopups()
{
    QList<RinginDlg *> list;
    if (theMainDlg)
        for (QWidget *w : theMainDlg->ringinDialogs)
            if (auto *r = qobject_cast<RinginDlg *>(w); r && r->callId != -1)
                list.append(r);
    return list;
}

} // namespace

void ConnectCallControl(MessagesDlg *dlg)
{
    // The hooks stay in the call control after this function returns, so the lambdas that use the
    // window hold a QPointer, which turns null when the window is destroyed. Such a hook then does
    // nothing or answers with a default: false, 0 or MEDIA_ERROR.
    QPointer<MessagesDlg> window(dlg);
    CallControlUi &control = CallControlUi::instance();
    CallWindowHooks &h = control.windowHooks();
    // The name and number are written only when a tab was found or made; on false the caller's
    // strings stay as they were. The number handed back joins three fields of the tab, so
    // parameters and post-dial digits go with it.
    h.addTab = [window](const QString &address, const CallSnapshot &call, CallContext *record, bool select,
                        bool hidden, bool noCreate, QString &name, QString &number) {
        if (!window)
            return false;
        MessagesTab *tab = window->AddTab(address, select, &call, record, hidden, noCreate);
        if (!tab)
            return false;
        name = tab->name;
        number = tab->number + tab->uriParams + tab->postDialDigits;
        return true;
    };
    h.addSystemLine = [window](int callId, const QString &text, bool ringing) {
        if (MessagesTab *tab = tabOfCall(window, callId))
            window->AddMessage(tab, text, MSG_SYSTEM, ringing);
    };
    h.lastMediaStatus = [window](int callId) {
        const MessagesTab *tab = tabOfCall(window, callId);
        return tab ? tab->mediaStatus : MEDIA_ERROR;
    };
    h.setLastMediaStatus = [window](int callId, int status) {
        if (MessagesTab *tab = tabOfCall(window, callId))
            tab->mediaStatus = status;
    };
    h.updateHoldButton = [window] {
        const MessagesTab *tab = window ? window->GetTabRecord(-1) : nullptr;
        if (!tab)
            return;
        // An invalid snapshot is passed on as null, which UpdateHoldButton takes as no active
        // call: it hides Hold, Transfer and Conference.
        const CallSnapshot call = CurrentCallSnapshot(tab->callId);
        window->UpdateHoldButton(call.valid ? &call : nullptr);
        if (call.valid)
            window->UpdateTabIcon(window->GetTabRecord(-1), -1, &call, nullptr);
    };
    h.onEndCall = [window](const CallSnapshot &call, CallContext *record) {
        if (window)
            window->OnEndCall(call, record);
    };
    h.countActiveCalls = [window](bool mediaFlag) { return window ? window->CountActiveCalls(mediaFlag) : 0; };
    h.updateTabView = [window](int callId) {
        if (!window)
            return;
        const CallSnapshot call = CurrentCallSnapshot(callId);
        window->UpdateTabView(call.valid ? &call : nullptr);
    };
    h.mergeAll = [window] {
        if (window)
            window->OnCommand(MessagesDlg::ID_MERGE_ALL);
    };
    h.showRingin = [](int callId) { OpenRinginDialog(callId); };
    h.closeRingin = [](int callId) { CloseRinginDialog(callId); };
    h.oldestRingin = [](int &callId, bool &video) {
        const QList<RinginDlg *> open = ringinPopups();
        if (open.isEmpty())
            return false;
        callId = open.first()->callId;
        video = open.first()->videoOffered;
        return true;
    };
    h.newestRingin = [](int &callId) {
        const QList<RinginDlg *> open = ringinPopups();
        if (open.isEmpty())
            return false;
        callId = open.last()->callId;
        return true;
    };
    // The loop runs over a list built for this request and returns straight after OnDecline, so a
    // popup that closes itself there is not looked at again.
    h.declineRingin = [](int callId) {
        for (RinginDlg *r : ringinPopups())
            if (r->callId == callId) {
                r->OnDecline();
                return;
            }
    };
    h.toggleHold = [window] {
        if (window)
            window->OnHold();
    };
    h.endCall = [window] {
        if (window)
            window->OnEnd();
    };

    MessagesDlg::Hooks &w = MessagesDlg::hooks();
    // Only empty hooks are filled, so one set beforehand, by a test for instance, stays in force.
    if (!w.answerCall)
        w.answerCall = [](int callId, bool video) { CallControlUi::instance().OnAnswerCallMessage(callId, video ? 1 : 0); };
    if (!w.resolveCallerName)
        w.resolveCallerName = [](const SipUriParts &parts, CallContext *record, const QString &text) {
            return CallControlUi::instance().ResolveCallerName(parts, record, text);
        };
    if (!w.playSound)
        w.playSound = [](int kind) { CallControlUi::instance().PlayNotificationSound(kind); };
}
