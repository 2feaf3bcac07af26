#pragma once

#include <QString>

#include "lists/UsersDirectory.h"

class CmainDlg;

// The users directory's state, one per process; it lives from one first
// request to the next. User-interface thread only.
struct UsersDirectoryState
{
    int sequence = 0;      // requests sent since the first one; the number sent is the count before
    int refreshSecs = -1;  // -1 none given yet; 0 or less: no refresh
    int silent = 0;        // not 0: no balloon
    int failures = 0;      // answers in a row without a connection
    qint64 nextRequestMs = 0; // the wait last set on IDT_DIRECTORY_REFRESH (0: none)
    int answersHandled = 0;   // answers taken to their end, for those who wait on one
};
UsersDirectoryState &usersDirectoryState();

// Whether the next update answer comes from the menu's manual check.
bool &manualUpdateCheck();

// The main window's users-directory and update-check hooks and the handlers
// of their HTTP answers. Called once while the window initialises.
void InstallUsersDirectoryAndUpdates(CmainDlg &window);

// The user-interface thread's share of an answer of status 200, once parsed:
// the merge, the presence, the sort, the next request and the balloon.
void ApplyUsersDirectoryAnswer(CmainDlg &window, DirectoryAnswer answer, const QString &headers, bool first);
