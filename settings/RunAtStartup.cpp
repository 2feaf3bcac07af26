/*
 * Both functions pass the executable path that Load stored in theSettings, so they need a loaded
 * store; a failed change only reaches the log.
 */
#include "RunAtStartup.h"

#include "platform/Autostart.h"
#include "settings/SettingsLog.h"
#include "settings/SettingsStore.h"

void SetRunAtStartup(bool on)
{
    if (!zt::platform::SetAutostartEntry(on, theSettings.exeFile))
        SettingsLog(QStringLiteral("cannot %1 the autostart entry").arg(on ? QStringLiteral("write") : QStringLiteral("remove")));
}

bool RunAtStartupEnabled()
{
    return zt::platform::AutostartEntryStartsProgram(theSettings.exeFile);
}
