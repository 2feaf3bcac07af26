// The call/chat window's call buttons and menus, calls placed from a tab,
// transfers and conferences.
#include "ui/MessagesDlg.h"

#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTextBrowser>

#include "core/LangPack.h"
#include "engine/CallWindowCalls.h"
#include "engine/DialString.h"
#include "engine/EngineState.h"
#include "engine/SipAddress.h"
#include "lists/Calls.h"
#include "settings/SettingsStore.h"
#include "ui/CButtonEx.h"
#include "ui/CClosableTabCtrl.h"
#include "ui/MainDlg.h"
#include "ui/StatusIcons.h"
#include "ui/Transfer.h"
#include "ui/UiText.h"

namespace {

// Decides whether the call button serves as Answer. A null snapshot counts as not ringing.
bool ringingCall(const CallSnapshot *c)
{
    return c && c->role == ROLE_RECEIVED && (c->state == CALL_INCOMING || c->state == CALL_EARLY);
}

bool featureCodeAT()
{
    return theSettings.enableFeatureCodeAT && !theSettings.featureCodeAT.isEmpty();
}

int showMessage(const QString &text)
{
    if (MessagesDlg::hooks().messageBox)
        return MessagesDlg::hooks().messageBox(text);
    return UiMessageBox(text);
}

// The Hold box's icon while the call is held: the pause sign on orange.
QIcon heldIcon()
{
    // Drawn once and kept, so its cacheKey stays the same and UpdateHoldButton can tell that the
    // icon is already set.
    static QIcon icon;
    if (icon.isNull()) {
        const int size = Scaled(16);
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(230, 150, 20));
        p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
        p.setBrush(Qt::white);
        // The two bars are centred on the disc: at size 16 they span 5.28 to 7.2 and 8.8 to 10.72
        // across, and 4.48 to 11.52 down.
        p.drawRect(QRectF(size * 0.33, size * 0.28, size * 0.12, size * 0.44));
        p.drawRect(QRectF(size * 0.55, size * 0.28, size * 0.12, size * 0.44));
        icon = QIcon(pm);
    }
    return icon;
}

} // namespace

// Whether the tab has a call is passed apart from the snapshot, because a call may have none to
// hand. With hasCall true and a null snapshot, the call button is hidden and End is still shown.
void MessagesDlg::UpdateCallButtons(bool hasCall, const CallSnapshot *call, CallContext *ctx)
{
    if (!hasCall) {
        m_call->setText(UiText(QStringLiteral("Call")));
        m_call->show();
    } else {
        m_call->setText(UiText(QStringLiteral("Answer")));
        m_call->setVisible(ringingCall(call));
    }
    m_video->setVisible(!hasCall && !theSettings.disableVideo);
    m_end->setVisible(hasCall);
    UpdateHoldButton(call);
    UpdateRecordButton(ctx);
    if (!hasCall)
        closeTransferDialog();
}

// Sets the buttons of the current tab and passes the same three states to the dialer. A null
// snapshot, or a tab without a call, leaves them false and so hides Hold, Transfer and Conference.
void MessagesDlg::UpdateHoldButton(const CallSnapshot *call)
{
    MessagesTab *record = GetTabRecord(-1);
    if (!record)
        return;
    // Updates can come for a call in a background tab; its state must not change the buttons of
    // the tab in front.
    if (record->callId != -1 && call && call->callId != record->callId)
        return;
    bool active = false, confirmed = false, held = false;
    if (record->callId != -1 && call) {
        // Transfer and Conference appear as early as CALL_EARLY, while Hold waits for
        // CALL_CONFIRMED.
        active = call->state == CALL_EARLY || call->state == CALL_CONNECTING || call->state == CALL_CONFIRMED;
        confirmed = call->state == CALL_CONFIRMED;
        // The media count keeps a call without media from passing as held: confirmed with
        // mediaCount 0 and MEDIA_NONE gives false, while with mediaCount 1 the same status gives
        // true.
        held = confirmed && call->mediaCount > 0
               && (call->mediaStatus == MEDIA_LOCAL_HOLD || call->mediaStatus == MEDIA_NONE);
    }
    m_transfer->setVisible(active);
    m_conference->setVisible(active);
    m_hold->setVisible(confirmed);
    m_hold->setChecked(held);
    // Only a new icon: setting one lays the button row out and repaints it.
    if (const QIcon icon = held ? heldIcon() : StatusIcon(143); m_hold->icon().cacheKey() != icon.cacheKey())
        m_hold->setIcon(icon);
    if (hooks().dialerHoldButtons)
        hooks().dialerHoldButtons(active, confirmed, held);
}

