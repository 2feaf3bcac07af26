// The main window following the machine around it: sound endpoints and
// device nodes, the login session, sleep and resume, address changes.
#include "ui/MainDlg.h"

#include "core/Log.h"
#include "core/NetUtil.h"
#include "engine/EngineSettings.h"
#include "engine/EngineState.h"
#include "engine/IpChange.h"
#include "engine/SipEngine.h"
#include "engine/SoundDevices.h"
#include "platform/AddressWatcher.h"
#include "platform/DeviceNodeWatcher.h"
#include "platform/LogindWatcher.h"
#include "platform/SoundDeviceWatcher.h"
#include "settings/SettingsStore.h"

using namespace Qt::StringLiterals;

void CmainDlg::StartSystemEvents()
{
    if (!m_hooks.handleIpChange)
        m_hooks.handleIpChange = [this] { HandleIpChange(); };
    if (!m_hooks.refreshDevices)
        m_hooks.refreshDevices = [this] { RefreshDevices(); };

    m_addressWatcher = std::make_unique<AddressWatcher>([] { PostMessageToMainWindow(UWM_ADDR_CHANGED); });
    if (!m_addressWatcher->start())
        NoteMissingSource(u"no address-change socket: address changes are not followed"_s);

    // Its notices come from the sound client's thread: queued to this one.
    m_soundDevices = std::make_unique<SoundDeviceWatcher>();
    connect(m_soundDevices.get(), &SoundDeviceWatcher::changed, this, [this] { OnDeviceChange(true); });
    connect(m_soundDevices.get(), &SoundDeviceWatcher::unavailable, this,
            [this](const QString &reason) { NoteMissingSource(reason); });
    if (!m_soundDevices->start())
        NoteMissingSource(u"no sound server client: audio device changes are not followed"_s);

    m_deviceNodes = std::make_unique<DeviceNodeWatcher>();
    connect(m_deviceNodes.get(), &DeviceNodeWatcher::changed, this, [this] { OnDeviceChange(false); });
    if (!m_deviceNodes->start())
        NoteMissingSource(m_deviceNodes->missingReason());

    m_logind = std::make_unique<LogindWatcher>();
    connect(m_logind.get(), &LogindWatcher::sleeping, this, [this] { OnPowerBroadcast(PowerEvent::Suspend); });
    connect(m_logind.get(), &LogindWatcher::resumed, this, [this] { OnPowerBroadcast(PowerEvent::Resume); });
    connect(m_logind.get(), &LogindWatcher::sessionActivated, this, [this] { OnSessionChange(); });
    connect(m_logind.get(), &LogindWatcher::unavailable, this,
            [this](const QString &reason) { NoteMissingSource(reason); });
    if (!m_logind->start())
        NoteMissingSource(m_logind->missingReason());
    SyncSleepDelay();
}

void CmainDlg::StopSystemEvents()
{
    // The sleep lock goes with its watcher.
    m_logind.reset();
    m_deviceNodes.reset();
    m_soundDevices.reset();
    if (m_addressWatcher)
        m_addressWatcher->stop();
}

void CmainDlg::NoteMissingSource(const QString &reason)
{
    if (reason.isEmpty() || m_missingSources.contains(reason))
        return;
    m_missingSources.append(reason);
    if (engineRunning())
        LogLine(u"mainDlg"_s, 3, reason);
}

void CmainDlg::LogMissingSources()
{
    // Our own lines reach the log only while the engine runs, and each start
    // begins the log file anew: every start says once what is missing.
    for (const QString &reason : std::as_const(m_missingSources))
        LogLine(u"mainDlg"_s, 3, reason);
}

void CmainDlg::SyncSleepDelay()
{
    // Sleep waits for the engine's stop only while there is an engine to stop.
    if (m_logind)
        m_logind->setSleepDelay(engineRunning());
}

void CmainDlg::OnDeviceChange(bool fromEndpoint)
{
    if (!engineRunning())
        return;
    LogLine(u"mainDlg"_s, 3,
            fromEndpoint ? u"OnDeviceStateChanged event, schedule refresh devices"_s
                         : u"WM_DEVICECHANGE received, schedule refresh devices"_s);
    // A burst of notices (a headset brings several) gives one refresh after the last.
    SetTimer(IDT_REFRESH_DEVICES, 1500);
}

void CmainDlg::OnSessionChange()
{
    if (!engineRunning())
        return;
    LogLine(u"mainDlg"_s, 3, u"WM_WTSSESSION_CHANGE received, schedule refresh devices"_s);
    SetTimer(IDT_REFRESH_DEVICES, 1500);
}

void CmainDlg::OnPowerBroadcast(PowerEvent event)
{
    switch (event) {
    case PowerEvent::Suspend:
        // Calls in progress end with the engine; the sleep lock goes with it.
        StopSipStack();
        break;
    case PowerEvent::Resume:
        // A start in the background activates the account when it is done;
        // this one acts when the engine already runs again.
        StartSipStack();
        ActivateAccount();
        break;
    }
}

void CmainDlg::RefreshDevices()
{
    ::RefreshDevices(EngineConfigFromSettings());
    // The headset is opened again so that one plugged in meanwhile is found:
    // the engine start's own headset opening (its headsetOpen hook).
    const auto &openHeadset = SipEngine::instance().hooks().headsetOpen;
    if (engineRunning() && theSettings.headsetSupport && openHeadset)
        openHeadset();
}

void CmainDlg::HandleIpChange()
{
    if (!engineRunning() || !IsInternetConnected())
        return;
    KnockPorts();
    if (!theSettings.networkChanges)
        return;
    HandleLibraryIpChange();
}
