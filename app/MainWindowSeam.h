#pragma once

#include <QString>

class CvelmorixApp;

// The seam to the main window: builds the main window (CmainDlg), hands it the
// instance channel's handlers (copy-data, show, close) and runs its
// post-create step with the start-up command line. False when the window
// cannot be created; the process then ends.
bool CreateMainWindow(CvelmorixApp &app, const QString &commandLine);