// The dialer is told even when there is no tab or no call, so its record button goes back to off.
// A recorderId of -1 means nothing is being recorded.
void MessagesDlg::UpdateRecordButton(CallContext *ctx)
{
    MessagesTab *record = GetTabRecord(-1);
    bool recording = false;
    if (record && record->callId != -1)
        recording = WindowCallFlags(record->callId, ctx).recorderId != -1;
    if (hooks().dialerRecordButton)
        hooks().dialerRecordButton(recording);
}

// A tab that has a call means answer, without video; a tab without one means dial its party.
void MessagesDlg::OnCallOrAnswer()
{
    MessagesTab *record = GetTabRecord(-1);
    if (record && record->callId != -1) {
        if (hooks().answerCall)
            hooks().answerCall(record->callId, false);
        else
            PostMessageToMainWindow(UWM_ANSWER_CALL, record->callId, 0);
        return;
    }
    PlaceCallFromTab(false);
}

void MessagesDlg::OnVideoCall()
{
    PlaceCallFromTab(true);
}

// Not a pure test: in single-call mode with a call still counted as active it also switches the
// main window to its first tab before refusing. Without a current tab it returns true, and
// PlaceCallFromTab then returns without dialling.
bool MessagesDlg::CanCallCurrentTab()
{
    if (theSettings.singleMode && CountActiveCalls(false) > 0) {
        if (theMainDlg)
            theMainDlg->SelectTab(0);
        return false;
    }
    MessagesTab *record = GetTabRecord(-1);
    return !(record && record->callId != -1);
}

void MessagesDlg::CallCurrentTab(bool video)
{
    if (CanCallCurrentTab()) {
        OutgoingCall request;
        PlaceCallFromTab(video, &request);
    }
}

// Dials the current tab's party. The caller's request is copied, then its name and pending DTMF
// are overwritten from the tab, so just the other fields of a given request, such as inConference,
// have an effect.
void MessagesDlg::PlaceCallFromTab(bool video, const OutgoingCall *given)
{
    MessagesTab *record = GetTabRecord(-1);
    if (!record)
        return;
    OutgoingCall request = given ? *given : OutgoingCall{};
    request.callerName = record->name;
    // Drops the first character of the post-dial digits: ",12" leaves "12", and an empty string
    // stays empty.
    request.pendingDtmf = record->postDialDigits.mid(1);
    const QString target = record->number + record->uriParams;
    int status = kStatusCallStarting;
    const int callId = StartCall(target, video, &status, &request);

    theSettings.lastCallNumber = RedialNumber(*record) + record->postDialDigits;
    theSettings.lastCallHasVideo = video;

    // The tab may have gone meanwhile (the hang-up of other calls in single-call mode).
    if (m_records.indexOf(record) < 0)
        return;
    if (callId == -1) {
        QString text = WindowStatusText(status);
        if (status == kStatusResolveError) {
            // A host that cannot be found: told in the tab and the status
            // bar (the tab stays hidden in single-call mode), without a box.
            AddMessage(record, text, MSG_SYSTEM, true);
            if (hooks().setStatus)
                hooks().setStatus(text);
            return;
        }
        // The order of these tests matters: an empty text is replaced first, then the text is
        // compared with the engine's own wording, and the missing sound device is looked at last.
        // Any other failure keeps the text of its status.
        if (text.isEmpty() || status == kStatusNoMicrophoneAccess)
            text = UiText(QStringLiteral("Allow access to the microphone in your antivirus settings."));
        else if (text == QLatin1String("Undefined external error."))
            text = UiText(QStringLiteral(
                "Fix microphone permission in the Windows settings (Windows Settings => Privacy => Microphone)."));
        else if (status == kStatusNoSoundDevice)
            text = UiText(QStringLiteral("Speakers and microphone both are required. To make calls you must have "
                                         "input and output sound device in your system."));
        // The line goes into the conversation before the box opens, and the record is not used
        // after the box returns.
        AddMessage(record, text, MSG_SYSTEM, false);
        showMessage(text);
        return;
    }
    // The tab must have the call id before UpdateRecordButton runs, since that reads the recorder
    // of the tab's call. The null snapshot hides Hold, Transfer and Conference until a later
    // update brings the call's state.
    record->callId = callId;
    m_call->hide();
    m_video->hide();
    m_end->show();
    UpdateHoldButton(nullptr);
    UpdateRecordButton(nullptr);
}

