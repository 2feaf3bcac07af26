// The make-call step that every outgoing call starts with, and the tab of the
// call/chat window it goes through.
#include "ui/MainDlg.h"

#include "core/DialPlan.h"
#include "core/NetUtil.h"
#include "engine/AccountInLibrary.h"
#include "engine/DialString.h"
#include "engine/PjText.h"
#include "engine/SipAddress.h"
#include "settings/SettingsStore.h"
#include "ui/Dialer.h"
#include "ui/MessagesDlg.h"
#include "ui/MessagesTab.h"
#include "ui/StatusError.h"

namespace {
// The library's status for "Account or credentials not found."
constexpr int kAccountNotFound = 171107;
// The account menu's first entry: account 1.
constexpr int kFirstAccountCommand = 40000;
} // namespace

bool CmainDlg::PlaceCall(const QString &number, bool video, bool noTransform, const QString &name)
{
    // No second call while one is in progress; a call still ringing in does not count.
    if (theSettings.singleMode && theMessagesDlg && theMessagesDlg->CountActiveCalls(false) > 0) {
        SelectTab(0);
        return false;
    }
    if (!SipAccountInLibrary() && !theSettings.enableLocalAccount && LooksLikePhoneNumber(number)
        && !IsIPv4Address(number)) {
        SipAccount first;
        if (theSettings.ReadAccount(1, first)) {
            OnAccountMenu(kFirstAccountCommand - 39999);
        } else {
            ShowStatusError(kAccountNotFound);
            // The editor on the active account, or on a new one when none is
            // active (number 0 would be the local account).
            if (m_hooks.editAccount)
                m_hooks.editAccount(theSettings.accountId > 0 ? theSettings.accountId : -1, false);
            return false;
        }
    }
    if (!OpenMessagesTab(number, true, noTransform, name) || !theMessagesDlg)
        return false;
    theMessagesDlg->CallCurrentTab(video);
    return true;
}

bool CmainDlg::OpenMessagesTab(const QString &number, bool forCall, bool noTransform, const QString &name)
{
    QString postDial;
    const QString uri = PrepareDialString(number, &postDial, noTransform);
    const int status = VerifySipUrl(uri);
    if (status != 0) {
        ShowStatusError(status);
        return false;
    }
    if (!theMessagesDlg)
        return false;
    const bool hidden = forCall && theSettings.singleMode;
    MessagesTab *tab = theMessagesDlg->AddTab(uri, true, nullptr, nullptr, hidden, false, number, name);
    if (!tab)
        return false;
    tab->postDialDigits = postDial;
    return true;
}

// Fills the hooks through which the dialer, the call window and the command
// line reach this step; a hook already filled (a test's) is left alone.
void CmainDlg::InstallPlaceCall()
{
    const QPointer<CmainDlg> self(this);
    if (!dialerHooks().placeCall) {
        dialerHooks().placeCall = [self](const QString &number, bool video, bool noRewrite) {
            return self && self->PlaceCall(number, video, noRewrite);
        };
    }
    if (!dialerHooks().openMessagesTab) {
        dialerHooks().openMessagesTab = [self](const QString &number) {
            return self && self->OpenMessagesTab(number, false, false);
        };
    }
    if (!MessagesDlg::hooks().placeCall) {
        MessagesDlg::hooks().placeCall = [self](const QString &number) {
            if (self)
                self->PlaceCall(number, false, false);
        };
    }
    if (!MessagesDlg::hooks().openMessagesTab) {
        MessagesDlg::hooks().openMessagesTab = [self](const QString &number) {
            return self && self->OpenMessagesTab(number, false, false);
        };
    }
}
