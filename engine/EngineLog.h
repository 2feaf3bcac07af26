#pragma once

#include <QByteArray>
#include <QString>

#include <pjsua-lib/pjsua.h>

// The engine's side of the one logger: our own modules' lines go into the SIP
// library's log (its file), and the library's console output goes nowhere, so
// nothing of the SIP traffic reaches standard output.

// Fills the library's logging configuration. With logging on the library
// writes everything to logFile (lines end in CR LF); the file is created
// readable by its owner only before the library opens it. With logging off
// the library formats nothing. logFileUtf8 must outlive pjsua_init.
void FillLoggingConfig(pjsua_logging_config &log, bool enableLog, const QString &logFile,
                       QByteArray &logFileUtf8);

// Installs the logger's sink while the engine runs (our lines are written only
// while the engine runs and the library's log level is 3 or more), and
// removes it again.
void InstallEngineLogSink();
void RemoveEngineLogSink();

// Creates the file readable and writable by its owner only, or narrows the
// rights of an existing one. True when the file exists afterwards.
bool CreatePrivateFile(const QString &path);
