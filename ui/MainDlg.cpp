#include "ui/MainDlg.h"
#include "ui/FramePacer.h"
#include "ui/MessagesDlg.h"
#include "ui/Transfer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTimer>
#include <QTimerEvent>

#include "core/Browser.h"
#include "core/HttpRequest.h"
#include "core/LangPack.h"
#include "core/NetUtil.h"
#include "engine/AccountRegistration.h"
#include "engine/EngineState.h"
#include "engine/PjText.h"
#include "engine/Recording.h"
#include "engine/WindowMessages.h"
#include "platform/AddressWatcher.h"
#include "platform/DeviceNodeWatcher.h"
#include "platform/LogindWatcher.h"
#include "platform/MediaKeys.h"
#include "platform/SoundDeviceWatcher.h"
#include "settings/SettingsStore.h"
#include "settings/Shortcut.h"
#include "dialogs/AccountDlg.h"
#include "dialogs/SettingsDlg.h"
#include "dialogs/ShortcutsDlg.h"
#include "lists/Calls.h"
#include "ui/MainDlgCalls.h"
#include "ui/MainDlgDirectory.h"
#include "lists/Contacts.h"
#include "lists/ContactsPresence.h"
#include "lists/ListsHost.h"
#include "ui/CommandLine.h"
#include "ui/Dialer.h"
#include "ui/DialogTemplate.h"
#include "ui/MainDlgStatusText.h"
#include "ui/FramePlacement.h"
#include "ui/MainPlacement.h"
#include "ui/StatusError.h"
#include "ui/StatusIcons.h"
#include "ui/UiText.h"

using namespace Qt::StringLiterals;

CmainDlg *theMainDlg = nullptr;
int screenDpi = 96;

std::function<int(const QString &)> CmainDlg::messageBoxAnswer;
std::function<void(const QString &)> CmainDlg::restartProgram;
std::function<bool()> CmainDlg::notificationAreaAvailable;

int Scaled(int size)
{
    return ScaleByDpi(size, screenDpi);
}

namespace {

// Codec ids and their display names, as one text of pairs.
constexpr const char16_t *kCodecNames =
    u"opus/48000/2;Opus 24 kHz;PCMA/8000/1;G.711 A-law;PCMU/8000/1;G.711 u-law;G722/16000/1;G.722 16 kHz;"
    u"G7221/16000/1;G.722.1 16 kHz;G7221/32000/1;G.722.1 32 kHz;G723/8000/1;G.723 8 kHz;G729/8000/1;G.729 8 kHz;"
    u"GSM/8000/1;GSM 8 kHz;GSM-EFR/8000/1;GSM-EFR 8 kHz;AMR/8000/1;AMR 8 kHz;AMR-WB/16000/1;AMR-WB 16 kHz;"
    u"iLBC/8000/1;iLBC 8 kHz;speex/32000/1;Speex 32 kHz;speex/16000/1;Speex 16 kHz;speex/8000/1;Speex 8 kHz;"
    u"SILK/24000/1;SILK 24 kHz;SILK/16000/1;SILK 16 kHz;SILK/12000/1;SILK 12 kHz;SILK/8000/1;SILK 8 kHz;"
    u"L16/8000/1;LPCM 8 kHz;L16/8000/2;LPCM 8 kHz Stereo;L16/16000/1;LPCM 16 kHz;L16/16000/2;LPCM 16 kHz Stereo;"
    u"L16/44100/1;LPCM 44 kHz;L16/44100/2;LPCM 44 kHz Stereo;L16/48000/1;LPCM 48 kHz;L16/48000/2;LPCM 48 kHz Stereo";

QString &RestartExecutable()
{
    static QString exe;
    return exe;
}

constexpr int kPresenceIcons[] = {132, 156, 153, 131, 154, 179, 133, 140, 193, 194, 195, 196, 197, 198, 199};

// What the call-log and contacts pages ask of the main window.
class MainListsHost final : public ListsHost
{
public:
    explicit MainListsHost(CmainDlg *window) : m_window(window) {}
    void SelectTab(int index) override { m_window->SelectTab(index); }
    void HideMainWindow() override { m_window->hide(); }
    int CountActiveCalls() override
    {
        return m_window->hooks().countActiveCalls ? m_window->hooks().countActiveCalls() : 0;
    }
    // The call log and the phone book wait for the delayed save. Calls that
    // keep coming would put it off for ever, so a change never waits longer
    // than kLongestSaveWaitMs to reach the disk.
    void RestartSaveTimer() override
    {
        if (!m_window->TimerActive(IDT_SAVE_SETTINGS) || !m_unsavedSince.isValid())
            m_unsavedSince.start();
        if (m_unsavedSince.elapsed() >= kLongestSaveWaitMs) {
            m_window->KillTimer(IDT_SAVE_SETTINGS);
            m_unsavedSince.invalidate();
            theSettings.Save();
            return;
        }
        m_window->DeferSaveTimer(5000);
    }
    bool CurrentTabHasCall() override
    {
        const MessagesTab *tab = theMessagesDlg ? theMessagesDlg->GetTabRecord(-1) : nullptr;
        return tab && tab->callId != -1;
    }
    void ShowTransferDialog(const Contact &contact) override
    {
        ::ShowTransferDialog(theMessagesDlg, 0, -1, &contact);
    }
    QIcon PresenceIcon(int index) override { return m_window->presenceImages().value(index); }
    void PlaceCall(const QString &number, bool video, const QString &name, bool dialUnchanged) override
    {
        m_window->PlaceCall(number, video, dialUnchanged, name);
    }
    void OpenMessagesTab(const QString &number, const QString &name, bool dialUnchanged) override
    {
        m_window->OpenMessagesTab(number, false, dialUnchanged, name);
    }
    void PickupCall(const QString &number) override { m_window->PickupCall(number); }

private:
    static constexpr qint64 kLongestSaveWaitMs = 30000;
    CmainDlg *m_window;
    QElapsedTimer m_unsavedSince;
};

} // namespace

