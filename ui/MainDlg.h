#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <QDeadlineTimer>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "ui/CBaseDialog.h"
#include "ui/DialogUnits.h"

#include "engine/CodecNames.h"
#include "engine/IncomingCallState.h"
#include "engine/WindowMessages.h"

class AddressWatcher;
struct HttpRequest;
class Calls;
class Contacts;
class DeviceNodeWatcher;
class ListsHost;
class LogindWatcher;
class MediaKeys;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;
class QSystemTrayIcon;
class QTabBar;
class SoundDeviceWatcher;
class StatusBarText;

// The program's main window: tabs "Phone", "Logs" and "Contacts", the Menu
// button, the status bar and the notification-area icon. It receives the
// private messages (UWM_*) and the timers (IDT_*) of the whole program on the
// user-interface thread, and lives as long as the program: closing it only
// hides it; "Exit" destroys it.
//
// User-interface thread only. Library threads reach it through
// PostToMainWindow and SetMainWindowTimer (engine/WindowMessages.h).
class CmainDlg final : public CBaseDialog
{
    Q_OBJECT

public:
    // Status icon ids (see StatusIcons.h).
    static constexpr int kTrayIconId = 127;

    // What later windows and modules plug in. Every member may stay empty:
    // the main window then does without (no call window means no active
    // call, no contacts page means nothing to subscribe, and so on).
    struct Hooks
    {
        // Call/chat window: active calls (without media flag), and the
        // connected call: -1 none; else {seconds, call id} or {count, -1}.
        std::function<int()> countActiveCalls;
        std::function<bool(int &value, int &callId)> activeCallDuration;
        std::function<void()> showCallWindow;
        std::function<void()> hideCallWindow;
        std::function<void(int callId)> updateCallTab;
        std::function<void(int callId)> forwardCall;
        // Pages.
        std::function<void()> subscribeContacts;
        std::function<void()> subscribeShortcuts;
        std::function<void(bool on)> setMessageWaiting;
        std::function<void(int)> updateBottomButtons;
        std::function<void()> toggleMicMute;
        std::function<void()> toggleSpeakerMute;
        // Presence, directory, commands, dialogs.
        std::function<void()> unsubscribeAllBuddies;
        std::function<void(bool refresh)> requestUsersDirectory;
        std::function<bool(const QString &commandLine)> runCommandLine;
        std::function<void(const QString &commandLine)> callOrMessageFromCommand;
        std::function<void(int accountNumber, bool focusPassword)> editAccount;
        std::function<void()> openSettings;
        std::function<void()> openShortcuts;
        std::function<void()> checkForUpdates;
        // System events and sounds.
        std::function<void()> handleIpChange;
        std::function<void()> refreshDevices;
        std::function<void()> playRingback;
        std::function<void(int callId)> answerAutomatically;
        std::function<void()> answerRingingCall;
        // Engine stop and start additions (call control).
        std::function<void()> beforeEngineStart;
        std::function<void()> beforeEngineStop;
    };

    // One handler per private message that another module serves
    // (UWM_CALL_STATE and the like). It receives the event and owns nothing
    // of it: the event frees its payload after the handler returns.
    using MessageHandler = std::function<void(WindowMessageEvent &)>;

    explicit CmainDlg(const QString &startCommandLine = {}, QWidget *parent = nullptr);
    ~CmainDlg() override;
    Q_DISABLE_COPY_MOVE(CmainDlg)

    Hooks &hooks() { return m_hooks; }
    void setMessageHandler(int message, MessageHandler handler);

    // Post-create step: shows the page and the window (unless the start is
    // hidden), starts the engine; once it runs (or failed and the user gave
    // up), runs the start-up command line and activates the account.
    void AfterCreate();