// User 100 on the account's own domain gives "100"; with the parameters ";a=1" it gives "100@",
// the domain and ";a=1". The domain is written out in the second case although it is the
// account's.
QString MessagesDlg::RedialNumber(const MessagesTab &record)
{
    const SipUriParts p = SplitSipUri(record.number);
    QString last;
    if (!p.user.isEmpty()) {
        last = p.user;
        if (p.domain != CurrentAccountDomain() || !record.uriParams.isEmpty())
            last += QStringLiteral("@%1").arg(p.domain);
    } else {
        last = p.domain;
    }
    return last + record.uriParams;
}

// Makes the call, then gives it a tab and an entry in the call list. The id is returned even when
// those are left out: for a silent request, for a call whose snapshot is not valid, or when AddTab
// gives no tab. Only -1 means that no call was made.
int MessagesDlg::StartCall(const QString &uri, bool video, int *status, const OutgoingCall *given)
{
    const OutgoingCall request = given ? *given : OutgoingCall{};
    if (video && hooks().showVideoPreview)
        hooks().showVideoPreview();
    const int callId = MakeWindowCall(uri, video, request, status);
    if (request.silent || callId == -1)
        return callId;
    const CallSnapshot call = CurrentCallSnapshot(callId);
    if (!call.valid)
        return callId;
    // The tab is brought to the front only in single-call mode. The list entry carries the SIP
    // Call-ID as well as the number and name.
    if (MessagesTab *record = AddTab(uri, theSettings.singleMode, &call, CallRecordOf(callId), true, false)) {
        if (theMainDlg && theMainDlg->calls())
            theMainDlg->calls()->Add(record->dialText, record->name, 0, QString::fromUtf8(call.sipCallId));
    }
    return callId;
}

void MessagesDlg::OnHold()
{
    MessagesTab *record = GetTabRecord(-1);
    if (record && record->callId != -1)
        ToggleCallHold(record->callId);
}

void MessagesDlg::OnEnd()
{
    MessagesTab *record = GetTabRecord(-1);
    if (record && record->callId != -1)
        EndWindowCall(record->callId);
}

// With a feature code for attended transfer in use, the menu is skipped and the dialog opens as
// kind 0, the kind the blind transfer command uses.
void MessagesDlg::OnTransfer()
{
    if (featureCodeAT())
        ShowTransferDialog(this, 0, -1, nullptr);
    else
        ShowCallMenu(false);
}

void MessagesDlg::OnConference()
{
    ShowCallMenu(true);
}

QMenu *MessagesDlg::callMenu(bool conference) const
{
    return conference ? m_conferenceMenu : m_transferMenu;
}

