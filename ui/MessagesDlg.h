#pragma once

#include <ctime>
#include <functional>
#include <optional>

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>

#include "core/SipUri.h"
#include "engine/CallSnapshot.h"
#include "engine/CallWindowCalls.h"
#include "ui/CBaseDialog.h"
#include "ui/MessagesTab.h"

class CButtonEx;
class CmainDlg;
class CClosableTabCtrl;
class QLineEdit;
class QMenu;
class QPushButton;
class QTextBrowser;
class QTextDocument;
class Transfer;
struct CallContext;
struct OutgoingCall;

// One line of a conversation: its time as shown, the writer's name (none
// for a system line), the text and its MessageKind.
struct ChatLine
{
    QString time;
    QString name;
    QString text;
    int kind = MSG_SYSTEM;
};

// The call/chat window: one tab per remote party with its conversation and,
// while there is one, its call; the buttons that act on the current tab's
// call. Created hidden by the main window and living as long as it.
// User-interface thread only.
class MessagesDlg final : public CBaseDialog
{
    Q_OBJECT

public:
    // Control identifiers.
    enum : int {
        IDC_TABS = 1000, IDC_CHAT = 1004, IDC_CALL = 1023, IDC_CLOSE_ALL = 1029, IDC_END = 1055,
        IDC_HOLD = 1057, IDC_LAST_CALL = 1073, IDC_INPUT = 1076, IDC_TRANSFER = 1135,
        IDC_VIDEO_CALL = 1141, IDC_CONFERENCE = 1159,
    };
    // Menu commands.
    enum : int {
        ID_CLOSE_ALL = 32780, ID_COPY = 32781, ID_LAST_CALL = 32785, ID_SELECT_ALL = 32788,
        ID_BLIND_TRANSFER = 32792, ID_ATTENDED_TRANSFER = 32793, ID_CONF_ADD = 32794, ID_SEPARATE = 32795,
        ID_MERGE = 32796, ID_DISCONNECT = 32797, ID_SEPARATE_ALL = 32806, ID_MERGE_ALL = 32807,
        ID_TRANSFER_TO_CALL = 40200, ID_MERGE_WITH_CALL = 40300,
    };

    // What the window asks of the main window, the call control and the
    // dialer; an empty hook is done without (tests fill the ones they watch).
    struct Hooks
    {
        std::function<void(int callId, bool video)> answerCall;          // CmainDlg::OnAnswerCallMessage
        std::function<QString(const SipUriParts &, CallContext *, const QString &text)> resolveCallerName;
        std::function<void(int kind)> playSound;                         // CmainDlg::PlayNotificationSound
        std::function<void(const QString &number)> dialerSetNumber;      // Dialer::SetNumber
        std::function<void()> dialerClear;                               // the dialer's clear button
        std::function<void(bool active)> dialerUpdateCallButton;         // Dialer::UpdateCallButton
        std::function<void(bool enable, bool confirmed, bool held)> dialerHoldButtons;
        std::function<void(bool recording)> dialerRecordButton;
        std::function<void()> showVideoPreview;                          // CmainDlg::ShowVideoPreview
        std::function<void(const QString &number)> placeCall;            // CmainDlg::PlaceCall
        std::function<bool(const QString &number)> openMessagesTab;      // CmainDlg::OpenMessagesTab
        std::function<void(const QString &digits)> sendDtmf;             // Dialer::DTMF
        std::function<void(const QString &link)> openCommandLink;        // sip: and tel: links
        std::function<void(const QString &title, const QString &text)> trayBalloon;
        std::function<void(const QString &text)> setStatus;              // CmainDlg::SetStatus
        std::function<void(const QString &command, const QString &number)> runCommand; // RunCommand
        std::function<void(int callId)> dropPendingAnswers;              // IDT_AUTO_ANSWER / IDT_FORWARD of the call
        std::function<int(const QString &text)> messageBox;              // tests answer it
        std::function<void()> stopRingSound;                             // the last ringing popup went
        std::function<void(const QByteArray &sipCallId)> rememberAnswered; // the call last answered or declined
    };
    static Hooks &hooks();

    explicit MessagesDlg(QWidget *parent = nullptr);
    ~MessagesDlg() override;
    Q_DISABLE_COPY_MOVE(MessagesDlg)

