// What the dialer asks of the call/chat window when no hook says otherwise
// (the call window fills the hooks in when it is installed).
#include "ui/Dialer.h"

#include "engine/CallContext.h"
#include "ui/MainDlg.h"
#include "ui/MessagesDlg.h"
#include "ui/MessagesTab.h"
#include "ui/Transfer.h"

// The result is -1 when there is no messages window or it gives no tab record. OnRecord takes that
// value as nothing to record.
int Dialer::currentCallId() const
{
    if (dialerHooks().currentCallId)
        return dialerHooks().currentCallId();
    const MessagesTab *record = theMessagesDlg ? theMessagesDlg->GetTabRecord(-1) : nullptr;
    return record ? record->callId : -1;
}

// Up to three sources are asked in turn: the dialer's own hook, the main window's hook, then the
// messages window. Without any of them the count is 0.
int Dialer::countActiveCalls() const
{
    if (dialerHooks().countActiveCalls)
        return dialerHooks().countActiveCalls();
    if (theMainDlg && theMainDlg->hooks().countActiveCalls)
        return theMainDlg->hooks().countActiveCalls();
    return theMessagesDlg ? theMessagesDlg->CountActiveCalls(false) : 0;
}

void Dialer::holdCall()
{
    if (dialerHooks().holdCall)
        dialerHooks().holdCall();
    else if (theMessagesDlg)
        theMessagesDlg->OnHold();
}

void Dialer::showTransferDialog(int action)
{
    if (dialerHooks().showTransferDialog)
        dialerHooks().showTransferDialog(action);
    else
        ShowTransferDialog(theMainDlg, action, -1, nullptr);
}

void Dialer::showCallMenu(int menu)
{
    // Without the hook the menu number shrinks to a flag: 1 becomes true and other values become
    // false. OnToggle passes 1 for the conference button.
    if (dialerHooks().showCallMenu)
        dialerHooks().showCallMenu(menu);
    else if (theMessagesDlg)
        theMessagesDlg->ShowCallMenu(menu == 1);
}

void Dialer::updateRecordButton(int callId)
{
    if (dialerHooks().updateRecordButton)
        dialerHooks().updateRecordButton(callId);
    else if (theMessagesDlg)
        theMessagesDlg->UpdateRecordButton(FindCallContext(callId));
}
