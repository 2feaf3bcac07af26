// The main window's status bar, notification-area icon and presence.
#include "ui/MainDlg.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QFontMetrics>
#include <QLabel>
#include <QStatusBar>
#include <QSystemTrayIcon>

#include "core/TextUtil.h"
#include "engine/AccountRegistration.h"
#include "engine/CallStatus.h"
#include "engine/EngineState.h"
#include "platform/IdleTime.h"
#include "settings/SettingsStore.h"
#include "ui/Dialer.h"
#include "ui/MainDlgStatusText.h"
#include "ui/StatusIcons.h"
#include "ui/UiText.h"

using namespace Qt::StringLiterals;

namespace {

// Works out what the user is told about registration, calls and presence, and shows it in the
// status bar, the tray icon and its messages. SetStatus is the centre: given an empty text, it
// derives text and icon from the engine, the account and presenceState, and the result also
// decides the tray icon. UpdateCallStatus feeds it call durations. PublishStatus sends the
// presence, stores presenceState and then has SetStatus show it. setTrayIcon, TrayTip and
// TrayBalloon do nothing until AddTrayIcon has run, and clicks come back through OnTrayNotify.
constexpr int kOfflineIcon = 144;
constexpr int kMissedCallIcon = 180;
constexpr int kWmLButtonUp = 514;
constexpr int kWmRButtonUp = 517;
constexpr int kNinBalloonUserClick = 1024 + 5;

} // namespace

QString CmainDlg::statusText() const
{
    return m_statusText ? m_statusText->text() : QString();
}

QString CmainDlg::statusPaneText() const
{
    return m_statusPane ? m_statusPane->text() : QString();
}

