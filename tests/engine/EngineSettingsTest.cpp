// The start configuration taken from the settings object.
#include <gtest/gtest.h>

#include "engine/EngineSettings.h"
#include "settings/SettingsStore.h"

// Fills the global settings object with recognisable values, builds one engine configuration from
// it and checks that they arrive. The assignments have to come before EngineConfigFromSettings,
// because the result is a separate object that is compared afterwards.
TEST(EngineSettings, StartConfigurationComesFromTheSettings)
{
    theSettings.audioCodecs = QString();
    theSettings.sourcePort = 5070;
    theSettings.accountId = 2;
    theSettings.enableLocalAccount = true;
    theSettings.userAgent = QStringLiteral("Agent");
    theSettings.EC = false;
    theSettings.videoVP9 = false;
    // The blanks around the name are part of the test: the device name has to come through
    // untrimmed.
    theSettings.audioOutputDevice = QStringLiteral(" Speakers ");
    theSettings.logFile = QStringLiteral("/tmp/x_log.txt");
    const EngineConfig config = EngineConfigFromSettings();
    // An empty codec list becomes the default one, in the settings too.
    EXPECT_EQ(config.audioCodecs, QStringLiteral("PCMA/8000/1 PCMU/8000/1 G729/8000/1 opus/48000/2"));
    EXPECT_EQ(theSettings.audioCodecs.value(), config.audioCodecs);
    EXPECT_EQ(config.sourcePort, 5070);
    EXPECT_EQ(config.accountId, 2);
    EXPECT_TRUE(config.localMode());
    EXPECT_EQ(config.userAgent, QStringLiteral("Agent"));
    EXPECT_FALSE(config.EC);
    EXPECT_FALSE(config.videoVP9);
    EXPECT_EQ(config.audioOutputDevice, QStringLiteral(" Speakers "));
    EXPECT_EQ(config.logFile, QStringLiteral("/tmp/x_log.txt"));
    // Nothing above assigns this option, so the check covers the value it has when left alone.
    EXPECT_TRUE(config.tlsVerifyServer);
}
