// The main window's engine start and stop: thin members over the engine.
#include "ui/MainDlg.h"

#include <QMessageBox>
#include <QPointer>

#include "core/Headset.h"
#include "engine/AccountRegistration.h"
#include "engine/CallControl.h"
#include "engine/EngineState.h"
#include "engine/Presence.h"
#include "engine/RegistrationCallbacks.h"
#include "engine/EngineSettings.h"
#include "engine/SipEngine.h"
#include "settings/SettingsStore.h"
#include "ui/MainDlgCalls.h"
#include "ui/UiText.h"

using namespace Qt::StringLiterals;

bool CmainDlg::startEngineInBackground = true;

namespace {

void fillLibraryCallbacks(SipEngine::Hooks &h)
{
    FillRegistrationCallbacks(h.callbacks);
    FillPresenceCallbacks(h.callbacks);
    FillCallControlCallbacks(h.callbacks);
}

} // namespace

void CmainDlg::StartSipStackEarly()
{
    // The library's own part needs only the settings and its callbacks: it
    // runs while this window is built, and StartSipStack takes it over.
    fillLibraryCallbacks(SipEngine::instance().hooks());
    SipEngine::instance().StartEarly(EngineConfigFromSettings());
}

void CmainDlg::StartSipStack()
{
    SipEngine &engine = SipEngine::instance();
    if (engineState().sipStarted || (engine.starting() && !engine.startingEarly()))
        return;
    SipEngine::Hooks &h = engine.hooks();
    fillLibraryCallbacks(h);
    h.beforeStart = [this] {
        autoAnswerCallId = -1;
        beepCallId = -1;
        forwardCallId = -1;
        registeredOnce = false;
        CallControlBeforeStart();
        if (m_hooks.beforeEngineStart)
            m_hooks.beforeEngineStart();
    };
    h.startIdleWatch = [this] { SetTimer(IDT_IDLE_WATCH, 5000); };
    h.addLocalAccount = [] { AddLocalAccount(); };
    h.headsetOpen = [] { Headset::instance().Start(); };
    h.headsetClose = [] { Headset::instance().Stop(); };
    h.killTimers = [this] {
        KillTimer(IDT_IDLE_WATCH);
        KillTimer(IDT_CALL_STATUS);
    };
    h.unsubscribeAllBuddies = [this] { UnsubscribeAllBuddies(); };
    h.clearLocalRingback = [] { CallControlUi::instance().ClearLocalRingback(); };
    h.stopSoundPlayer = [] { CallControlBeforeStop(); };
    h.removeAccount = [this] { RemoveAccount(); };
    h.codecNames = &codecNames;
    h.updateCheck = [this](qint64 nowSecs) {
        RequestUpdateInfo();
        theSettings.checkUpdatesTime = static_cast<int>(nowSecs);
        theSettings.Save();
    };
    if ((!h.requestUsersDirectory || m_ownsDirectoryHook) && m_hooks.requestUsersDirectory) {
        h.requestUsersDirectory = [this] { m_hooks.requestUsersDirectory(false); };
        m_ownsDirectoryHook = true;
    }

    if (startEngineInBackground) {
        QPointer<CmainDlg> self(this);
        engine.StartInBackground(EngineConfigFromSettings(), [self](bool started) {
            if (self)
                self->OnSipStackStart(started);
        });
        return;
    }
    OnSipStackStart(engine.Start(EngineConfigFromSettings()));
}

void CmainDlg::OnSipStackStart(bool started)
{
    if (started) {
        // A settings change restarts the engine: the media keys follow it.
        UpdateMediaKeys();
        reportRefusedNameServers(SipEngine::instance().refusedNameServers());
        SyncSleepDelay();
        LogMissingSources();
        AfterFirstStart();
        ActivateAccount();
        RunCopyDataWhileStarting();
        return;
    }
    SetStatus({}, 140);
    if (UiMessageBox(UiText(u"Unable to initialize network sockets."_s), true) == QMessageBox::Retry) {
        StartSipStack();
        return;
    }
    if (m_hooks.openSettings)
        m_hooks.openSettings();
    AfterFirstStart();
    RunCopyDataWhileStarting();
}

bool CmainDlg::sipStackStarting() const
{
    return SipEngine::instance().starting();
}

void CmainDlg::reportRefusedNameServers(const QStringList &servers)
{
    // Said once for each value, not at every restart (resume, settings).
    if (servers.isEmpty() || servers == m_reportedNameServers)
        return;
    m_reportedNameServers = servers;
    UiMessageBox(UiText(u"These name servers are not IP addresses and are not used:"_s) + u' '
                 + servers.join(u"; "_s));
}

void CmainDlg::StopSipStack()
{
    if (m_hooks.beforeEngineStop && engineState().sipStarted)
        m_hooks.beforeEngineStop();
    SipEngine::instance().Stop();
    // The engine stop kills these through its hook; a stop that never
    // started must do it too.
    KillTimer(IDT_IDLE_WATCH);
    KillTimer(IDT_CALL_STATUS);
    SyncSleepDelay();
}

void CmainDlg::ForgetEngineHooks()
{
    // The hooks point at this window: a later start or stop must not reach it.
    SipEngine::Hooks &h = SipEngine::instance().hooks();
    h.beforeStart = nullptr;
    h.startIdleWatch = nullptr;
    h.killTimers = nullptr;
    h.unsubscribeAllBuddies = nullptr;
    h.removeAccount = nullptr;
    h.headsetOpen = nullptr;
    h.headsetClose = nullptr;
    h.codecNames = nullptr;
    h.updateCheck = nullptr;
    if (m_ownsDirectoryHook)
        h.requestUsersDirectory = nullptr;
    m_ownsDirectoryHook = false;
}