    // Tabs and pages.
    void FocusPage() override;
    bool SelectTab(int n, QTabBar *tabs = nullptr) override;
    // The make-call step of every outgoing call: single-call mode, an account
    // that can carry it, then the call from its tab. True when the call/chat
    // window was asked to place the call.
    bool PlaceCall(const QString &number, bool video, bool noTransform, const QString &name = {});
    // Finds or opens the tab of a verified address (a chat tab when not for a call).
    bool OpenMessagesTab(const QString &number, bool forCall, bool noTransform, const QString &name = {});
    // Picks up a call ringing at another phone: the number dialled behind
    // the call-pickup feature code. False when that code is off or empty;
    // true otherwise, whether or not the call could be started.
    bool PickupCall(const QString &number);
    // The configured camera's preview, in a new window when none is open.
    void ShowVideoPreview();
    bool SelectTabOfPage(QWidget *page);
    // A page built by its own module: added as the content of its tab
    // ("Phone" 0, "Logs" 1, "Contacts" 2) and laid out with its anchors.
    void SetPage(int tab, QWidget *page);
    QWidget *page(int tab) const;
    QTabBar *tabControl() const { return m_tabs; }
    Calls *calls() const { return m_calls; }
    Contacts *contacts() const { return m_contacts; }

    // Timers by identifier on the user-interface thread. A procedure replaces
    // the timer handler for that id (the per-call post-dial timer).
    void SetTimer(int id, int periodMs, std::function<void()> procedure = {});
    void KillTimer(int id);
    bool TimerActive(int id) const { return m_timers.contains(id); }
    // The delayed save of the settings: due periodMs from now.
    void DeferSaveTimer(int periodMs);
    void OnTimer(int id);

    // Copy data from a second instance or another program: the answer is
    // non-zero when the sender should show and raise this window. A message
    // box the command raises comes after the answer, so the sender never
    // waits for the user.
    int OnCopyData(int identifier, const QString &text, bool hasData = true);
    // True once "Exit" has stopped the engine and saved (the window is on its way out).
    bool windowDestroyed() const { return m_destroyed; }

    // Engine and accounts. StartSipStack is the one way to start the engine:
    // it returns at once when the start runs in the background (see
    // startEngineInBackground), and either way, once the start is over, the
    // media keys follow it and the account is activated; a failed start asks
    // "Unable to initialize network sockets." with Retry and Cancel. It does
    // nothing while the engine runs or is starting. StopSipStack also cancels
    // a start still in the background.
    void StartSipStack();
    // The library's part of the start, begun while the window is still being
    // built (only when the start runs in the background); StartSipStack then
    // takes it over.
    void StartSipStackEarly();
    void StopSipStack();
    bool sipStackStarting() const;
    void ForgetEngineHooks();
    void ActivateAccount();
    void AddAccountToStack();
    void RemoveAccount(const QString &reason = {});
    void UnsubscribeAllBuddies();
    // A call recording that could not be started: told once per cause.
    void OnRecordingFailed(const QString &path, const QString &reason);

    // System events: the machine around the program. Sound endpoints and
    // device nodes that change (fromEndpoint: the sound server told), the
    // login session active again, and sleep each arm or do their work here;
    // IDT_IP_CHANGE and IDT_REFRESH_DEVICES do the rest through the hooks
    // handleIpChange and refreshDevices, which default to the members below.
    enum class PowerEvent { Suspend, Resume };
    void OnDeviceChange(bool fromEndpoint);
    void OnSessionChange();
    void OnPowerBroadcast(PowerEvent event);
    void HandleIpChange();
    void RefreshDevices();
    // The event sources this machine lacks, each as the line logged for it
    // (once in each log file: at every engine start, or when found missing).
    QStringList missingEventSources() const { return m_missingSources; }
    const LogindWatcher *logindWatcher() const { return m_logind.get(); }
    const SoundDeviceWatcher *soundDeviceWatcher() const { return m_soundDevices.get(); }