// Rebuilds the changing parts of the menus from the calls that exist now, then shows the one asked
// for. With the window hidden the menu is still built, so callMenu can be used to read it, but it
// does not pop up.
void MessagesDlg::ShowCallMenu(bool conference)
{
    MessagesTab *record = GetTabRecord(-1);
    if (!record || record->callId == -1)
        return;
    const CallSnapshot tabCall = CurrentCallSnapshot(record->callId);
    if (!tabCall.valid)
        return;
    QMenu *menu = conference ? m_conferenceMenu : m_transferMenu;
    const bool inConf = WindowCallFlags(record->callId).inConference;
    for (QAction *a : m_transferMenu->actions()) {
        const int id = a->data().toInt();
        if (id == ID_BLIND_TRANSFER || id == ID_ATTENDED_TRANSFER)
            a->setEnabled(!inConf);
    }
    QMenu *transferTo = nullptr;
    if (!conference) {
        const QList<QAction *> actions = m_transferMenu->actions();
        // The submenu of the last showing, if there was one, is the first action and is known by
        // having a menu. It has to go before a new one is inserted, or they would pile up.
        if (!actions.isEmpty() && actions.first()->menu()) {
            QMenu *old = actions.first()->menu();
            m_transferMenu->removeAction(actions.first());
            old->deleteLater();
        }
        transferTo = new QMenu(UiText(QStringLiteral("Transfer Call To")), m_transferMenu);
        // Cleared only together with the submenu whose positions it holds. Showing the conference
        // menu leaves both as they are, so they still match.
        m_transferCalls.clear();
    }
    m_mergeMenu->clear();
    m_mergeCalls.clear();
    // One member stands for the whole conference: the first one found, and only while the tab's
    // own call is outside it.
    int conferenceCall = -1;
    for (int other : WindowCallIds()) {
        if (other == record->callId)
            continue;
        const CallSnapshot o = CurrentCallSnapshot(other);
        if (!o.valid)
            continue;
        const bool otherConf = WindowCallFlags(other).inConference;
        QString label;
        // The label stays empty for an outgoing call that is not yet confirmed; such a call passes
        // neither test below, so no blank item appears.
        if (o.role == ROLE_RECEIVED || o.state == CALL_CONFIRMED) {
            const SipUriParts p = SplitSipUri(o.remoteInfo);
            label = !p.name.isEmpty() ? p.name : !p.user.isEmpty() ? p.user : p.domain;
        }
        if (transferTo && !inConf && !otherConf && (o.role == ROLE_RECEIVED || o.state == CALL_CONFIRMED)) {
            // The item carries its position, not the call id: the third one sends
            // ID_TRANSFER_TO_CALL + 2, and OnCommand looks up entry 2 of m_transferCalls. Item and
            // list entry must therefore be added together.
            const int pos = m_transferCalls.size();
            QAction *a = transferTo->addAction(label, this, [this, pos] { OnCommand(ID_TRANSFER_TO_CALL + pos); });
            a->setData(other);
            m_transferCalls.append(other);
        }
        if (tabCall.state == CALL_CONFIRMED && o.state == CALL_CONFIRMED) {
            bool offer = false;
            // A call outside a conference is offered under its own label. One inside is offered as
            // "Conference" if the tab's call is outside and no member was taken yet; further
            // members, or a member when the tab's call is in a conference too, are left out.
            if (!otherConf) {
                offer = true;
            } else if (!inConf && conferenceCall == -1) {
                conferenceCall = other;
                label = UiText(QStringLiteral("Conference"));
                offer = true;
            }
            if (offer) {
                const int pos = m_mergeCalls.size();
                m_mergeMenu->addAction(label, this, [this, pos] { OnCommand(ID_MERGE_WITH_CALL + pos); })->setData(other);
                m_mergeCalls.append(other);
            }
        }
    }
    if (transferTo) {
        if (!transferTo->isEmpty()) {
            // On an empty menu value(0) gives null, and insertMenu then appends the submenu
            // instead of placing it first.
            QAction *first = m_transferMenu->actions().value(0);
            m_transferMenu->insertMenu(first, transferTo);
        } else {
            delete transferTo;
        }
    }
    // An existing conference takes the place of the single calls. With A on its own and B and C in
    // conference, the loop gives A and "Conference"; this leaves one item for B at position 0,
    // which is why its command is ID_MERGE_WITH_CALL with nothing added.
    if (!inConf && conferenceCall != -1 && m_mergeCalls.size() > 1) {
        m_mergeMenu->clear();
        m_mergeCalls = {conferenceCall};
        m_mergeMenu->addAction(UiText(QStringLiteral("Conference")), this, [this] { OnCommand(ID_MERGE_WITH_CALL); })
            ->setData(conferenceCall);
    }
    for (QAction *a : m_conferenceMenu->actions()) {
        switch (a->data().toInt()) {
        case ID_MERGE:
        case ID_MERGE_ALL: a->setEnabled(!m_mergeCalls.isEmpty()); break;
        // Adding a party needs a confirmed call that is in the conference already, or no
        // conference among the other calls; otherwise a second one would be started beside the
        // first.
        case ID_CONF_ADD: a->setEnabled(tabCall.state == CALL_CONFIRMED && (inConf || conferenceCall == -1)); break;
        case ID_SEPARATE:
        case ID_SEPARATE_ALL:
        case ID_DISCONNECT: a->setEnabled(inConf); break;
        default: break;
        }
    }
    if (isVisible())
        menu->popup(QCursor::pos());
}

void MessagesDlg::MergeCalls(int otherCall)
{
    MessagesTab *record = GetTabRecord(-1);
    if (!record || record->callId == -1)
        return;
    MergeWindowCalls(record->callId, otherCall);
}