CmainDlg::CmainDlg(const QString &startCommandLine, QWidget *parent)
    : CBaseDialog(parent, Qt::Window), m_startCommandLine(startCommandLine)
{
    theMainDlg = this;
    FramePacer::Attach(this);
    QStringList pieces = QString::fromUtf16(kCodecNames).split(u';', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i + 1 < pieces.size(); i += 2)
        codecNames.append({pieces.at(i), pieces.at(i + 1)});
    // The run-time locale comes from the environment: QCoreApplication set it.
    FindLanguagePack();
    m_pages = {nullptr, nullptr, nullptr};
    if (startEngineInBackground)
        StartSipStackEarly();
    // Finished HTTP requests reach the main window as its own request messages.
    SetHttpReplyEventMaker([](int message, std::unique_ptr<HttpRequest> request) -> QEvent * {
        return new RequestMessageEvent(
            message, OwnedPayload<HttpRequest>(request.release(), [](HttpRequest *r) { delete r; }));
    });
    // A recording that cannot start is told: with automatic recording on,
    // nothing else would show that calls go unrecorded.
    SetRecordingFailedHandler([](int, const QString &path, int status) {
        PostToMainWindow(std::make_unique<TextMessageEvent>(RecordingFailedMessage(), status, path, StatusText(status)));
    });
    // What the settings store cannot do (a file it cannot read, a failed
    // save) is told once per cause, from the event loop.
    theSettings.SetProblemReporter([](const QString &text) {
        const MessageBoxesLater later;
        UiMessageBox(text);
    });
    SetMainWindowTarget(this);
    createWindow();
    initDialog();
}

CmainDlg::~CmainDlg()
{
    destroyWindow();
    if (theMainDlg == this)
        theMainDlg = nullptr;
    if (MainDialog() == this) {
        SetMainDialog(nullptr);
        // The global keys act on this window: they do nothing once it is gone.
        Actions() = {};
    }
    // The pages go before the host they ask.
    delete m_calls;
    m_calls = nullptr;
    delete m_contacts;
    m_contacts = nullptr;
    if (m_listsHost)
        SetListsHost(nullptr);
}

void CmainDlg::createWindow()
{
    setObjectName(QStringLiteral("ZUNTA Teb"));
    setAttribute(Qt::WA_QuitOnClose, false);
    screenDpi = DialogUnits::ScreenDpi(this);
    if (screenDpi <= 0)
        screenDpi = 96;

    // Template 101: the tab control and the Menu button over its right end.
    m_tabs = new QTabBar(this);
    m_tabs->setDrawBase(true);
    m_tabs->setExpanding(false);
    m_tabs->setFocusPolicy(Qt::TabFocus);
    m_menuButton = new QPushButton(UiText(u"Menu"_s), this);
    m_menuButton->setAutoDefault(false);
    m_menuButton->setFlat(true);
    DialogTemplate tmpl(162, 315);
    tmpl.Control(m_tabs, 1000, 0, 0, 164, 16).Control(m_menuButton, 1001, 143, 3, 16, 11);
    m_units = tmpl.Apply(this, screenDpi);

    if (theSettings.noResize)
        setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, true);

    LoadShortcuts();
    m_enableShortcuts = theSettings.enableShortcuts;
    m_shortcutsBottom = theSettings.shortcutsBottom;
    m_shortcutCount = static_cast<int>(shortcutList.size());
    const ShortcutExtra extra = ComputeShortcutExtra(m_enableShortcuts, m_shortcutsBottom, m_shortcutCount, screenDpi);
    extraWidth = extra.width;
    extraHeight = extra.height;
    if (extraWidth || extraHeight)
        resize(size() + QSize(extraWidth, extraHeight));
    if (rtlLayout)
        setLayoutDirection(Qt::RightToLeft);
}