// An empty text or "-" has the registration state worked out here; other text is shown as it
// stands while the engine runs. With the engine stopped, text and icon are replaced whatever was
// passed. An icon still at -1 at the end changes the text only and leaves both icons alone.
// openEditor lets a refused login lead to the account editor, or to a balloon when the window is
// hidden or minimized.
void CmainDlg::SetStatus(const QString &textIn, int iconId, bool openEditor)
{
    const bool running = engineState().sipStarted;
    // A refresh during a call must not overwrite the call text from UpdateCallStatus. "-" is not
    // empty, so it passes this test and shows the registration state even then.
    if (textIn.isEmpty() && running && countActiveCalls() > 0)
        return;

    QString text = textIn;
    int icon = iconId;
    bool idle = false;
    bool remember = false;
    bool offlineTest = true; // whether the offline look may apply
    bool notRunningOrInvalid = false;

    if (!running) {
        notRunningOrInvalid = true;
    } else if (!text.isEmpty() && text != u"-") {
        // Shown as given (a registrar's own reason among them).
        offlineTest = SipAccountIsValid() || (!theSettings.enableLocalAccount && theSettings.accountId != 0);
        // A refused registration asks for the account editor whatever text
        // the registrar gave with it.
        if (openEditor) {
            const AccountStatus st = SipAccountStatus();
            if (st.valid && (st.statusCode == 401 || st.statusCode == 403)) {
                if (isVisible() && !isMinimized())
                    remember = true;
                else
                    TrayBalloon({}, text, 2);
            }
        }
    } else {
        const AccountStatus st = SipAccountStatus();
        if (!st.valid) {
            remember = openEditor;
            notRunningOrInvalid = true;
            offlineTest = !theSettings.enableLocalAccount && theSettings.accountId != 0;
        } else if (st.statusText == u"Default status message") {
            text = QStringLiteral("%1 %2").arg(UiText(u"The server returned an error code:"_s)).arg(st.statusCode);
        } else if (!st.hasRegistration) {
            text = UiText(u"Idle"_s);
            icon = 140;
            idle = true;
        } else if (st.statusText == u"OK") {
            if (presenceState == 3) {
                text = UiText(u"Do Not Disturb"_s);
                icon = 133;
            } else {
                if (presenceState == 2) {
                    text = UiText(u"Away"_s);
                    icon = 131;
                } else {
                    text = UiText(u"Online"_s);
                    icon = theSettings.account.transport == u"tls" && engineState().tlsTransportId != -1 ? 161 : 154;
                }
                // Only the first match counts: forwarding replaces text and icon, even those of
                // Away, while the other two add a suffix, as in "Online (Auto Answer)".
                if (theSettings.forwarding == u"button" && theSettings.FWD) {
                    text = UiText(u"Call Forwarding"_s);
                    icon = 192;
                } else if (!theSettings.singleMode && theSettings.AC) {
                    text += QStringLiteral(" (%1)").arg(UiText(u"Auto Conference"_s));
                } else if (theSettings.autoAnswer == u"button" && theSettings.AA) {
                    text += QStringLiteral(" (%1)").arg(UiText(u"Auto Answer"_s));
                }
            }
            if (!pendingCommandLine.isEmpty()) {
                const QString line = pendingCommandLine;
                // Cleared before the hook runs, so a status change caused by the hook cannot run
                // the same command twice. Without a hook the line is dropped.
                pendingCommandLine.clear();
                if (m_hooks.callOrMessageFromCommand)
                    m_hooks.callOrMessageFromCommand(line);
            }
        } else if (st.statusText == u"In Progress") {
            text = UiText(u"Connecting"_s) + u"..."_s;
        } else if (st.statusCode == 401 || st.statusCode == 403) {
            text = UiText(u"Incorrect Password"_s);
            icon = 153;
            if (openEditor) {
                if (isVisible() && !isMinimized())
                    remember = true;
                else
                    TrayBalloon({}, text, 2);
            }
        } else if (st.statusCode == 502) {
            text = UiText(u"Connection Failed"_s);
            icon = 153;
        } else {
            text = UiText(st.statusText);
        }
    }

    if (notRunningOrInvalid) {
        icon = 140;
        if (!theSettings.enableLocalAccount && theSettings.accountId != 0) {
            text = UiText(u"Offline"_s);
            icon = 153;
        } else {
            text = UiText(u"ZUNTA Teb"_s);
        }
    }

    m_statusText->setText(text);
    if (icon != -1) {
        // The label lays itself out again at every pixmap, the same one too.
        if (icon != m_statusIconId)
            m_statusIcon->setPixmap(statusPixmap(icon));
        m_statusIconId = icon;
        // Icon 140 means offline unless the idle case chose it. A stopped engine leaves
        // offlineTest true, so the tray shows 144. A running engine with accountId 0 and no valid
        // account has it false, so 140 keeps the normal or missed-call icon. Offline wins over a
        // missed call.
        const bool offline = offlineTest && (icon == 153 || (icon == 140 && !idle));
        setTrayIcon(offline ? kOfflineIcon : missedCallMark ? kMissedCallIcon : kTrayIconId);
    }
    if (remember)
        PostMessageToMainWindow(UWM_EDIT_ACCOUNT, 1);
}

QPixmap CmainDlg::statusPixmap(int icon)
{
    // Drawn once per icon: a call switches between a few of them.
    QPixmap &known = m_statusPixmaps[icon];
    // A new entry starts out null and is drawn here; a kept one is drawn again when the screen
    // scale has changed.
    if (known.isNull() || known.devicePixelRatio() != qApp->devicePixelRatio())
        known = StatusIcon(icon).pixmap(16, 16);
    return known;
}

void CmainDlg::ClearAccountStatus()
{
    if (m_hooks.setMessageWaiting)
        m_hooks.setMessageWaiting(false);
    SetStatusPaneText({});
    setWindowTitle(UiText(u"ZUNTA Teb"_s));
    SetStatus({}, 140);
}

void CmainDlg::SetStatusPaneText(const QString &text)
{
    m_statusPane->setText(text);
    m_statusPane->setVisible(!text.isEmpty());
    if (!text.isEmpty()) {
        // The cast drops the fraction before scaling: an advance of 101 gives 85.85, so Scaled
        // gets 85.
        const int w = static_cast<int>(QFontMetrics(m_statusPane->font()).horizontalAdvance(text) * 0.85);
        m_statusPane->setMinimumWidth(Scaled(w));
    }
}