    // Finds or creates the tab of a remote party or call and brings it up to
    // date; none when the number already has another call (a ringing one is
    // refused with 486) or with noCreate when no tab exists.
    MessagesTab *AddTab(const QString &number, bool activate = false, const CallSnapshot *call = nullptr,
                        CallContext *ctx = nullptr, bool noShow = false, bool noCreate = false,
                        const QString &text = {}, const QString &name = {});
    MessagesTab *GetTabRecord(int index = -1) const;
    int TabIndexOf(const MessagesTab *record) const;
    int TabCount() const;
    void UpdateTabView(const CallSnapshot *call = nullptr, CallContext *ctx = nullptr);
    bool SelectTab(int n, QTabBar *tabs = nullptr) override;
    void FocusPage() override {}
    bool CloseTab(int index, bool keepCalls = false);
    void OnCloseAll();
    void OnLastCall();
    void UpdateTabIcon(MessagesTab *record, int index, const CallSnapshot *call, CallContext *ctx);
    // The image index a tab shows (-1 none).
    static int TabImage(bool unread, const CallSnapshot *call, const CallFlags *flags);
    int CountActiveCalls(bool byMediaStatus) const;
    int GetActiveCallDuration(int &callId) const;

    // Call tab actions.
    void UpdateCallButtons(bool hasCall, const CallSnapshot *call, CallContext *ctx);
    void UpdateHoldButton(const CallSnapshot *call);
    void UpdateRecordButton(CallContext *ctx);
    bool CanCallCurrentTab();
    void CallCurrentTab(bool video);
    void PlaceCallFromTab(bool video, const OutgoingCall *request = nullptr);
    int StartCall(const QString &uri, bool video, int *status, const OutgoingCall *request);
    // What dials the tab's party again: the user part, with the domain when
    // it is not the account's or the address has parameters, then those
    // parameters (the domain alone without a user part).
    static QString RedialNumber(const MessagesTab &record);
    void OnCallOrAnswer();
    void OnVideoCall();
    void OnHold();
    void OnTransfer();
    void OnConference();
    void OnEnd();
    void ShowCallMenu(bool conference);
    // The menu last built by ShowCallMenu (kept until the next showing).
    QMenu *callMenu(bool conference) const;
    void MergeCalls(int otherCall);
    bool OnCommand(int id) override;
    bool CallAction(int action, const QString &target, int callId);

    // Chat text.
    void AddMessage(MessagesTab *record, const QString &text, int kind, bool noForeground = false,
                    std::optional<std::time_t> time = std::nullopt);
    bool SendInstantMessage(MessagesTab *record, const QString &text, const QString &address = {});
    void OnInputEnter();
    void OnChatLink(const QString &link);

    // The end of a call.
    void OnEndCall(const CallSnapshot &call, CallContext *ctx);

    MessagesTab *lastEndedTab = nullptr;

    // Controls, for the window's neighbours and tests.
    CClosableTabCtrl *tabs() const { return m_tabs; }
    QTextBrowser *chat() const
    {
        writeHeldLines();
        return m_chat;
    }
    QLineEdit *input() const { return m_input; }
    QPushButton *button(int id) const;
    QIcon tabImage(int index) const;
    QPointer<Transfer> transferDialog;

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void reject() override;
    void accept() override {}
    void moveEvent(QMoveEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    void OnSelChange();
    void saveInput();
    void loadDocument(QTextDocument &doc, const MessagesTab &record) const;
    void writeHeldLines() const;
    void closeTransferDialog();
    void restartSaveTimer();
    void setButtonShown(int id, bool shown);
    void hideAndShowMain();
    QString callerName(const SipUriParts &parts, CallContext *ctx, const QString &text);
    void colourButtons();

    CClosableTabCtrl *m_tabs = nullptr;
    QList<MessagesTab *> m_records; // parallel to the tabs
    MessagesTab *m_shown = nullptr; // the record the chat box and input box show
    // Lines of the shown record that came while the window was hidden, with
    // whether each was the conversation's first: the chat box gets them when
    // it is shown or read (nobody sees a hidden box, and a call's lines
    // would otherwise cost most of what the window does for a call).
    struct HeldLine
    {
        ChatLine line;
        bool first = false;
    };
    mutable QList<HeldLine> m_heldLines;
    QTextBrowser *m_chat = nullptr;
    QLineEdit *m_input = nullptr;
    CButtonEx *m_call = nullptr;
    CButtonEx *m_end = nullptr;
    QPushButton *m_video = nullptr;
    QPushButton *m_hold = nullptr;
    QPushButton *m_transfer = nullptr;
    QPushButton *m_conference = nullptr;
    QPushButton *m_lastCall = nullptr;
    QPushButton *m_closeAll = nullptr;
    QMenu *m_transferMenu = nullptr;
    QMenu *m_conferenceMenu = nullptr;
    QMenu *m_mergeMenu = nullptr;
    QList<int> m_transferCalls; // the "Transfer Call To" items' calls by position
    QList<int> m_mergeCalls;    // the Merge items' calls by position
    QList<QIcon> m_images;
};

// The one call/chat window (set while it exists).
extern MessagesDlg *theMessagesDlg;

// Creates the call/chat window (hidden) for the main window and connects the
// main window's call-window hooks to it.
void InstallMessagesWindow(CmainDlg &mainDlg);
// Serves the call control's window hooks with this window and the ringing popups.
void ConnectCallControl(MessagesDlg *dlg);