void CmainDlg::initDialog()
{
    CBaseDialog::OnInitDialog();
    SetMainDialog(this);
    Actions().hangUpAllCalls = [] { HangupAllCalls(); };
    Actions().openHelp = [] { OpenInBrowser(HelpSite() + QStringLiteral("/help")); };
    Actions().answerRingingCall = [this] {
        if (m_hooks.answerRingingCall)
            m_hooks.answerRingingCall();
        else
            AnswerRingingCall();
    };

    StartSystemEvents();

    m_idleTicks = 0;
    m_idleLastInput = 0;
    // Until the first input the start counts as the last one.
    m_ownLastInput = QDateTime::currentMSecsSinceEpoch();
    presenceState = 1;
    qApp->installEventFilter(this);

    setWindowIcon(StatusIcon(kTrayIconId));
    setWindowTitle(UiText(u"ZUNTA Teb"_s));

    AddTrayIcon();

    m_statusBar = new QStatusBar(this);
    m_statusBar->setSizeGripEnabled(false);
    m_statusIcon = new QLabel(m_statusBar);
    m_statusIcon->setFixedSize(16, 16);
    m_statusText = new StatusBarText(m_statusBar);
    m_statusPane = new QLabel(m_statusBar);
    m_statusPane->setVisible(false);
    m_statusBar->addWidget(m_statusIcon);
    m_statusBar->addWidget(m_statusText, 1);
    m_statusBar->addPermanentWidget(m_statusPane);
    const int barH = std::max(m_units.ToPixelsY(12), m_statusBar->sizeHint().height());
    m_statusBar->setGeometry(0, height() - barH, width(), barH);
    AnchorWindow(m_statusBar, 0, 100, 100, 0);

    for (int id : kPresenceIcons)
        m_presenceImages.append(StatusIcon(id));

    buildTabs();

    if (m_startCommandLine == u"/minimized") {
        startHidden = !firstRun;
        m_startCommandLine.clear();
    }
    if (theSettings.minimized)
        startHidden = true;

    // Placement last, so that the saved size reaches every anchored child.
    placeWindows();
    InstallMessagesWindow(*this);
    InstallAccountEditor(*this);
    InstallShortcutsDialog(*this);
    InstallSettingsDialog(*this);
    InstallCommandLine(*this);
    CallControlUi::instance().Install(this);
    InstallPlaceCall();
    InstallActions();
    InstallHeadset();
    InstallUsersDirectoryAndUpdates(*this);
    m_initialised = true;

    ClearAccountStatus();
    TrayTip();
}

void CmainDlg::placeWindows()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    MainPlacementInput in;
    in.workArea = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    in.virtualScreen = screen ? screen->virtualGeometry() : in.workArea;
    in.multiMonitor = theSettings.multiMonitor;
    in.mainX = theSettings.mainX;
    in.mainY = theSettings.mainY;
    in.mainW = theSettings.mainW;
    in.mainH = theSettings.mainH;
    // Not shown yet, the window has no frame: the one last seen stands in.
    in.currentOuterSize = size() + KnownFrameExtra();
    in.extraWidth = extraWidth;
    in.messagesX = theSettings.messagesX;
    in.messagesY = theSettings.messagesY;
    in.messagesW = theSettings.messagesW;
    in.messagesH = theSettings.messagesH;
    const MainPlacement out = ComputeMainPlacement(in);
    if (out.messagesPositionComputed) {
        theSettings.messagesX = out.messagesX;
        theSettings.messagesY = out.messagesY;
    }
    // The call/chat window takes its place from here when it is made.
    messagesPlacement = out.messages;
    // A default height is the main window's, whose frame comes on top of its own size.
    messagesHeightWithFrame = in.messagesH <= 0 && (in.mainW <= 0 || in.mainH <= 0);
    if (theSettings.noResize)
        setFixedSize(size());
    const QRect bounds = in.multiMonitor ? in.virtualScreen : in.workArea;
    messagesBounds = bounds;
    // Without a stored size the window keeps its own, and the frame comes on top.
    PlaceWindowFrame(this, out.main, bounds, in.mainW <= 0 || in.mainH <= 0);
    setWindowFlag(Qt::WindowStaysOnTopHint, theSettings.alwaysOnTop);
}

