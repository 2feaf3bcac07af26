/*
 * Runs as a fresh process after a crash: it takes the facts from argv, posts a short request to
 * the collector, then offers an update, restarts the program or only shows a message. A Stop from
 * SendCrashReport leaves a marker file, which the crash filter passes on as the blocked flag at
 * the next crash, so the collector is not asked again. Each restart first goes through
 * WaitProcessGone.
 */
#include "app/CrashHelper.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include "app/AskUser.h"
#include "app/CrashHandler.h"
#include "core/Browser.h"
#include "core/CallEventCommand.h"
#include "core/HttpRequest.h"
#include "core/LangPack.h"

extern char **environ;

#ifndef ZT_DOWNLOAD_PAGE
#define ZT_DOWNLOAD_PAGE ""
#endif

namespace {

constexpr int kReplyEvent = QEvent::User + 0x7A0;
// How long the crashed process may take to end before a restart is given up.
constexpr int kGoneWaitMs = 30000;
const QString kTitle = QStringLiteral("ZUNTA Teb");

// Takes the request out of the event and owns it from then on, so it outlives the event.
// SendCrashReport polls reply to see whether the answer has come.
class ReplyCatcher final : public QObject
{
public:
    std::unique_ptr<HttpRequest> reply;
    bool event(QEvent *e) override
    {
        if (e->type() == kReplyEvent) {
            reply = static_cast<HttpReplyEvent *>(e)->take();
            return true;
        }
        return QObject::event(e);
    }
};

QString tr(const QString &text)
{
    return LookupTranslation(text);
}

// The program's path as the crashed process knew it (the helper's own argv[0]),
// which still names the program when its file was replaced meanwhile.
void restartProgram(const char *program)
{
    QByteArray exe(program);
    char *argv[] = {exe.data(), nullptr};
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The program gets a session of its own, as the helper exits without waiting for it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    posix_spawn(&pid, exe.constData(), nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
}

} // namespace

QByteArray CrashCollectorBody()
{
    return "name=" + PercentEncode(QByteArrayLiteral("ZUNTA Teb")).toLatin1() + "&version="
           + QByteArray::number(kCrashVersion[0]) + '.' + QByteArray::number(kCrashVersion[1]) + '.'
           + QByteArray::number(kCrashVersion[2]) + '.' + QByteArray::number(kCrashVersion[3]) + "&video=1";
}

// Failed covers an empty host, no reply in time and status 0. A status other than 200 counts as
// Answered without a look at the body.
CollectorAnswer SendCrashReport(const QString &collectorHost)
{
    if (collectorHost.isEmpty())
        return CollectorAnswer::Failed;
    // A collector that never answers must not keep the helper for long.
    const HttpLimits saved = httpLimits();
    SetHttpLimits({10000, 64 * 1024});
    ReplyCatcher catcher;
    StartHttpRequest(&catcher, kReplyEvent, QStringLiteral("http://") + collectorHost + QStringLiteral("/crash-report?rev=2"),
                     true, QString::fromLatin1(CrashCollectorBody()),
                     QStringLiteral("Content-Type: application/x-www-form-urlencoded"));
    // The reply arrives as an event for catcher, so this thread must process events while it
    // waits; after 30 seconds it gives up.
    QDeadlineTimer deadline(30000);
    while (!catcher.reply && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    SetHttpLimits(saved);
    if (!catcher.reply || catcher.reply->statusCode == 0)
        return CollectorAnswer::Failed;
    if (catcher.reply->statusCode != 200)
        return CollectorAnswer::Answered;
    QByteArray first = catcher.reply->response;
    // Reduces the body to its first line without the line end: "stop\r\nmore" matches, "stop now"
    // does not.
    const qsizetype nl = first.indexOf('\n');
    if (nl >= 0)
        first.truncate(nl);
    if (first.endsWith('\r'))
        first.chop(1);
    return first == "stop" ? CollectorAnswer::Stop : CollectorAnswer::Answered;
}

bool WaitProcessGone(qint64 pid, int timeoutMs)
{
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        // A process descriptor becomes readable when its process ends. 0 means the time ran out
        // and -1 an error, and both count as not gone.
        const int r = ::poll(&p, 1, timeoutMs);
        ::close(fd);
        return r > 0;
    }
    // The process had already ended before it could be opened.
    if (errno == ESRCH)
        return true;
    // No process descriptors: look now and then.
    QDeadlineTimer deadline(timeoutMs);
    // Signal 0 delivers nothing and only tests whether the process can be signalled.
    while (::kill(pid_t(pid), 0) == 0) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

int RunCrashHelper(int argc, char **argv)
{
    // Nothing of the crashed process's descriptors is ours to keep.
    ::syscall(SYS_close_range, 3u, ~0u, 0u);
    ::signal(SIGPIPE, SIG_IGN);
    // Index 8 is the last argument read below, so nine are needed.
    if (argc < 9)
        return 2;
    const qint64 pid = QByteArray(argv[2]).toLongLong();
    const QString tracking = QString::fromLatin1(argv[4]);
    bool blocked = QByteArray(argv[5]) == "1";
    const bool restart = QByteArray(argv[6]) == "1";
    const QString localFolder = QFile::decodeName(argv[7]);
    const QString collector = QString::fromUtf8(argv[8]);

    // Without a display, QApplication would abort the helper. The variable must be set before app
    // is built; the questions then go to standard error, which close_range above left open by
    // starting at 3.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt is shown the program name only, so it does not parse the crash arguments as its own
    // options.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    FindLanguagePack();

    if (!blocked && SendCrashReport(collector) == CollectorAnswer::Stop) {
        // An empty file is enough. If it cannot be created, this run still goes on as blocked, but
        // the next crash asks the collector again.
        QFile marker(CrashBlockMarker(localFolder));
        if (marker.open(QIODevice::WriteOnly))
            marker.close();
        blocked = true;
    }

    // A program started too early could find the crashed process still holding the place of the
    // running instance, so no restart happens if it outlasts the wait.
    auto restartWhenGone = [&] {
        if (WaitProcessGone(pid, kGoneWaitMs))
            restartProgram(argv[0]);
    };
    if (blocked) {
        const QString text = QStringLiteral("%1 %2").arg(
            tr(QStringLiteral("A crash happened. It is strongly recommended that you update your version to continue "
                              "using the software safely.")),
            tr(QStringLiteral("Would you like to update it now?")));
        const auto answer = AskUser(kTitle, text, QMessageBox::Critical, QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::Yes);
        // Yes ends the helper without a restart, whatever the restart flag says; any other answer
        // leaves it to that flag.
        if (answer == QMessageBox::Yes) {
            const QString page = QStringLiteral(ZT_DOWNLOAD_PAGE);
            if (!page.isEmpty())
                OpenInBrowser(page);
        } else if (restart) {
            restartWhenGone();
        }
    } else if (restart) {
        restartWhenGone();
    } else {
        // Reached when CrashShouldRestart said no, for example when the engine had not started;
        // the answer is ignored, as there is only one button.
        AskUser(kTitle,
                QStringLiteral("A crash happened. Check your video card driver or try to install the ZEFA version "
                               "(without video). Tracking info: %1%2")
                    .arg(tracking, QStringLiteral("N")),
                QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok);
    }
    return 0;
}
