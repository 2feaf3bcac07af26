#pragma once

#include <QByteArray>
#include <QString>

#include <pjsua-lib/pjsua.h>

// The engine's side of the one logger: our own modules' lines go into the SIP
// library's log (its file), and the library's console output goes nowhere, so
// nothing of the SIP traffic reaches standard output.

// Fills the library's logging configuration. With logging on, logFile is
// opened (emptied, readable by its owner only, a link in its place not
// followed) and every line the library formats is written to it at once,
// ending in CR LF. With logging off the library formats nothing.
void FillLoggingConfig(pjsua_logging_config &log, bool enableLog, const QString &logFile);

// Opens the log file as above, closing one still open; false when it cannot
// be opened. CloseLogFile closes it (after the library is destroyed); lines
// logged afterwards go nowhere. Thread-safe.
bool OpenLogFile(const QString &path);
void CloseLogFile();

// Installs the logger's sink while the engine runs (our lines are written only
// while the engine runs and the library's log level is 3 or more), and
// removes it again.
void InstallEngineLogSink();
void RemoveEngineLogSink();