void CmainDlg::buildTabs()
{
    // The tab control moves down 3 units; its items are 47 units wide.
    m_tabs->move(m_tabs->x(), m_tabs->y() + m_units.ToPixelsY(3));
    const int itemH = m_tabs->height() - m_units.ToPixelsY(5);
    m_tabs->setStyleSheet(QStringLiteral("QTabBar::tab { width: %1px; min-height: %2px; }")
                              .arg(m_units.ToPixelsX(47) - 8)
                              .arg(std::max(itemH - 6, 0)));
    for (const char16_t *name : {u"Phone", u"Logs", u"Contacts"})
        m_tabs->addTab(UiText(QString::fromUtf16(name)));

    m_menuButton->setText({});
    m_menuButton->setIcon(StatusIcon(165));
    m_menuButton->setToolTip(UiText(u"Menu"_s));
    m_menuButton->setAccessibleName(UiText(u"Menu"_s));
    connect(m_menuButton, &QPushButton::clicked, this, [this] {
        m_menuButton->setDefault(false);
        MainMenu(true);
        FocusPage();
    });
    if (extraWidth) {
        m_menuButton->move(m_menuButton->x() + extraWidth, m_menuButton->y());
        m_tabs->resize(m_tabs->width() + extraWidth, m_tabs->height());
    }
    AnchorWindow(m_tabs, 0, 0, 100, 0);
    AnchorWindow(m_menuButton, 100, 0, 0, 0);
    m_pageTop = m_tabs->y() + m_tabs->height() - 1;

    // "Phone", "Logs" and "Contacts".
    SetPage(0, new Dialer(this));
    if (!m_hooks.subscribeShortcuts)
        m_hooks.subscribeShortcuts = [] {
            if (Dialer *d = theDialer())
                d->SubscribeShortcuts();
        };
    if (!m_hooks.setMessageWaiting)
        m_hooks.setMessageWaiting = [](bool on) {
            if (Dialer *d = theDialer())
                d->SetMessageWaiting(on);
        };
    if (!m_hooks.updateBottomButtons)
        m_hooks.updateBottomButtons = [](int initial) {
            if (Dialer *d = theDialer())
                d->UpdateBottomButtons(initial != 0);
        };
    if (!m_hooks.toggleMicMute)
        m_hooks.toggleMicMute = [] {
            if (Dialer *d = theDialer())
                d->OnMuteMicrophone();
        };
    if (!m_hooks.toggleSpeakerMute)
        m_hooks.toggleSpeakerMute = [] {
            if (Dialer *d = theDialer())
                d->OnMuteSpeaker();
        };
    m_listsHost = std::make_unique<MainListsHost>(this);
    SetListsHost(m_listsHost.get());
    auto *calls = new Calls(this);
    auto *contacts = new Contacts(this);
    calls->SetContactsPage(contacts);
    calls->SetSort(2, false);
    calls->SortColumn();
    contacts->SetSort(0, true);
    contacts->SortColumn();
    m_calls = calls;
    m_contacts = contacts;
    SetPage(1, calls);
    SetPage(2, contacts);
    DialerPresence dialerPresence;
    dialerPresence.update = [](const QString &address, int image, bool ringing) {
        if (Dialer *d = theDialer())
            d->PresenceUpdate(address, image, ringing, false);
    };
    dialerPresence.reset = [] {
        if (Dialer *d = theDialer())
            d->ResetShortcutsPresence();
    };
    InstallContactsPresence(*this, contacts, std::move(dialerPresence));
    if (!m_hooks.subscribeContacts)
        m_hooks.subscribeContacts = [this] {
            if (m_contacts)
                m_contacts->SubscribeAll();
        };

    const int tab = theSettings.activeTab;
    if (tab >= 0 && tab < m_tabs->count()) {
        QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(tab);
    }
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) { OnTabChanged(index); });
}

void CmainDlg::placePage(int tab, QWidget *p)
{
    // The page's place in the window as first laid out; the anchors carry it
    // to the window's present size.
    const QSize client = InitialClientSize();
    QSize own = p->size();
    if (own.isEmpty())
        own = p->sizeHint();
    const int barH = m_statusBar->height();
    const int fullH = client.height() - barH - m_pageTop;
    if (tab == 0) {
        const int pw = std::min(own.width(), client.width());
        const int w = pw + (client.width() - pw) / 3;
        p->setGeometry((client.width() - w) / 2, m_pageTop, w, std::min(own.height(), fullH));
        AnchorWindow(p, 40, 40, 20, 20);
    } else {
        p->setGeometry(0, m_pageTop, client.width(), fullH);
        AnchorWindow(p, 0, 0, 100, 100);
    }
}

void CmainDlg::relayout()
{
    QResizeEvent e(size(), size());
    CBaseDialog::resizeEvent(&e);
}

void CmainDlg::SetPage(int tab, QWidget *page)
{
    if (tab < 0 || tab >= 3)
        return;
    if (QWidget *old = m_pages.value(tab))
        RemoveAnchor(old);
    if (page) {
        page->setParent(this);
        page->setVisible(false);
        placePage(tab, page);
        relayout();
    }
    m_pages[tab] = page;
    if (page && m_tabs->currentIndex() == tab) {
        page->setVisible(true);
        if (isVisible())
            page->setFocus();
    }
}

