#include "app/MainWindowSeam.h"

#include "core/Log.h"

bool CreateMainWindow(CvelmorixApp &, const QString &)
{
    // The main window is not part of this build yet.
    LogLine(QStringLiteral("app"), 1, QStringLiteral("no main window in this build"));
    return false;
}
