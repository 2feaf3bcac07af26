/*
 * Checks how SetMicLevel and SetSpeakerLevel turn a percentage and a mute flag into level
 * adjustments in the pjsua conference bridge. The tests start a real pjsua, set
 * engineState().sipStarted and the settings, call a setter and read rx_level_adj back from the
 * bridge: from port 0 for the microphone, from the port of each call for the speaker. While
 * sipStarted is false the setters leave the bridge alone, so the flag is raised only after
 * pjsua_start. Flag and settings are global and have to be put back at the end.
 */
#include "engine/AudioLevels.h"

#include <cmath>

#include <gtest/gtest.h>
#include <pjsua-lib/pjsua.h>

#include "engine/EngineState.h"
#include "settings/SettingsStore.h"
#include "support/TestSupport.h"
#include "support/BarePjsua.h"

namespace {

// The bridge keeps a level in steps of 1/128.
constexpr float kStep = 1.0f / 128;

class AudioLevelsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(zt::test::InitBarePjsua());
        ASSERT_EQ(pjsua_start(), PJ_SUCCESS);
    }
    void TearDown() override
    {
        // Cleared before the library is destroyed, so the flag never claims a running engine that
        // is gone, and the next test starts from the stopped state.
        engineState().sipStarted = false;
        pjsua_destroy();
    }

    // Port 0 of the bridge is the sound device, and its receive side is what comes in from the
    // microphone. A level of 1.0 means unchanged and 0 means silent.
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
    // With amplification on the scale is not linear: 100 gives about 8.23 instead of 1.00, while
    // 40 still gives 0.40.
    SetMicLevel(100, false);
    EXPECT_NEAR(microphoneLevel(), 8.23f, kStep);
    SetMicLevel(40, false);
    // 0.40 lies between 51/128 (0.398) and 52/128 (0.406). Either is within one step, so the check
    // does not depend on rounding.
    EXPECT_NEAR(microphoneLevel(), 0.40f, kStep);
    SetMicLevel(40, true);
    EXPECT_FLOAT_EQ(microphoneLevel(), 0.0f);

    // No call, so no sound device is open: nothing is left for the library
    // to apply when it opens one (it would, on the thread that answers); the
    // software level is what it is without a device volume.
    ASSERT_FALSE(pjsua_snd_is_active());
    theSettings.swLevelAdjustment = false;
    SetMicLevel(40, false);
    unsigned volume = 0;
    EXPECT_NE(pjsua_snd_get_setting(PJMEDIA_AUD_DEV_CAP_INPUT_VOLUME_SETTING, &volume), PJ_SUCCESS);
    EXPECT_NEAR(microphoneLevel(), 0.40f, kStep);
    SetMicLevel(100, false);
    EXPECT_NE(pjsua_snd_get_setting(PJMEDIA_AUD_DEV_CAP_INPUT_VOLUME_SETTING, &volume), PJ_SUCCESS);
    EXPECT_NEAR(microphoneLevel(), 8.23f, kStep);
    // Switched off by hand, because TearDown resets only sipStarted.
    theSettings.micAmplification = false;
    theSettings.swLevelAdjustment = false;
}

namespace {

void answerIncoming(pjsua_acc_id, pjsua_call_id call, pjsip_rx_data *)
{
    pjsua_call_answer(call, 200, nullptr, nullptr);
}

// Gives -1 for a call without a bridge port. No expected level is negative, so a missing port
// fails the comparison.
float callLevel(pjsua_call_id call)
{
    pjsua_conf_port_info info;
    const pjsua_conf_port_id slot = pjsua_call_get_conf_port(call);
    if (slot == PJSUA_INVALID_ID || pjsua_conf_get_port_info(slot, &info) != PJ_SUCCESS)
        return -1.0f;
    return info.rx_level_adj;
}

} // namespace

// A call from the engine to itself over loopback gives two calls with audio
// in the bridge; the speaker level reaches both.
TEST(AudioLevels, SpeakerLevelReachesEveryCall)
{
    ASSERT_TRUE(zt::test::InitBarePjsua(&answerIncoming));
    pjsua_transport_id transport = -1;
    const quint16 port = zt::test::AddLoopbackTransport(&transport);
    ASSERT_NE(port, 0);
    pjsua_acc_id account = -1;
    ASSERT_EQ(pjsua_acc_add_local(transport, PJ_TRUE, &account), PJ_SUCCESS);
    ASSERT_EQ(pjsua_start(), PJ_SUCCESS);
    engineState().sipStarted = true;

    // pj_str only points at the characters, so the address needs a named variable that outlives
    // the call to pjsua_call_make_call.
    const QByteArray target = "sip:self@127.0.0.1:" + QByteArray::number(port);
    pj_str_t uri = pj_str(const_cast<char *>(target.constData()));
    pjsua_call_id outgoing = -1;
    ASSERT_EQ(pjsua_call_make_call(account, &uri, nullptr, nullptr, nullptr, &outgoing), PJ_SUCCESS);
    // The call to itself counts twice, once as outgoing and once as incoming. Both need a port
    // before a speaker level can be checked on them.
    auto bothInBridge = [] {
        pjsua_call_id calls[PJSUA_MAX_CALLS];
        unsigned count = PJ_ARRAY_SIZE(calls);
        pjsua_enum_calls(calls, &count);
        if (count != 2)
            return false;
        for (unsigned i = 0; i < count; ++i) {
            if (pjsua_call_get_conf_port(calls[i]) == PJSUA_INVALID_ID)
                return false;
        }
        return true;
    };
    ASSERT_TRUE(zt::test::waitFor(bothInBridge, 10000));

    pjsua_call_id calls[PJSUA_MAX_CALLS];
    unsigned count = PJ_ARRAY_SIZE(calls);
    pjsua_enum_calls(calls, &count);
    SetSpeakerLevel(50, false);
    for (unsigned i = 0; i < count; ++i)
        EXPECT_NEAR(callLevel(calls[i]), 0.5f, kStep) << "call " << calls[i];
    SetSpeakerLevel(80, true);
    for (unsigned i = 0; i < count; ++i)
        EXPECT_FLOAT_EQ(callLevel(calls[i]), 0.0f) << "call " << calls[i];

    engineState().sipStarted = false;
    // A working setter would give 1.0 here; the 0 from the mute above has to stay.
    SetSpeakerLevel(100, false);
    EXPECT_FLOAT_EQ(callLevel(calls[0]), 0.0f) << "nothing happens while the engine is stopped";
    pjsua_call_hangup_all();
    pjsua_destroy();
}