QWidget *CmainDlg::page(int tab) const
{
    return m_pages.value(tab);
}

void CmainDlg::setMessageHandler(int message, MessageHandler handler)
{
    if (handler)
        m_handlers.insert(message, std::move(handler));
    else
        m_handlers.remove(message);
}

void CmainDlg::AfterCreate()
{
    OnTabChanged(m_tabs->currentIndex());
    // A start in the background runs while the window comes up.
    if (startEngineInBackground)
        StartSipStack();
    if (!startHidden) {
        show();
        FocusPage();
    } else if (!hasNotificationArea()) {
        showMinimized(); // no notification area to come back from
    }
    StartSipStack();
    UpdateMediaKeys();
}

void CmainDlg::AfterFirstStart()
{
    // The start-up command line may place a call: it waits for the engine.
    if (m_afterFirstStartDone)
        return;
    m_afterFirstStartDone = true;
    if (!m_startCommandLine.isEmpty()) {
        const QString line = m_startCommandLine;
        m_startCommandLine.clear();
        if (m_hooks.runCommandLine)
            m_hooks.runCommandLine(line);
    }
}

void CmainDlg::RunCopyDataWhileStarting()
{
    const auto waiting = std::exchange(m_copyDataWhileStarting, {});
    for (const auto &[identifier, text] : waiting)
        OnCopyData(identifier, text);
}

void CmainDlg::FocusPage()
{
    if (QWidget *p = page(m_tabs->currentIndex()))
        p->setFocus();
}

bool CmainDlg::SelectTab(int n, QTabBar *tabs)
{
    QTabBar *bar = tabs ? tabs : m_tabs;
    const int count = bar->count();
    if (count == 0)
        return false;
    const int cur = bar->currentIndex();
    if (n == -1)
        n = (cur + 1) % count;
    else if (n < 0)
        n = (cur - 1 + count) % count;
    if (n == cur || n >= count)
        return false;
    previousTab = m_tabs->currentIndex();
    {
        QSignalBlocker block(bar);
        bar->setCurrentIndex(n);
    }
    if (bar == m_tabs)
        OnTabChanged(n);
    return true;
}

bool CmainDlg::SelectTabOfPage(QWidget *p)
{
    for (int i = 0; i < 3; ++i)
        if (p && m_pages.value(i) == p)
            return SelectTab(i) || m_tabs->currentIndex() == i;
    return false;
}

void CmainDlg::OnTabChanged(int index)
{
    QWidget *p = page(index);
    if (!p)
        return;
    if (previousTab != 255 && previousTab != index)
        if (QWidget *old = page(previousTab))
            old->setVisible(false);
    // Any other page still shown (the first switch after start) goes too.
    for (int i = 0; i < 3; ++i)
        if (i != index && m_pages.value(i))
            m_pages[i]->setVisible(false);
    p->setVisible(true);
    if (isVisible())
        p->setFocus();
    if (index != theSettings.activeTab) {
        theSettings.activeTab = index;
        restartSaveTimer();
    }
    if (index == 1 && missedCallMark) {
        missedCallMark = false;
        SetStatus({}, 140);
    }
}

// ---- timers ----

void CmainDlg::SetTimer(int id, int periodMs, std::function<void()> procedure)
{
    KillTimer(id);
    if (id == IDT_SAVE_SETTINGS)
        m_saveDue = QDeadlineTimer(periodMs);
    const int qtId = startTimer(std::max(periodMs, 0));
    if (qtId == 0)
        return;
    m_timers.insert(id, qtId);
    m_timerIds.insert(qtId, id);
    if (procedure)
        m_timerProcedures.insert(id, std::move(procedure));
}

void CmainDlg::DeferSaveTimer(int periodMs)
{
    // The call log writes several times a call: a running timer only has its
    // end moved, and is started again for what is left once it fires.
    if (TimerActive(IDT_SAVE_SETTINGS))
        m_saveDue.setRemainingTime(periodMs);
    else
        SetTimer(IDT_SAVE_SETTINGS, periodMs);
}

void CmainDlg::KillTimer(int id)
{
    const auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    killTimer(*it);
    m_timerIds.remove(*it);
    m_timers.erase(it);
    m_timerProcedures.remove(id);
}

void CmainDlg::timerEvent(QTimerEvent *e)
{
    const auto it = m_timerIds.find(e->timerId());
    if (it == m_timerIds.end()) {
        CBaseDialog::timerEvent(e);
        return;
    }
    const int id = *it;
    const auto proc = m_timerProcedures.find(id);
    if (proc != m_timerProcedures.end()) {
        const auto procedure = *proc; // it may kill its own timer
        procedure();
        return;
    }
    OnTimer(id);
}

