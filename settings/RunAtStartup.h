#pragma once

// Creates (on) or removes (off) the desktop's autostart entry that starts
// theSettings.exeFile with "/minimized" at log-in. Failures are ignored.
void SetRunAtStartup(bool on);
// True when the autostart entry exists and starts theSettings.exeFile.
bool RunAtStartupEnabled();
