// The main window's engine start and stop: thin members over the engine.
#include "ui/MainDlg.h"

#include <QMessageBox>

#include "engine/AccountRegistration.h"
#include "engine/CallControl.h"
#include "engine/EngineState.h"
#include "engine/Presence.h"
#include "engine/RegistrationCallbacks.h"
#include "engine/SipEngine.h"
#include "settings/SettingsStore.h"
#include "ui/MainDlgCalls.h"
#include "ui/UiText.h"

using namespace Qt::StringLiterals;

namespace {

EngineConfig EngineConfigFromSettings()
{
    const SettingsStore &s = theSettings;
    EngineConfig c;
    c.audioCodecs = s.audioCodecs;
    c.rport = s.rport;
    c.userAgent = s.userAgent;
    c.enableSTUN = s.enableSTUN;
    c.STUN = s.STUN;
    c.VAD = s.VAD;
    c.EC = s.EC;
    c.opusStereo = s.opusStereo;
    c.dnsSrv = s.dnsSrv;
    c.dnsSrvNs = s.dnsSrvNs;
    c.enableLog = s.enableLog;
    c.logFile = s.logFile;
    c.sourcePort = s.sourcePort;
    c.enableLocalAccount = s.enableLocalAccount;
    c.accountId = s.accountId;
    c.updatesInterval = s.updatesInterval;
    c.checkUpdatesTime = s.checkUpdatesTime;
    c.usersDirectory = s.usersDirectory;
    c.headsetSupport = s.headsetSupport;
    c.videoCodec = s.videoCodec;
    c.videoH264 = s.videoH264;
    c.videoH263 = s.videoH263;
    c.videoVP8 = s.videoVP8;
    c.videoVP9 = s.videoVP9;
    c.videoBitrate = s.videoBitrate;
    c.audioInputDevice = s.audioInputDevice;
    c.audioOutputDevice = s.audioOutputDevice;
    c.audioRingDevice = s.audioRingDevice;
    c.videoCaptureDevice = s.videoCaptureDevice;
    return c;
}

} // namespace

void CmainDlg::StartSipStack()
{
    for (;;) {
        if (engineState().sipStarted)
            return;
        SipEngine &engine = SipEngine::instance();
        SipEngine::Hooks &h = engine.hooks();
        FillRegistrationCallbacks(h.callbacks);
        FillPresenceCallbacks(h.callbacks);
        FillCallControlCallbacks(h.callbacks);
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
        h.killTimers = [this] {
            KillTimer(IDT_IDLE_WATCH);
            KillTimer(IDT_CALL_STATUS);
        };
        h.unsubscribeAllBuddies = [this] { UnsubscribeAllBuddies(); };
        h.clearLocalRingback = [] { CallControlUi::instance().ClearLocalRingback(); };
        h.stopSoundPlayer = [] { CallControlBeforeStop(); };
        h.removeAccount = [this] { RemoveAccount(); };
        if ((!h.requestUsersDirectory || m_ownsDirectoryHook) && m_hooks.requestUsersDirectory) {
            h.requestUsersDirectory = [this] { m_hooks.requestUsersDirectory(false); };
            m_ownsDirectoryHook = true;
        }

        if (engine.Start(EngineConfigFromSettings()))
            return;
        SetStatus({}, 140);
        if (UiMessageBox(UiText(u"Unable to initialize network sockets."_s), true) != QMessageBox::Retry) {
            if (m_hooks.openSettings)
                m_hooks.openSettings();
            return;
        }
    }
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
    if (m_ownsDirectoryHook)
        h.requestUsersDirectory = nullptr;
    m_ownsDirectoryHook = false;
}
