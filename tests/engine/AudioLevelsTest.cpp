#include "engine/AudioLevels.h"

#include <cmath>

#include <gtest/gtest.h>
#include <pjsua-lib/pjsua.h>

#include "engine/EngineState.h"
#include "settings/SettingsStore.h"

namespace {

// The bridge keeps a level in steps of 1/128.
constexpr float kStep = 1.0f / 128;

class AudioLevelsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(pjsua_create(), PJ_SUCCESS);
        pjsua_config cfg;
        pjsua_config_default(&cfg);
        pjsua_logging_config log;
        pjsua_logging_config_default(&log);
        log.console_level = 1;
        pjsua_media_config media;
        pjsua_media_config_default(&media);
        ASSERT_EQ(pjsua_init(&cfg, &log, &media), PJ_SUCCESS);
        ASSERT_EQ(pjsua_set_null_snd_dev(), PJ_SUCCESS);
        ASSERT_EQ(pjsua_start(), PJ_SUCCESS);
    }
    void TearDown() override
    {
        engineState().sipStarted = false;
        pjsua_destroy();
    }

    static float microphoneLevel()
    {
        pjsua_conf_port_info info;
        EXPECT_EQ(pjsua_conf_get_port_info(0, &info), PJ_SUCCESS);
        return info.rx_level_adj;
    }
};

} // namespace

TEST_F(AudioLevelsTest, MicrophoneLevelFollowsTheSettings)
{
    SetMicLevel(10, false);
    EXPECT_FLOAT_EQ(microphoneLevel(), 1.0f) << "nothing happens while the engine is stopped";
    engineState().sipStarted = true;

    theSettings.micAmplification = true;
    theSettings.swLevelAdjustment = true;
    SetMicLevel(100, false);
    EXPECT_NEAR(microphoneLevel(), 8.23f, kStep);
    SetMicLevel(40, false);
    EXPECT_NEAR(microphoneLevel(), 0.40f, kStep);
    SetMicLevel(40, true);
    EXPECT_FLOAT_EQ(microphoneLevel(), 0.0f);

    theSettings.swLevelAdjustment = false;
    SetMicLevel(40, false);
    unsigned volume = 0;
    if (pjsua_snd_get_setting(PJMEDIA_AUD_DEV_CAP_INPUT_VOLUME_SETTING, &volume) == PJ_SUCCESS) {
        EXPECT_EQ(volume, 80u);
        EXPECT_NEAR(microphoneLevel(), 1.0f, kStep);
        SetMicLevel(100, false);
        EXPECT_NEAR(microphoneLevel(), 8.14f, kStep);
    } else {
        EXPECT_NEAR(microphoneLevel(), 0.40f, kStep) << "without a device volume the level is in software";
    }
    theSettings.micAmplification = false;
    theSettings.swLevelAdjustment = false;
}