void CmainDlg::OnTimer(int id)
{
    switch (id) {
    case IDT_IDLE_WATCH:
        IdleWatchTick();
        break;
    case IDT_CALL_STATUS:
        UpdateCallStatus();
        break;
    case IDT_DIRECTORY_REFRESH:
        if (m_hooks.requestUsersDirectory)
            m_hooks.requestUsersDirectory(true);
        break;
    case IDT_SAVE_SETTINGS:
        // A coarse timer may fire up to 5 % early: that is not a moved end.
        if (const qint64 left = m_saveDue.remainingTime(); left > 250) {
            SetTimer(id, static_cast<int>(left));
            break;
        }
        KillTimer(id);
        theSettings.Save();
        break;
    case IDT_IP_CHANGE:
        KillTimer(id);
        if (m_hooks.handleIpChange)
            m_hooks.handleIpChange();
        break;
    case IDT_REFRESH_DEVICES:
        KillTimer(id);
        if (m_hooks.refreshDevices)
            m_hooks.refreshDevices();
        break;
    case IDT_AUTO_ANSWER: {
        KillTimer(id);
        const int call = autoAnswerCallId.exchange(-1);
        if (call != -1 && m_hooks.answerAutomatically)
            m_hooks.answerAutomatically(call);
        break;
    }
    case IDT_FORWARD: {
        KillTimer(id);
        const int call = forwardCallId.exchange(-1);
        if (call != -1 && m_hooks.forwardCall)
            m_hooks.forwardCall(call);
        break;
    }
    case IDT_RINGBACK:
        if (m_hooks.playRingback)
            m_hooks.playRingback();
        break;
    case IDT_LEVEL_METER:
        if (Dialer *d = theDialer())
            d->UpdateLevelMeters();
        else
            KillTimer(id);
        break;
    case IDT_DIALER_BLINK:
        if (Dialer *d = theDialer())
            d->BlinkStep();
        else
            KillTimer(id);
        break;
    default:
        // An identifier nobody started here: ignored, not taken as the ringback.
        break;
    }
}

void CmainDlg::restartSaveTimer()
{
    SetTimer(IDT_SAVE_SETTINGS, 5000);
}

// ---- messages ----

bool CmainDlg::event(QEvent *e)
{
    if (static_cast<int>(e->type()) == RecordingFailedMessage()) {
        const auto *t = static_cast<TextMessageEvent *>(e);
        OnRecordingFailed(t->first, t->second);
        return true;
    }
    if (e->type() == TimerRequestEvent::eventType()) {
        auto *t = static_cast<TimerRequestEvent *>(e);
        if (t->periodMs > 0)
            SetTimer(t->timerId, t->periodMs);
        else
            KillTimer(t->timerId);
        return true;
    }
    const int type = static_cast<int>(e->type());
    if (type < UWM_REG_STARTED || type > UWM_UPDATE_CHECK)
        return CBaseDialog::event(e);
    auto *m = dynamic_cast<WindowMessageEvent *>(e);
    if (!m)
        return CBaseDialog::event(e);
    switch (type) {
    case UWM_REG_STARTED:
        OnRegStartedMessage(m->wParam == 1);
        return true;
    case UWM_REG_STATE: {
        auto *t = dynamic_cast<TextMessageEvent *>(m);
        OnRegStateMessage(static_cast<int>(m->wParam), t ? t->first : QString());
        return true;
    }
    case UWM_TRAY_NOTIFY:
        OnTrayNotify(static_cast<int>(m->wParam), static_cast<int>(m->lParam));
        return true;
    case UWM_ADDR_CHANGED:
        SetTimer(IDT_IP_CHANGE, 1000);
        return true;
    case UWM_RESTART:
        OnRestartMessage();
        return true;
    case UWM_RUN_COMMAND_LINE:
        if (auto *t = dynamic_cast<TextMessageEvent *>(m); t && m_hooks.runCommandLine)
            m_hooks.runCommandLine(t->first);
        return true;
    case UWM_UPDATE_CALL_TAB:
        OnUpdateCallTabMessage(static_cast<int>(m->wParam));
        return true;
    default:
        break;
    }
    if (const auto it = m_handlers.find(type); it != m_handlers.end()) {
        const MessageHandler handler = *it;
        handler(*m);
        return true;
    }
    if (type == UWM_EDIT_ACCOUNT) {
        // No active account: the editor opens on a new one, not the local one.
        if (m_hooks.editAccount)
            m_hooks.editAccount(theSettings.accountId > 0 ? theSettings.accountId : -1, m->wParam == 1);
        return true;
    }
    // A message whose module is not there: its payload goes with the event.
    return true;
}

