#pragma once

#include "settings/LockedString.h"
#include "settings/SipAccount.h"

#include <functional>

#include <QSet>
#include <QString>
#include <QStringList>

#include <QtGlobal>

class IniFile;

// The program's persistent configuration: every value of the ini section
// "Settings" as a field named like its key, the active account and the local
// account, and the program's paths. One global instance, theSettings.
//
// Threads: Load, Save and every change run on the user-interface thread.
// Library callback threads read the fields too: string fields are
// LockedString (each read and write copies under a lock, see LockedString.h),
// so a reader sees the old or the new text, never a half-written one; ints and
// flags are single words. The path fields are fixed by Load before any other
// thread starts and never change afterwards.
//
// The ini file has one in-memory copy (ini()); Save, WriteAccount,
// EraseAccountSection and the rest change that copy and then write the file
// once, whole.
class SettingsStore final
{
public:
    static constexpr const char16_t *kProductName = u"ZUNTA Teb";
    static constexpr const char16_t *kVersion = u"3.22.3";

    SettingsStore();
    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    // Fixes the paths, prepares the ini file, reads section Settings, the
    // active account and the local account. Never fails: missing or unreadable
    // files leave the defaults. The first form takes the running executable
    // and the process command line (the arguments after the program name,
    // joined by blanks).
    void Load();
    void Load(const QString &exePath, const QString &commandLine);
    // Writes accountId and every key of section Settings, then the file once.
    void Save();

    // Fills `account` from section "Account<number>" (-2: the keys older
    // versions kept in Settings, migrated to account 1). True when valid.
    bool ReadAccount(int number, SipAccount &account);
    void WriteAccount(int number, const SipAccount &account);
    void EraseAccountSection(int number);

    // How the user is told what the store could not do (an ini file that
    // exists but cannot be read, a failed save): each cause once per process.
    // Set by the main window (user-interface thread); what happened before it
    // was set is handed to it at once. An empty reporter keeps them waiting.
    using ProblemReporter = std::function<void(const QString &text)>;
    void SetProblemReporter(ProblemReporter reporter);

    // The in-memory copy of iniFile (user-interface thread only). Parts that
    // keep their own sections (call log, dialled numbers, contacts) read and
    // write through it and call flush() after each change.
    IniFile &ini() const;

    int accountId = 0;
    SipAccount account;
    SipAccount localAccount;

    bool singleMode = false;
    LockedString ringingSound;
    LockedString audioRingDevice;
    LockedString audioOutputDevice;
    LockedString audioInputDevice;
    bool micAmplification = false;
    bool swLevelAdjustment = false;
    LockedString audioCodecs;
    bool VAD = false;
    bool EC = false;
    bool forceCodec = false;
    bool opusStereo = false;
    LockedString recordingPath;
    LockedString recordingFormat;
    bool autoRecording = false;
    bool recordingButton = false;
    bool buttonAC = false;
    bool buttonCONF = false;
    bool disableMessaging = false;
    bool disableVideo = false;
    LockedString videoCaptureDevice;
    LockedString videoCodec;
    bool videoH264 = false;
    bool videoH263 = false;
    bool videoVP8 = false;
    bool videoVP9 = false;
    int videoBitrate = 0;
    bool rport = false;
    int sourcePort = 0;
    int rtpPortMin = 0;
    int rtpPortMax = 0;
    bool dnsSrv = false;
    LockedString dnsSrvNs;
    LockedString STUN;
    bool enableSTUN = false;
    int DTMFMethod = 0;
    bool AA = false;
    bool AC = false;
    bool DND = false;
    LockedString autoAnswer;
    int autoAnswerDelay = 0;
    LockedString autoAnswerNumber;
    LockedString autoAnswerCalls;
    LockedString forwarding;
    LockedString forwardingNumber;
    int forwardingDelay = 0;
    bool FWD = false;
    LockedString featureCodeCP;
    LockedString featureCodeBT;
    LockedString featureCodeAT;
    bool enableFeatureCodeCP = false;
    bool enableFeatureCodeBT = false;
    bool enableFeatureCodeAT = false;
    LockedString denyIncoming;
    LockedString usersDirectory;
    LockedString defaultAction;
    bool enableMediaButtons = false;
    bool headsetSupport = false;
    bool localDTMF = false;
    bool enableLocalAccount = false;
    bool enableLog = false;
    bool bringToFrontOnIncoming = false;
    bool randomAnswerBox = false;
    bool disableNameLookup = false;
    LockedString userAgent;
    LockedString portKnockerHost;
    LockedString portKnockerPorts;
    LockedString lastCallNumber;
    bool lastCallHasVideo = false;
    LockedString updatesInterval;
    int activeTab = 0;
    bool alwaysOnTop = false;
    bool multiMonitor = false;
    bool networkChanges = false;
    int mainX = 0;
    int mainY = 0;
    int mainW = 0;
    int mainH = 0;
    bool noResize = false;
    int messagesX = 0;
    int messagesY = 0;
    int messagesW = 0;
    int messagesH = 0;
    int ringinX = 0;
    int ringinY = 0;
    int callsWidth0 = 0;
    int callsWidth1 = 0;
    int callsWidth2 = 0;
    int callsWidth3 = 0;
    int callsWidth4 = 0;
    int callsWidth5 = 0;
    int contactsWidth0 = 0;
    int contactsWidth1 = 0;
    int contactsWidth2 = 0;
    int volumeRing = 0;
    int volumeOutput = 0;
    int volumeInput = 0;

    // Paths, fixed by Load. Folders named "...Folder" end with "/" except
    // exeFolder.
    QString iniFile;        // full path of the ini file
    QString logFile;        // full path of the log file
    QString exeFile;        // full path of the running executable
    QString dataFolder;     // ini file and Contacts.xml
    QString localFolder;    // log file and crash reports
    QString exeFolder;      // folder of the executable, no trailing "/"
    QString roamingFolder;  // $XDG_CONFIG_HOME/ZUNTA Teb/ (always computed)
    QString localAppFolder; // $XDG_STATE_HOME/ZUNTA Teb/ (always computed)

    int checkUpdatesTime = 0;
    bool minimized = false;
    int autoHangUpTime = 0;
    int maxConcurrentCalls = 0;
    bool callWaiting = false;
    bool noIgnoreCall = false;
    LockedString cmdOutgoingCall;
    LockedString cmdIncomingCall;
    LockedString cmdCallRing;
    LockedString cmdCallAnswer;
    LockedString cmdCallAnswerVideo;
    LockedString cmdCallBusy;
    LockedString cmdCallStart;
    LockedString cmdCallEnd;
    bool enableShortcuts = false;
    bool shortcutsBottom = false;

private:
    void ReadSettingsKeys();
    void WriteSettingsKeys();
    void PrepareIniFile();
    void ChooseActiveAccount();
    // Flushes the ini file and reports a failure once per cause; what names
    // what was being saved.
    void FlushAndReport(const QString &what);
    void ReportProblem(const QString &cause, const QString &text);

    ProblemReporter m_reporter;
    QStringList m_waitingProblems;
    QSet<QString> m_toldCauses;

    // Installed copy (data in the user's folders) or portable (beside the
    // executable); decided by Load.
    bool m_installed = false;
};

// The one settings object of the process.
extern SettingsStore theSettings;
// Seconds since 1970 when the settings load began.
extern qint64 startTime;
// Set when this start created the ini file.
extern bool firstRun;