    // Users directory and update check (their answers own and free the record).
    void RequestUsersDirectory(bool refresh);
    void OnUsersDirectoryMessage(std::unique_ptr<HttpRequest> request);
    void RequestUpdateInfo();
    void OnCheckForUpdates();
    void OnUpdateCheckMessage(std::unique_ptr<HttpRequest> request);

    // Status bar, notification area, presence.
    void SetStatus(const QString &text, int iconId, bool openEditor = false);
    void ClearAccountStatus();
    void SetStatusPaneText(const QString &text);
    void UpdateCallStatus();
    void PublishStatus(bool online, bool noRefresh = false);
    void ToggleDoNotDisturb();
    void AddTrayIcon();
    void TrayTip();
    void TrayBalloon(const QString &title, const QString &text, int kind);
    void OnTrayNotify(int wParam, int mouseMessage);
    void IdleWatchTick();

    // Media keys of the desktop: the service is offered while
    // enableMediaButtons is on (called at start, after each engine start and
    // whenever the setting may have changed). Without a session bus nothing
    // is offered and nothing is reported.
    void UpdateMediaKeys();
    const MediaKeys *mediaKeys() const { return m_mediaKeys.get(); }

    // Main menu and its commands.
    void MainMenu(bool atButton);
    // Builds the menu as it would open (the caller owns it); for MainMenu and tests.
    QMenu *BuildMainMenu(QWidget *parent);
    bool OnCommand(int id) override;
    void WinHelp() override;

    // State read by other modules and tests.
    QString statusText() const;
    QString statusPaneText() const;
    int statusIconId() const { return m_statusIconId; }
    int trayIconShown() const { return m_trayIconShown; }
    QString trayTipText() const { return m_trayTip; }
    QString lastBalloonText() const { return m_lastBalloon; }
    const QList<QIcon> &presenceImages() const { return m_presenceImages; }
    // The shortcut panel as this window was made for it (a change needs a restart).
    bool shortcutsEnabledAtStart() const { return m_enableShortcuts; }
    bool shortcutsBottomAtStart() const { return m_shortcutsBottom; }
    int shortcutCountAtStart() const { return m_shortcutCount; }

    // Shared members of the call-control modules.
    // The waiting calls of IDT_AUTO_ANSWER and IDT_FORWARD live with the
    // incoming-call rules, which set them on library threads; the last
    // answered Call-ID is LastAnsweredCallId() there.
    std::atomic<int> &autoAnswerCallId = incomingCallState().autoAnswerCallId;
    std::atomic<int> &forwardCallId = incomingCallState().forwardCallId;
    int beepCallId = -1;
    QList<int> localRingbackCalls;
    bool registeredOnce = false;
    QString pendingCommandLine;
    bool missedCallMark = false;
    bool showMessagesOnRestore = false;
    bool startHidden = false;
    int presenceState = 1;
    int previousTab = 255;
    int extraWidth = 0;
    int extraHeight = 0;
    // Audio codec ids and display names; the engine completes and prunes
    // them at each start.
    CodecNameList codecNames;
    QList<QWidget *> ringinDialogs;
    // The call/chat window's outer rectangle as placed at start.
    QRect messagesPlacement;
    QRect messagesBounds;
    bool messagesHeightWithFrame = false;

