#pragma once

#include <QString>

// The settings store sits below the program's logger, so it reports through
// this hook. The default hook writes with qWarning(); the logger installs its
// own at start-up. Any thread; the hook must be thread-safe.
using SettingsLogHook = void (*)(const QString &message);
void SetSettingsLogHook(SettingsLogHook hook);
void SettingsLog(const QString &message);
