/*
 * Turns configured device names into the library's device numbers, keeps those in the shared
 * engine state, and opens the sound device with them. A refresh closes an open device, has the
 * library re-read its list, looks the names up again and only then reopens, because numbers from
 * before the re-read may mean other devices afterwards. Switching and refreshing do nothing until
 * sipStarted is set.
 */
#include "engine/SoundDevices.h"

#include <atomic>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include <pjsua-lib/pjsua.h>

#include "core/Log.h"
#include "engine/EngineState.h"

namespace {
std::atomic<unsigned> requestedInputVolume{100};
} // namespace

QuietDeviceProbe::QuietDeviceProbe()
{
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0)
        return;
    ::fflush(stderr);
    // The copy gets descriptor 3 or higher, so it cannot take the place of a closed standard
    // stream. m_saved stays negative when redirection fails, and the destructor then restores
    // nothing.
    m_saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (m_saved >= 0 && ::dup2(null, STDERR_FILENO) < 0) {
        ::close(m_saved);
        m_saved = -1;
    }
    ::close(null);
}

QuietDeviceProbe::~QuietDeviceProbe()
{
    if (m_saved < 0)
        return;
    ::fflush(stderr);
    ::dup2(m_saved, STDERR_FILENO);
    ::close(m_saved);
}

void FindSoundDeviceIds(const EngineConfig &config)
{
    EngineState &state = engineState();
    int capture = -1;
    int playback = -2;
    int ring = -2;
    // Static keeps this large array off the stack, but two threads must not run the function at
    // once. count goes in as the capacity and comes back as the number filled; the list index
    // serves as the device id.
    static pjmedia_aud_dev_info devices[128];
    unsigned count = PJ_ARRAY_SIZE(devices);
    if (pjsua_enum_aud_devs(devices, &count) == PJ_SUCCESS) {
        for (unsigned i = 0; i < count; ++i) {
            const QString name = QString::fromUtf8(devices[i].name);
            if (devices[i].input_count > 0 && name == config.audioInputDevice)
                capture = static_cast<int>(i);
            if (devices[i].output_count > 0) {
                if (name == config.audioOutputDevice)
                    playback = static_cast<int>(i);
                if (name == config.audioRingDevice)
                    ring = static_cast<int>(i);
            }
        }
    }
    state.captureDeviceId = capture;
    state.playbackDeviceId = playback;
    state.ringDeviceId = ring;
}

int FindVideoCaptureDevice(const QString &name, const QString &videoCaptureDeviceSetting)
{
    const QString wanted = name.isEmpty() ? videoCaptureDeviceSetting : name;
    pjmedia_vid_dev_info devices[16];
    unsigned count = PJ_ARRAY_SIZE(devices);
    if (pjsua_vid_enum_devs(devices, &count) != PJ_SUCCESS)
        return -1;
    for (unsigned i = 0; i < count; ++i) {
        const pjmedia_vid_dev_info &dev = devices[i];
        if (dev.fmt_cnt == 0)
            continue;
        if (dev.dir != PJMEDIA_DIR_CAPTURE && dev.dir != PJMEDIA_DIR_CAPTURE_PLAYBACK)
            continue;
        if (QString::fromUtf8(dev.name) == wanted)
            return dev.id;
    }
    return -1;
}

void SwitchPlaybackDevice(int playbackDevice, bool forced)
{
    if (!engineState().sipStarted.load())
        return;
    const int capture = engineState().captureDeviceId.load();
    // With the default capture device (-1) the comparison is skipped, so the device is set again
    // even when not forced.
    if (!forced && capture != -1) {
        int currentCapture = 0;
        int currentPlayback = 0;
        if (pjsua_get_snd_dev(&currentCapture, &currentPlayback) == PJ_SUCCESS && currentCapture == capture
            && currentPlayback == playbackDevice)
            return;
    }
    pjsua_snd_dev_param param;
    pjsua_snd_dev_param_default(&param);
    param.capture_dev = capture;
    param.playback_dev = playbackDevice;
    // If the pair cannot be opened, a second try without the capture side lets sounds still play
    // on a machine with no working microphone.
    if (pjsua_set_snd_dev2(&param) != PJ_SUCCESS) {
        param.mode |= PJSUA_SND_DEV_SPEAKER_ONLY;
        pjsua_set_snd_dev2(&param);
    }
}

void RefreshDevices(const EngineConfig &config)
{
    if (!engineState().sipStarted.load())
        return;
    LogLine(QStringLiteral("mainDlg"), 3, QStringLiteral("Execute refresh devices"));
    bool wasOpen = false;
    bool ringInUse = false;
    if (pjsua_snd_is_active()) {
        wasOpen = true;
        int capture = 0;
        int playback = 0;
        // Must be read before the refresh: FindSoundDeviceIds below overwrites ringDeviceId, and
        // the role in use could no longer be told from the old number.
        ringInUse = pjsua_get_snd_dev(&capture, &playback) == PJ_SUCCESS
                    && playback == engineState().ringDeviceId.load();
        pjsua_set_null_snd_dev();
    }
    {
        QuietDeviceProbe quiet;
        pjmedia_aud_dev_refresh();
    }
    FindSoundDeviceIds(config);
    if (wasOpen)
        SwitchPlaybackDevice(ringInUse ? engineState().ringDeviceId.load() : engineState().playbackDeviceId.load(),
                             true);
    if (pjmedia_get_vid_subsys() && pjmedia_get_vid_subsys()->init_count > 0)
        pjmedia_vid_dev_refresh();
}

int SetInputVolume(unsigned requested)
{
    // Stored before the checks, so a request made while the engine is stopped is still remembered.
    // A request of 150 makes InputVolume() return 150 while the device is given 100.
    requestedInputVolume = requested;
    if (!engineState().sipStarted.load())
        return PJ_EINVALIDOP;
    unsigned level = std::min(requested, 100u);
    return pjsua_snd_set_setting(PJMEDIA_AUD_DEV_CAP_INPUT_VOLUME_SETTING, &level, PJ_TRUE);
}

unsigned InputVolume()
{
    return requestedInputVolume.load();
}
