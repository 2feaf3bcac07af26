#include "engine/AudioLevels.h"

#include <atomic>

#include <pjsua-lib/pjsua.h>

#include "core/MicLevel.h"
#include "engine/EngineState.h"
#include "settings/SettingsStore.h"

void SetSpeakerLevel(int level, bool muted)
{
    if (!engineState().sipStarted.load())
        return;
    const float value = muted ? 0.0f : float(level) / 100.0f;
    pjsua_call_id calls[PJSUA_MAX_CALLS];
    unsigned count = PJ_ARRAY_SIZE(calls);
    if (pjsua_enum_calls(calls, &count) != PJ_SUCCESS)
        return;
    for (unsigned i = 0; i < count; ++i) {
        const pjsua_conf_port_id slot = pjsua_call_get_conf_port(calls[i]);
        if (slot != PJSUA_INVALID_ID)
            pjsua_conf_adjust_rx_level(slot, value);
    }
}

namespace {

// The device volume SetMicLevel last gave an open sound device; -1: nothing
// yet. The sound system keeps it after the device closes.
struct AppliedMicLevel
{
    int deviceVolume = -1;
    bool deviceSet = false;
};
AppliedMicLevel applied;
// A device opened since: it gets the volume again (another program may have
// changed the sound system's capture volume meanwhile).
std::atomic<bool> deviceOpened{false};

} // namespace

void ForgetAppliedMicLevel()
{
    applied = AppliedMicLevel();
    deviceOpened = false;
}

int OnSoundDeviceOperation(int operation)
{
    if (operation == 1)
        deviceOpened = true;
    return PJ_SUCCESS;
}

void SetMicLevel(int level, bool muted)
{
    if (!engineState().sipStarted.load())
        return;
    const bool amplification = theSettings.micAmplification;
    int software = 0;
    if (!muted) {
        bool deviceSet = applied.deviceSet;
        if (!theSettings.swLevelAdjustment) {
            const int volume = MicDeviceVolume(level, amplification);
            if ((volume != applied.deviceVolume || deviceOpened.load()) && pjsua_snd_is_active()) {
                // Cleared first: a device opened during the set is seen next time.
                deviceOpened = false;
                unsigned value = unsigned(volume);
                deviceSet = pjsua_snd_set_setting(PJMEDIA_AUD_DEV_CAP_INPUT_VOLUME_SETTING, &value, PJ_FALSE)
                            == PJ_SUCCESS;
                // A failure is tried again next time.
                applied.deviceVolume = deviceSet ? volume : -1;
                applied.deviceSet = deviceSet;
            }
        }
        software = MicSoftwareLevel(level, amplification, deviceSet && !theSettings.swLevelAdjustment);
    }
    // In memory only (and changed by the tones too): always applied.
    pjsua_conf_adjust_rx_level(0, float(software) / 100.0f);
}