void CmainDlg::UpdateCallStatus()
{
    int value = -1, callId = -1;
    // The timer is stopped from its own work: when the hook is unset, returns false or leaves
    // value at -1, there is no duration to show.
    if (!m_hooks.activeCallDuration || !m_hooks.activeCallDuration(value, callId) || value == -1) {
        KillTimer(IDT_CALL_STATUS);
        return;
    }
    // Without a call id the value is a bare number, not a duration: 3 gives "Connected (3)".
    if (callId == -1) {
        SetStatus(QStringLiteral("%1 (%2)").arg(UiText(u"Connected"_s)).arg(value), 130);
        return;
    }
    const ConnectedCallState call = ReadConnectedCallState(callId, value > 0);
    if (call.present && call.holdDuration != -1) {
        // With value 90 and holdDuration 60, the first figure formats 30 and the second the full
        // 90.
        SetStatus(QStringLiteral("%1 %2 / %3")
                      .arg(UiText(u"Hold"_s), FormatDuration(value - call.holdDuration, true),
                           FormatDuration(value, true)),
                  143);
        return;
    }
    int icon = call.secure ? 162 : 130;
    // A mos of exactly 2.0 takes the lowest icons and 3.0 the middle ones; 3.1 keeps the plain
    // icon.
    if (value > 0 && call.hasMos) {
        if (call.mos <= 2.0f)
            icon = call.secure ? 186 : 183;
        else if (call.mos <= 3.0f)
            icon = call.secure ? 188 : 185;
    }
    SetStatus(QStringLiteral("%1 %2").arg(UiText(u"Connected"_s), FormatDuration(value, false)), icon);
}

// Leaving state 3 is decided first, then do-not-disturb, then online or away, so leaving state 3
// gives 1 even when online is false. noRefresh skips the redraw, not the publishing. While the
// engine is stopped, presenceState stays as it was.
void CmainDlg::PublishStatus(bool online, bool noRefresh)
{
    if (!engineState().sipStarted)
        return;
    const bool dnd = theSettings.denyIncoming == u"button" && theSettings.DND;
    int state;
    QString note;
    if (presenceState == 3) {
        if (dnd) {
            if (!noRefresh)
                SetStatus({}, 140);
            return;
        }
        state = 1;
        note = u"Idle"_s;
    } else if (dnd) {
        state = 3;
        note = u"Busy"_s;
    } else if (online) {
        state = 1;
        note = u"Idle"_s;
    } else {
        state = 2;
        note = u"Away"_s;
    }
    PublishPresenceOnAllAccounts(state, note);
    // Must be stored before SetStatus, which picks Online, Away or Do Not Disturb from it.
    presenceState = state;
    if (!noRefresh)
        SetStatus({}, 140);
}

// The flag leads to state 3 only when denyIncoming is "button"; with another value it still flips,
// but a running engine publishes the presence as online.
void CmainDlg::ToggleDoNotDisturb()
{
    theSettings.DND = !theSettings.DND;
    if (Dialer *dialer = theDialer())
        if (auto *button = qobject_cast<QAbstractButton *>(dialer->GetDlgItem(Dialer::IDC_DND)))
            button->setChecked(theSettings.DND);
    restartSaveTimer();
    PublishStatus(true);
}

// Counts ticks without input, goes away at the 120th and back online at the next input. State 3 or
// a stopped engine pauses the count without resetting it.
void CmainDlg::IdleWatchTick()
{
    if (!engineState().sipStarted || presenceState == 3)
        return;
    // Last input time, in milliseconds: the desktop's where it can tell,
    // else the program's own.
    long long last = m_ownLastInput;
    if (const auto idle = SystemIdleMilliseconds()) {
        // Now minus the idle time stays put while there is no input: idle 5000 at one tick and
        // 6000 a second later give the same moment.
        last = QDateTime::currentMSecsSinceEpoch() - static_cast<long long>(*idle);
        // Jitter of the two clocks is not input.
        if (std::llabs(last - m_idleLastInput) < 1000)
            last = m_idleLastInput;
    }
    if (last != m_idleLastInput) {
        m_idleLastInput = last;
        m_idleTicks = 0;
        if (presenceState == 2)
            PublishStatus(true);
        return;
    }
    // Equality makes the away presence go out once per idle spell; later ticks count on without
    // publishing again.
    if (++m_idleTicks == 120)
        PublishStatus(false);
}

