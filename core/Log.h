#pragma once

#include <QString>

// The one logger. Every module writes through LogLine with its own name as the
// sender ("mainDlg", "global", "Hid") and every status already turned into text.
// Levels are the SIP library's: 1 error, 2 warning, 3 info, 4 and up debug.
//
// What happens to a line is up to the installed sink; with none installed a
// line goes nowhere. The engine installs a sink that writes through the SIP
// library's log (and so decides to write our own lines only while the engine
// runs and the library's log level is 3 or more).
//
// Thread safety: LogLine and SetLogSink may be called from any thread. A sink
// must be a plain function that stays valid for the life of the process; it
// runs on the caller's thread and must not call LogLine itself.
using LogSink = void (*)(const QString &sender, int level, const QString &text);

// Installs the sink (nullptr: lines go nowhere); returns the previous one.
LogSink SetLogSink(LogSink sink);

void LogLine(const QString &sender, int level, const QString &text);