void CmainDlg::OnRegStartedMessage(bool started)
{
    if (!started) {
        SetStatus(u"-"_s, 140);
        return;
    }
    if (countActiveCalls() > 0)
        return;
    SetStatus(UiText(u"Connecting"_s) + u"..."_s, 140);
}

void CmainDlg::OnRegStateMessage(int code, const QString &text)
{
    if (code == 200) {
        if (!registeredOnce) {
            registeredOnce = true;
            if (m_hooks.subscribeContacts)
                m_hooks.subscribeContacts();
            if (m_hooks.subscribeShortcuts)
                m_hooks.subscribeShortcuts();
        }
        const QString dir = theSettings.usersDirectory;
        if ((dir.contains(u"%s") || dir.contains(u'{')) && m_hooks.requestUsersDirectory)
            m_hooks.requestUsersDirectory(false);
    }
    SetStatus(text, 140, true);
}

void CmainDlg::OnUpdateCallTabMessage(int callId)
{
    if (m_hooks.updateCallTab)
        m_hooks.updateCallTab(callId);
}

int CmainDlg::OnCopyData(int identifier, const QString &text, bool hasData)
{
    // A second instance's text that comes while the engine is still starting
    // runs once the start is over, as if it had come a moment later.
    if (hasData && sipStackStarting() && (identifier == 1 || identifier == 2)) {
        m_copyDataWhileStarting.append({identifier, text});
        return identifier == 1 ? 1 : 0;
    }
    if (!engineRunning() || !hasData)
        return 1;
    if (identifier == 1) {
        const MessageBoxesLater later;
        return m_hooks.runCommandLine && m_hooks.runCommandLine(text) ? 1 : 0;
    }
    if (identifier == 2) {
        PostToMainWindow(std::make_unique<TextMessageEvent>(UWM_RUN_COMMAND_LINE, 0, text));
        return 0;
    }
    return 1;
}

void CmainDlg::OnRestartMessage()
{
    const QString exe = theSettings.exeFile;
    destroyWindow();
    deleteWhenNoBoxIsOpen();
    if (restartProgram) {
        restartProgram(exe);
    } else if (!exe.isEmpty()) {
        // The new process starts once this one has let go of its instance
        // lock, so it does not find this one still running.
        RestartExecutable() = exe;
        qAddPostRoutine([] { QProcess::startDetached(RestartExecutable(), {}); });
    }
}

// ---- window events ----

void CmainDlg::closeEvent(QCloseEvent *e)
{
    if (m_destroyed) {
        e->accept();
        return;
    }
    // The close box only hides the window; "Exit" ends the program. With no
    // notification area to bring it back from, it goes to the taskbar instead.
    e->ignore();
    if (hasNotificationArea())
        hide();
    else
        showMinimized();
}

void CmainDlg::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::WindowStateChange && !theSettings.singleMode) {
        if (isMinimized()) {
            if (m_hooks.hideCallWindow)
                m_hooks.hideCallWindow();
        } else if (static_cast<QWindowStateChangeEvent *>(e)->oldState() & Qt::WindowMinimized) {
            // The call/chat window went away with the minimise; it comes back
            // with any tab it holds, a chat as much as a call.
            showMessagesOnRestore = false;
            if (m_hooks.showCallWindow)
                m_hooks.showCallWindow();
        }
    }
    CBaseDialog::changeEvent(e);
}

void CmainDlg::moveEvent(QMoveEvent *e)
{
    CBaseDialog::moveEvent(e);
    if (isVisible() && !isMaximized() && !isMinimized()) {
        const QPoint p = frameGeometry().topLeft();
        theSettings.mainX = p.x();
        theSettings.mainY = p.y();
        restartSaveTimer();
    }
}

void CmainDlg::resizeEvent(QResizeEvent *e)
{
    CBaseDialog::resizeEvent(e);
    if (isVisible() && windowState() == Qt::WindowNoState) {
        const QSize s = OuterSize(this);
        theSettings.mainW = s.width();
        theSettings.mainH = s.height();
        restartSaveTimer();
    }
}

void CmainDlg::contextMenuEvent(QContextMenuEvent *e)
{
    if (e->pos().y() > height() - Scaled(16)) {
        MainMenu(false);
        return;
    }
    CBaseDialog::contextMenuEvent(e);
}

void CmainDlg::keyPressEvent(QKeyEvent *e)
{
    // Enter does nothing here, as in a dialog without a default button.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        return;
    }
    CBaseDialog::keyPressEvent(e);
}

void CmainDlg::reject()
{
    // Esc and the like never end the main window.
}

void CmainDlg::accept()
{
}

void CmainDlg::WinHelp()
{
    OpenInBrowser(HelpSite() + QStringLiteral("/help"));
}

