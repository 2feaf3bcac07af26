#pragma once

#include <sys/types.h>

#include <QString>
#include <QStringList>

// How a hidden start went.
struct HiddenProcessResult
{
    bool started = false; // the program was found and started
    pid_t pid = -1;
    bool exited = false;  // it ended within the wait
    int exitStatus = -1;  // waitpid status when it ended
};

// Starts `program` (a path, or a name looked up in PATH) with exactly the
// arguments given, never through a shell: stdin, stdout and stderr on
// /dev/null, every other inherited descriptor closed, default signal handling,
// a process group of its own. Waits up to `timeoutMs` for it to end; a helper
// thread waits on and reaps the child, also after the wait gave up, so no
// zombie is left behind. Blocks the calling thread for the wait only.
HiddenProcessResult StartHiddenProcess(const QString &program, const QStringList &arguments, int timeoutMs);

// Opens a document or URL with the desktop's opener (xdg-open), started the
// same way. Only http, https, mailto, sip and tel URLs and local paths are
// opened; anything else is refused (not started).
HiddenProcessResult OpenWithDesktopOpener(const QString &target, int timeoutMs);

// True for the URL schemes OpenWithDesktopOpener accepts.
bool IsOpenableUrlScheme(const QString &scheme);