    // Whether StartSipStack starts the engine in the background (the program)
    // or before it returns (tests that need the engine at once set false).
    static bool startEngineInBackground;
    // Test hook: answers the message boxes this window would show (Retry is
    // QMessageBox::Retry and so on). Empty: real message boxes.
    static std::function<int(const QString &text)> messageBoxAnswer;
    // Test hook: whether the desktop has a notification area (empty: ask the
    // desktop). Offscreen windows have none, yet stand for a desktop with one.
    static std::function<bool()> notificationAreaAvailable;
    // Test hook: replaces starting the program anew after UWM_RESTART.
    static std::function<void(const QString &exe)> restartProgram;

signals:
    // The window object is going away (after the engine stopped).
    void destroyedWindow();

protected:
    bool event(QEvent *e) override;
    void timerEvent(QTimerEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void changeEvent(QEvent *e) override;
    void moveEvent(QMoveEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void reject() override;
    void accept() override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void createWindow();
    void initDialog();
    void placeWindows();
    void buildTabs();
    void placePage(int tab, QWidget *page);
    void relayout();
    void OnTabChanged(int index);
    void OnRegStateMessage(int code, const QString &text);
    void OnRegStartedMessage(bool started);
    void OnUpdateCallTabMessage(int callId);
    void OnRestartMessage();
    void OnAccountMenu(int n);
    void OnEditAccountMenu(int id);
    void InstallPlaceCall();
    void InstallActions();
    void InstallHeadset();
    void ForgetHeadset();
    void restartSaveTimer();
    void setTrayIcon(int which);
    int countActiveCalls() const;
    bool engineRunning() const;
    void reportRefusedNameServers(const QStringList &servers);
    void destroyWindow();
    void deleteWhenNoBoxIsOpen();
    bool hasNotificationArea() const;
    void StartSystemEvents();
    void StopSystemEvents();
    void NoteMissingSource(const QString &reason);
    void LogMissingSources();
    void SyncSleepDelay();

    Hooks m_hooks;
    QHash<int, MessageHandler> m_handlers;
    QString m_startCommandLine;
    void OnSipStackStart(bool started);
    void AfterFirstStart();
    void RunCopyDataWhileStarting();
    bool m_afterFirstStartDone = false;
    QList<std::pair<int, QString>> m_copyDataWhileStarting;

    QTabBar *m_tabs = nullptr;
    QPushButton *m_menuButton = nullptr;
    QStatusBar *m_statusBar = nullptr;
    QLabel *m_statusIcon = nullptr;
    StatusBarText *m_statusText = nullptr;
    QLabel *m_statusPane = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
    bool m_trayAdded = false;
    int m_trayIconShown = 0; // icon id now in the notification area (0 none)
    QString m_trayTip;
    QString m_lastBalloon;
    QSet<QString> m_recordingFailures;
    int m_statusIconId = -1;
    QHash<int, QPixmap> m_statusPixmaps;
    QDeadlineTimer m_saveDue;
    QPixmap statusPixmap(int icon);
    bool m_rememberEditor = false;
    QList<QIcon> m_presenceImages;
    QList<QPointer<QWidget>> m_pages;

    // Timers: our identifiers and Qt's.
    QHash<int, int> m_timers;      // id -> Qt timer id
    QHash<int, int> m_timerIds;    // Qt timer id -> id
    QHash<int, std::function<void()>> m_timerProcedures;

    // Idle watch.
    long long m_idleLastInput = 0;
    int m_idleTicks = 0;
    long long m_ownLastInput = 0;

    std::unique_ptr<AddressWatcher> m_addressWatcher;
    std::unique_ptr<SoundDeviceWatcher> m_soundDevices;
    std::unique_ptr<DeviceNodeWatcher> m_deviceNodes;
    std::unique_ptr<LogindWatcher> m_logind;
    QStringList m_missingSources;
    std::unique_ptr<ListsHost> m_listsHost;
    std::unique_ptr<MediaKeys> m_mediaKeys;
    Calls *m_calls = nullptr;
    Contacts *m_contacts = nullptr;
    bool m_enableShortcuts = false;
    bool m_shortcutsBottom = false;
    int m_shortcutCount = 0;
    bool m_initialised = false;
    bool m_ownsDirectoryHook = false;
    DialogUnits m_units{6, 13};
    int m_pageTop = 0;
    bool m_destroyed = false;
    QStringList m_reportedNameServers;
};

// The one main window (set by its constructor, cleared by its destructor).
extern CmainDlg *theMainDlg;
// The screen's vertical dots per inch, measured when the main window is made.
extern int screenDpi;
// size × screenDpi / 96.
int Scaled(int size);
