#pragma once

#include <QString>
#include <QStringList>

// Splitting of command-line text by the Windows rules that stored call-event
// commands are written for: blanks (space, tab) separate arguments, double
// quotes group them and are removed, 2n backslashes before a quote give n
// backslashes and a grouping quote, 2n+1 give n backslashes and a literal quote,
// other backslashes stand as they are.

// The whole command line: the first argument is the program, which ends at the
// next quote when it starts with one (no backslash rules), else at a blank.
QStringList SplitWindowsCommandLine(const QString &line);

// Arguments only (every word by the argument rules), as a started program
// reads the parameters it was given.
QStringList SplitWindowsArguments(const QString &text);
