#include "engine/AudioLevels.h"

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

// The device volume SetMicLevel last gave the library; -1: nothing yet.
struct AppliedMicLevel
{
    int deviceVolume = -1;
    bool deviceSet = false;
};
AppliedMicLevel applied;

} // namespace

void ForgetAppliedMicLevel()
{
    applied = AppliedMicLevel();
}

void SetMicLevel(int level, bool muted)
{
    if (!engineState().sipStarted.load())
        return;
    const bool amplification = theSettings.micAmplification;
    int software = 0;
    if (!muted) {
        bool deviceSet = false;
        if (!theSettings.swLevelAdjustment) {
            const int volume = MicDeviceVolume(level, amplification);
            if (volume == applied.deviceVolume) {
                deviceSet = applied.deviceSet;
            } else {
                // Kept, so that the device opened for the next call gets it too.
                unsigned value = unsigned(volume);
                deviceSet = pjsua_snd_set_setting(PJMEDIA_AUD_DEV_CAP_INPUT_VOLUME_SETTING, &value, PJ_TRUE) ==
                            PJ_SUCCESS;
                // A failure is tried again next time.
                applied.deviceVolume = deviceSet ? volume : -1;
                applied.deviceSet = deviceSet;
            }
        }
        software = MicSoftwareLevel(level, amplification, deviceSet);
    }
    // In memory only (and changed by the tones too): always applied.
    pjsua_conf_adjust_rx_level(0, float(software) / 100.0f);
}
