// Between the dialer and the call/chat window: what one asks of the other
// when no hook says otherwise.
#include "ui/Dialer.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QPushButton>

#include "engine/CallContext.h"
#include "settings/SettingsStore.h"
#include "ui/MainDlg.h"
#include "ui/MessagesDlg.h"
#include "ui/MessagesTab.h"
#include "ui/StatusIcons.h"
#include "ui/Transfer.h"

int Dialer::currentCallId() const
{
    if (dialerHooks().currentCallId)
        return dialerHooks().currentCallId();
    const MessagesTab *record = theMessagesDlg ? theMessagesDlg->GetTabRecord(-1) : nullptr;
    return record ? record->callId : -1;
}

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

void Dialer::connectCallWindow()
{
    // The call window reaches the page through its own hooks.
    MessagesDlg::Hooks &w = MessagesDlg::hooks();
    if (!w.dialerSetNumber)
        w.dialerSetNumber = [](const QString &number) {
            if (Dialer *d = theDialer())
                d->SetNumber(number, -1);
        };
    if (!w.dialerClear)
        w.dialerClear = [] {
            if (Dialer *d = theDialer())
                d->OnCommand(IDC_CLEAR);
        };
    if (!w.dialerUpdateCallButton)
        w.dialerUpdateCallButton = [](bool active) {
            Dialer *d = theDialer();
            if (!d)
                return;
            // The box's selection goes; in single-call mode the window tells
            // whether a call is active, otherwise the page counts.
            d->m_number->setCurrentIndex(-1);
            d->UpdateCallButton(false, theSettings.singleMode ? (active ? 1 : 0) : -1);
        };
    if (!w.dialerHoldButtons)
        w.dialerHoldButtons = [](bool active, bool confirmed, bool held) {
            Dialer *d = theDialer();
            if (!d)
                return;
            d->m_hold->setEnabled(confirmed);
            d->m_hold->setChecked(held);
            d->m_hold->setIcon(held ? d->m_heldIcon : d->m_holdIcon);
            d->m_transfer->setEnabled(active);
            for (int id : {int(IDC_REC), int(IDC_CONF)})
                if (QWidget *b = d->GetDlgItem(id))
                    b->setEnabled(active);
        };
    if (!w.dialerRecordButton)
        w.dialerRecordButton = [](bool recording) {
            if (Dialer *d = theDialer())
                if (auto *b = qobject_cast<QAbstractButton *>(d->GetDlgItem(IDC_REC)))
                    b->setChecked(recording);
        };
    if (!w.sendDtmf)
        w.sendDtmf = [](const QString &digits) {
            if (Dialer *d = theDialer())
                d->DTMF(digits, false);
        };
}
