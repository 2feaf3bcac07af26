/*
 * Starts programs detached from our descriptors and signal settings, and waits a limited time for
 * them to end. StartHiddenProcess() builds the argument array, spawns with the settings from
 * SpawnSetup, then hands the child to a detached thread that reaps it. Caller and thread meet only
 * in a shared ChildWait. OpenWithDesktopOpener() checks its target first and then takes the same
 * route.
 */
#include "platform/HiddenProcess.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QUrl>

extern char **environ;

namespace {

// Shared between the caller, who may stop waiting, and the reaper thread,
// which always waits to the end.
struct ChildWait
{
    std::mutex lock;
    std::condition_variable ended;
    // Guarded by lock, like status. Set once, after the child has been waited for.
    bool done = false;
    int status = -1;
};

// Holds the spawn settings for one start. Copying is disabled because the two POSIX objects must
// be destroyed exactly once.
class SpawnSetup final
{
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
        // File actions run in the order added: 0, 1 and 2 are pointed at /dev/null, then
        // everything from 3 up is closed.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // Sockets, the log file and pipes of ours are none of the child's business.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);

        sigset_t mask;
        sigemptyset(&mask);
        // A started program inherits blocked and ignored signals, so the mask is emptied and
        // handling is reset. SIGKILL and SIGSTOP are left out below because their handling cannot
        // be changed.
        posix_spawnattr_setsigmask(&attr, &mask);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int sig = 1; sig < NSIG; ++sig)
            if (sig != SIGKILL && sig != SIGSTOP)
                sigaddset(&defaults, sig);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        // Group 0 means a new group numbered like the child's pid, so signals sent to our group do
        // not reach it.
        posix_spawnattr_setpgroup(&attr, 0);
        // Without these flags the mask, defaults and group set above would be ignored.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    }
    ~SpawnSetup()
    {
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup &) = delete;
    SpawnSetup &operator=(const SpawnSetup &) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
};

} // namespace

HiddenProcessResult StartHiddenProcess(const QString &program, const QStringList &arguments, int timeoutMs)
{
    HiddenProcessResult result;
    if (program.isEmpty())
        return result;

    // Owns the bytes that argv points into, so it must stay unchanged until the spawn is done. One
    // argument gives three argv entries: program, argument and the closing null.
    std::vector<QByteArray> strings;
    strings.reserve(arguments.size() + 1);
    strings.push_back(QFile::encodeName(program));
    for (const QString &arg : arguments)
        strings.push_back(QFile::encodeName(arg));
    std::vector<char *> argv;
    argv.reserve(strings.size() + 1);
    for (QByteArray &s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    SpawnSetup setup;
    pid_t pid = -1;
    // The error comes back as the return value, not in errno.
    const int rc = posix_spawnp(&pid, argv[0], &setup.actions, &setup.attr, argv.data(), environ);
    if (rc != 0)
        return result;
    result.started = true;
    // Once the child has been reaped, the system may give this number to another process.
    result.pid = pid;

    // Shared ownership keeps the state alive for the thread when the caller returns on timeout.
    auto wait = std::make_shared<ChildWait>();
    std::thread([wait, pid] {
        int status = 0;
        pid_t r;
        do {
            r = waitpid(pid, &status, 0);
        } while (r < 0 && errno == EINTR);
        std::lock_guard guard(wait->lock);
        wait->done = true;
        // A failed wait still counts as done, with status -1, so the caller is not held until the
        // timeout.
        wait->status = r == pid ? status : -1;
        wait->ended.notify_all();
    }).detach();

    std::unique_lock guard(wait->lock);
    // The predicate catches a child that ended before this wait began, and spurious wake-ups. A
    // negative timeout counts as 0 and just checks once.
    if (wait->ended.wait_for(guard, std::chrono::milliseconds(qMax(0, timeoutMs)), [&] { return wait->done; })) {
        result.exited = true;
        // This is the raw wait status: exit code 3 arrives as 768 and needs WIFEXITED and
        // WEXITSTATUS to read.
        result.exitStatus = wait->status;
    }
    return result;
}

bool IsOpenableUrlScheme(const QString &scheme)
{
    static const QStringList schemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto"),
                                     QStringLiteral("sip"), QStringLiteral("tel")};
    return schemes.contains(scheme.toLower());
}

HiddenProcessResult OpenWithDesktopOpener(const QString &target, int timeoutMs)
{
    if (target.isEmpty())
        return {};
    // A leading "-" would be read by the opener as an option.
    if (target.startsWith(u'-'))
        return {};
    const QUrl url(target, QUrl::StrictMode);
    const QString scheme = url.isValid() ? url.scheme() : QString();
    if (scheme.size() > 1 && !IsOpenableUrlScheme(scheme) && scheme.compare(u"file", Qt::CaseInsensitive) != 0)
        return {};
    return StartHiddenProcess(QStringLiteral("xdg-open"), {target}, timeoutMs);
}