// ---- notification area ----

void CmainDlg::AddTrayIcon()
{
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(this);
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                OnTrayNotify(kTrayIconId, kWmLButtonUp);
            else if (reason == QSystemTrayIcon::Context)
                OnTrayNotify(kTrayIconId, kWmRButtonUp);
        });
        connect(m_tray, &QSystemTrayIcon::messageClicked, this,
                [this] { OnTrayNotify(0, kNinBalloonUserClick); });
    }
    // Forgets the icon last set, since setTrayIcon skips a repeated one and would otherwise leave
    // the tray without its offline icon when this runs again.
    m_trayIconShown = 0;
    setTrayIcon(kOfflineIcon);
    m_tray->setToolTip({});
    m_trayTip.clear();
    m_tray->show();
    m_trayAdded = true;
}

void CmainDlg::setTrayIcon(int which)
{
    if (!m_tray || which == m_trayIconShown)
        return;
    m_trayIconShown = which;
    m_tray->setIcon(StatusIcon(which));
}

void CmainDlg::TrayTip()
{
    if (!m_trayAdded)
        return;
    QString tip = u"ZUNTA Teb"_s;
    if (theSettings.accountId != 0) {
        const SipAccount &a = theSettings.account;
        QString first = a.label;
        if (first.isEmpty())
            first = a.username;
        if (!first.isEmpty())
            tip += u"\n"_s + first;
        const QString name = a.displayName;
        if (!name.isEmpty())
            tip += u"\n"_s + name;
    }
    // Label or user name, then display name, each on its own line if not empty; the whole is cut
    // to 127 UTF-16 units.
    m_trayTip = tip.left(127);
    m_tray->setToolTip(m_trayTip);
}

void CmainDlg::TrayBalloon(const QString &title, const QString &text, int kind)
{
    if (!m_trayAdded)
        return;
    m_lastBalloon = text.left(255);
    if (!hasNotificationArea()) {
        // No notification area: the desktop's notification service tells the user.
        QDBusMessage notify = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        // The arguments follow the order of the Notify call: 0 replaces no earlier notification,
        // and -1 leaves the display time to the service. The message is sent without waiting for a
        // reply.
        notify << QStringLiteral("ZUNTA Teb") << uint(0)
               << (kind == 2 ? QStringLiteral("dialog-warning") : QStringLiteral("dialog-information"))
               << title.left(63) << m_lastBalloon << QStringList() << QVariantMap() << int(-1);
        QDBusConnection::sessionBus().send(notify);
        return;
    }
    setTrayIcon(kTrayIconId);
    m_tray->showMessage(title.left(63), m_lastBalloon,
                        kind == 2 ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information);
}

void CmainDlg::OnTrayNotify(int wParam, int mouseMessage)
{
    // A click on a balloon becomes a left click with wParam 0, which brings a visible window
    // forward where a click on the icon hides it.
    if (mouseMessage == kNinBalloonUserClick) {
        mouseMessage = kWmLButtonUp;
        wParam = 0;
    }
    if (mouseMessage == kWmRButtonUp) {
        MainMenu(false);
        return;
    }
    if (mouseMessage != kWmLButtonUp)
        return;
    if (isVisible() && !isMinimized()) {
        if (wParam != 0) {
            hide();
        } else {
            raise();
            // Asking the display server to activate the active window changes
            // nothing on screen and costs a round trip (every auto-answered call).
            if (!isActiveWindow())
                activateWindow();
        }
        return;
    }
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
    if (missedCallMark) {
        SelectTabOfPage(page(1));
        // Cleared before SetStatus, which would otherwise choose the missed-call icon again.
        missedCallMark = false;
        SetStatus({}, 140);
    }
    for (QWidget *popup : std::as_const(ringinDialogs))
        if (popup)
            popup->showNormal();
    // showMessagesOnRestore asks for the call window once, even without a call or in single mode.
    if ((!theSettings.singleMode && countActiveCalls() > 0) || showMessagesOnRestore) {
        showMessagesOnRestore = false;
        if (m_hooks.showCallWindow)
            m_hooks.showCallWindow();
    }
    FocusPage();
}