bool CmainDlg::eventFilter(QObject *watched, QEvent *e)
{
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
        // The program's own input, for the idle watch where the desktop
        // cannot tell.
        m_ownLastInput = QDateTime::currentMSecsSinceEpoch();
        break;
    default:
        break;
    }
    return CBaseDialog::eventFilter(watched, e);
}

// ---- engine ----

bool CmainDlg::engineRunning() const
{
    return engineState().sipStarted;
}

int CmainDlg::countActiveCalls() const
{
    return m_hooks.countActiveCalls ? m_hooks.countActiveCalls() : 0;
}

void CmainDlg::ActivateAccount()
{
    if (!engineRunning() || SipAccountIsValid())
        return;
    if (theSettings.accountId == 0)
        return;
    if (theSettings.account.username.isEmpty()) {
        if (m_hooks.editAccount)
            m_hooks.editAccount(theSettings.accountId, false);
        return;
    }
    AddAccountToStack();
}

void CmainDlg::AddAccountToStack()
{
    const SipAccount &account = theSettings.account;
    QString name = account.label;
    if (name.isEmpty())
        name = account.displayName;
    if (name.isEmpty())
        name = account.username;
    QString title = UiText(u"ZUNTA Teb"_s);
    if (!name.isEmpty())
        title += QStringLiteral(" - %1").arg(name);
    setWindowTitle(title);
    SetStatusPaneText(account.username);

    KnockPorts();
    const AddAccountResult result = AddActiveAccountToLibrary();
    if (result.status == 0) {
        if (!result.registers && !registeredOnce) {
            registeredOnce = true;
            if (m_hooks.subscribeContacts)
                m_hooks.subscribeContacts();
            if (m_hooks.subscribeShortcuts)
                m_hooks.subscribeShortcuts();
        }
        // An account without registration is ready now: a request parked
        // for it (a start-up link) never sees the "OK" of a registration.
        if (!result.registers && !pendingCommandLine.isEmpty()) {
            const QString line = pendingCommandLine;
            pendingCommandLine.clear();
            if (m_hooks.callOrMessageFromCommand)
                m_hooks.callOrMessageFromCommand(line);
        }
    } else {
        if (result.status != -1)
            ShowStatusError(result.status);
        SetStatus({}, 140);
    }
    PublishStatus(true, result.registers);
}

void CmainDlg::RemoveAccount(const QString &)
{
    UnsubscribeAllBuddies();
    DeleteActiveAccountFromLibrary();
}

void CmainDlg::OnRecordingFailed(const QString &path, const QString &reason)
{
    // Once per folder and reason: every call into a folder that cannot be
    // written fails the same way.
    const QString cause = QFileInfo(path).absolutePath() + u'\n' + reason;
    if (m_recordingFailures.contains(cause))
        return;
    m_recordingFailures.insert(cause);
    const QString text = UiText(u"Unable to record the call to %1: %2"_s).arg(path, reason);
    if (m_trayAdded) {
        TrayBalloon(UiText(u"Recording"_s), text, 2);
    } else {
        const MessageBoxesLater later;
        UiMessageBox(text);
    }
}

void CmainDlg::UnsubscribeAllBuddies()
{
    if (m_hooks.unsubscribeAllBuddies)
        m_hooks.unsubscribeAllBuddies();
    registeredOnce = false;
}

// ---- destruction ----

bool CmainDlg::hasNotificationArea() const
{
    return notificationAreaAvailable ? notificationAreaAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
}

void CmainDlg::deleteWhenNoBoxIsOpen()
{
    // A box or menu still open runs its own event loop with this window under
    // it: it is closed, and the window goes only once every one of them has
    // returned to its caller, never under one.
    QWidget *open = QApplication::activePopupWidget();
    if (!open)
        open = QApplication::activeModalWidget();
    if (open) {
        if (auto *box = qobject_cast<QDialog *>(open))
            box->done(QDialog::Rejected);
        else
            open->close();
        QTimer::singleShot(20, this, [this] { deleteWhenNoBoxIsOpen(); });
        return;
    }
    deleteLater();
}

void CmainDlg::destroyWindow()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    // From here on library threads find no window and free what they post.
    SetMainWindowTarget(nullptr);
    qApp->removeEventFilter(this);
    m_mediaKeys.reset();
    StopSystemEvents();
    StopSipStack();
    ForgetEngineHooks();
    ForgetHeadset();
    // No box outlives the window: a failure of the last save goes to the log only.
    theSettings.SetProblemReporter({});
    theSettings.Save();
    if (m_tray) {
        m_tray->hide();
        m_trayAdded = false;
    }
    FreeLanguagePack();
    const auto timers = m_timers.keys();
    for (int id : timers)
        KillTimer(id);
    hide();
    emit destroyedWindow();
}
