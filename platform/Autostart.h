#pragma once

#include <QString>

// The desktop's autostart entry ($XDG_CONFIG_HOME/autostart/zunta-teb.desktop)
// that starts the program hidden ("/minimized") when the user logs in.
namespace zt::platform {

QString AutostartEntryPath();
// The entry's content for the executable at `exeFile`.
QByteArray AutostartEntry(const QString &exeFile);
// Writes (on) or removes (off) the entry. False on failure.
bool SetAutostartEntry(bool on, const QString &exeFile);
// True when the entry exists and starts the executable at `exeFile`.
bool AutostartEntryStartsProgram(const QString &exeFile);

} // namespace zt::platform