bool MessagesDlg::OnCommand(int id)
{
    MessagesTab *record = GetTabRecord(-1);
    const int tabCall = record ? record->callId : -1;
    // The positions run from 0 to 99. The merge commands start exactly 100 after these, so a wider
    // range here would swallow them. A position outside the list yields -1, and the command is
    // taken as handled without doing anything.
    if (id >= ID_TRANSFER_TO_CALL && id < ID_TRANSFER_TO_CALL + 100) {
        const int other = m_transferCalls.value(id - ID_TRANSFER_TO_CALL, -1);
        if (tabCall != -1 && other != -1)
            TransferCallToCall(tabCall, other);
        return true;
    }
    if (id >= ID_MERGE_WITH_CALL && id < ID_MERGE_WITH_CALL + 100) {
        const int other = m_mergeCalls.value(id - ID_MERGE_WITH_CALL, -1);
        if (other != -1)
            MergeCalls(other);
        return true;
    }
    switch (id) {
    case ID_CLOSE_ALL: OnCloseAll(); return true;
    case ID_LAST_CALL: OnLastCall(); return true;
    // The chat() accessor writes held lines into the box first, so copying and selecting work on
    // the full conversation.
    case ID_COPY: chat()->copy(); return true;
    case ID_SELECT_ALL: chat()->selectAll(); return true;
    case ID_BLIND_TRANSFER: ShowTransferDialog(this, 0, -1, nullptr); return true;
    case ID_ATTENDED_TRANSFER: ShowTransferDialog(this, 1, -1, nullptr); return true;
    case ID_CONF_ADD: ShowTransferDialog(this, 2, -1, nullptr); return true;
    // Goes through the window's calls rather than m_mergeCalls, so it does not depend on a menu
    // having been shown. The call control's mergeAll hook uses it that way.
    case ID_MERGE_ALL:
        if (tabCall != -1)
            for (int other : WindowCallIds())
                if (other != tabCall)
                    MergeCalls(other);
        return true;
    case ID_SEPARATE:
        if (tabCall != -1)
            SeparateWindowCall(tabCall);
        return true;
    case ID_SEPARATE_ALL:
        if (tabCall != -1)
            SeparateAllWindowCalls(tabCall);
        return true;
    case ID_DISCONNECT:
        if (tabCall != -1)
            HangUpWindowCall(tabCall);
        return true;
    default: return CBaseDialog::OnCommand(id);
    }
}

// Carries out 0 blind transfer, 1 attended transfer, 2 adding to a conference and 3 redirecting.
// Only 3 uses callId; the others act on the current tab's call. For 0 and 1 true means the request
// was taken up, not that the transfer went through: it is also returned after the single-call mode
// message.
bool MessagesDlg::CallAction(int action, const QString &given, int callId)
{
    QString target = given.trimmed();
    // Handled before the empty-target check below, because a redirect without a target falls back
    // to the forwarding number from the settings.
    if (action == 3) {
        if (callId == -1)
            return false;
        if (target.isEmpty())
            target = QString(theSettings.forwardingNumber).trimmed();
        if (target.isEmpty())
            return false;
        return RedirectCall(callId, PrepareDialString(target));
    }
    if (target.isEmpty())
        return false;
    MessagesTab *record = GetTabRecord(-1);
    if (!record || record->callId == -1)
        return false;
    // Kept in a local because action 2 brings another tab to the front, after which the current
    // tab no longer leads to this call.
    const int c = record->callId;
    if (action == 0 || action == 1) {
        if (WindowCallFlags(c).inConference)
            return false;
        const QString address = PrepareDialString(target);
        // Feature codes are sent as digits, so they take just the user part: code "*2" and user
        // "100" send "*2100".
        const QString n = SplitSipUri(address).user;
        if (action == 1) {
            if (featureCodeAT()) {
                if (hooks().sendDtmf)
                    hooks().sendDtmf(QString(theSettings.featureCodeAT) + n);
            } else if (theSettings.singleMode) {
                showMessage(UiText(QStringLiteral("Attended transfer is not supported in single call mode. Disable "
                                                  "single call mode or use feature codes.")));
            } else if (hooks().placeCall) {
                // The consultation call goes where the user chose, host and port included.
                hooks().placeCall(target);
            }
        } else if (theSettings.enableFeatureCodeBT && !theSettings.featureCodeBT.isEmpty()) {
            if (hooks().sendDtmf)
                hooks().sendDtmf(QString(theSettings.featureCodeBT) + n);
        } else {
            BlindTransferCall(c, address);
        }
        return true;
    }
    if (action == 2) {
        if (!hooks().openMessagesTab || !hooks().openMessagesTab(target))
            return false;
        // The tab in front must now be a free one. If the target already has a call there,
        // PlaceCallFromTab would dial over it.
        MessagesTab *now = GetTabRecord(-1);
        if (!now || now->callId != -1)
            return false;
        const CallSnapshot conf = CurrentCallSnapshot(c);
        if (conf.valid)
            ResumeWindowCall(c);
        // The first call is marked before the second is placed, and the request carries the same
        // mark for the new call.
        SetCallInConference(c, true);
        OutgoingCall request;
        request.inConference = true;
        PlaceCallFromTab(false, &request);
        // The list is searched before callId is read, because the tab may have gone while the call
        // was being placed.
        if (m_records.indexOf(now) < 0 || now->callId == -1) {
            SetCallInConference(c, false);
            return false;
        }
        return true;
    }
    return false;
}
