#pragma once

#include <QByteArray>
#include <QString>

// The crash helper: this executable started by the crash filter with
// "--zt-crash-helper" and the crash's facts. It tells the collector, honours
// its "stop", asks the user what the situation calls for, and restarts the
// program once the crashed process has gone.

inline constexpr char kCrashHelperSwitch[] = "--zt-crash-helper";

// argv: program, switch, crashed pid, crash time (seconds since 1970),
// tracking time (%Y%m%d%H%M%S), blocked (0/1), restart (0/1), local folder,
// collector host. Returns the process exit code.
int RunCrashHelper(int argc, char **argv);

// The collector request's body: "name=ZUNTA%20Teb&version=3.22.3.5&video=1".
QByteArray CrashCollectorBody();

enum class CollectorAnswer { Failed, Answered, Stop };
// POSTs the report to http://<host>/crash-report?rev=2; Stop when the status
// is 200 and the answer's first line is exactly "stop". Bounded in time.
CollectorAnswer SendCrashReport(const QString &collectorHost);

// Waits up to timeoutMs for process pid to end; true when it has.
bool WaitProcessGone(qint64 pid, int timeoutMs);
