/*
 * Builds the engine's start configuration by carrying the settings over field by field, with two
 * exceptions: an empty codec list is filled in first, and the DTLS key path is put together here.
 */
#include "engine/EngineSettings.h"

#include "engine/StartupRules.h"
#include "settings/SettingsStore.h"

EngineConfig EngineConfigFromSettings()
{
    // Has to run before audioCodecs is read below, or the engine would be given the empty list.
    // Only a list with no characters at all is replaced; one holding just a space stays as it is.
    if (theSettings.audioCodecs.isEmpty())
        theSettings.audioCodecs = QString::fromUtf16(kDefaultAudioCodecs);

    EngineConfig config;
    config.audioCodecs = theSettings.audioCodecs;
    config.rport = theSettings.rport;
    config.userAgent = theSettings.userAgent;
    config.enableSTUN = theSettings.enableSTUN;
    config.STUN = theSettings.STUN;
    config.VAD = theSettings.VAD;
    config.EC = theSettings.EC;
    config.opusStereo = theSettings.opusStereo;
    config.dnsSrv = theSettings.dnsSrv;
    config.dnsSrvNs = theSettings.dnsSrvNs;
    config.enableLog = theSettings.enableLog;
    config.logFile = theSettings.logFile;
    config.sourcePort = theSettings.sourcePort;
    config.enableLocalAccount = theSettings.enableLocalAccount;
    config.accountId = theSettings.accountId;
    config.updatesInterval = theSettings.updatesInterval;
    config.checkUpdatesTime = theSettings.checkUpdatesTime;
    config.usersDirectory = theSettings.usersDirectory;
    config.headsetSupport = theSettings.headsetSupport;
    // Joined without a separator, so localFolder must already end in one: "/a/b/" gives
    // "/a/b/dtls-srtp.key", but "/a/b" would give "/a/bdtls-srtp.key".
    config.dtlsKeyFile = theSettings.localFolder + QStringLiteral("dtls-srtp.key");
    config.videoCodec = theSettings.videoCodec;
    config.videoH264 = theSettings.videoH264;
    config.videoH263 = theSettings.videoH263;
    config.videoVP8 = theSettings.videoVP8;
    config.videoVP9 = theSettings.videoVP9;
    config.videoBitrate = theSettings.videoBitrate;
    config.audioInputDevice = theSettings.audioInputDevice;
    config.audioOutputDevice = theSettings.audioOutputDevice;
    config.audioRingDevice = theSettings.audioRingDevice;
    config.videoCaptureDevice = theSettings.videoCaptureDevice;
    return config;
}
