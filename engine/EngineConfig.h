#pragma once

#include <QString>

// What the SIP engine reads from the settings at a start, as plain data: the
// engine never reads the settings object while it runs its start, so a start
// can be driven without a settings file (tests) and always sees one coherent
// set of values. Names are the settings keys they come from.
struct EngineConfig
{
    QString audioCodecs;
    bool rport = true;
    QString userAgent;
    bool enableSTUN = false;
    QString STUN;
    bool VAD = false;
    bool EC = true;
    bool opusStereo = false;
    bool dnsSrv = false;
    QString dnsSrvNs;
    bool enableLog = false;
    // Full path of the log file (the settings store's logFile).
    QString logFile;
    int sourcePort = 0;
    bool enableLocalAccount = false;
    int accountId = 0;
    QString updatesInterval;
    qint64 checkUpdatesTime = 0;
    QString usersDirectory;
    bool headsetSupport = false;
    // The file that keeps the DTLS-SRTP key between starts; empty: the
    // library makes a new key at each start.
    QString dtlsKeyFile;

    // Video codecs and devices (applied after the start).
    QString videoCodec;
    bool videoH264 = true;
    bool videoH263 = true;
    bool videoVP8 = true;
    bool videoVP9 = true;
    int videoBitrate = 0;
    QString audioInputDevice;
    QString audioOutputDevice;
    QString audioRingDevice;
    QString videoCaptureDevice;

    // SIP over TLS checks the server's certificate against the system's CA
    // store unless this is turned off.
    bool tlsVerifyServer = true;
    // Local mode: the transports also take the well-known ports 5060 and 5061.
    bool localMode() const { return enableLocalAccount || accountId == 0; }

    bool operator==(const EngineConfig &) const = default;
};
