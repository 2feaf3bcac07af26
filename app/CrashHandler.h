#pragma once

#include <atomic>

#include <QString>

// The crash filter: handlers for the fatal signals, run on an alternate stack
// on the thread that crashed while the other threads go on. They do only
// async-signal-safe work: write the text report into the local data folder
// (the report's lines, the log file when logging is on, a backtrace and the
// memory map), then start this executable in its helper mode
// (RunCrashHelper), which sends the collector request, asks the questions and
// restarts the program once this process has gone. The process then ends by
// its signal.

// The report's version and file names.
inline constexpr int kCrashVersion[4] = {3, 22, 3, 5};
QString CrashReportFile(const QString &localFolder);  // "crash-dump_3.22.3.5.txt"
QString CrashBlockMarker(const QString &localFolder); // "block_3.22.3.5.dat"

struct CrashSetup
{
    QString localFolder; // with its trailing slash
    QString logFile;
    QString collectorHost; // empty: no collector request
    const bool *enableLog = nullptr;          // read when the crash happens
    const std::atomic<bool> *sipStarted = nullptr;
    qint64 startTime = 0; // seconds since 1970, when the settings load began
};

// Installs the filter for the process (the alternate stack for the calling
// thread). Everything the handler needs is prepared here. Call again to
// change the setup; only the user-interface thread calls it.
void InstallCrashFilter(const CrashSetup &setup);

// The SIP library's state for the report's "State:" line; the engine sets it
// when it starts (a plain function, safe to call in a signal handler).
using SipStateFunction = int (*)();
void SetCrashSipState(SipStateFunction f);

// The restart rule: the engine had started and more than 10 whole seconds
// have passed since start-up (a clock that went back means no restart).
bool CrashShouldRestart(bool sipStarted, qint64 startTime, qint64 now);

// Crashes on purpose (the hidden test switch).
[[noreturn]] void CrashOnPurpose();
