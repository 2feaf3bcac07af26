/*
 * Starts real child processes and checks what they receive, how long the caller waits for them and
 * what becomes of them afterwards. Where arguments or descriptors matter, the child is a generated
 * shell script that records them in files beside itself, and the test reads those files once the
 * result says the child has exited. The timing tests run sleep with a limit shorter than its
 * duration, then probe the returned process id until the child is gone. The last test puts the
 * same script in the search path as the desktop opener, to see which targets reach it.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>

#include "platform/HiddenProcess.h"
#include "support/TestSupport.h"

using namespace zt::test;

namespace {

// A program that writes its arguments (NUL-separated) and its open descriptors
// to files beside itself.
QString argvScript(const TempHome &home, const QString &name = QStringLiteral("printargs"))
{
    // $$ is the shell's own id, so the listing shows what the script inherited, not what ls
    // opened. The arguments go to a .tmp file that is renamed when complete, so .out never exists
    // half written.
    const QString path = home.write(name,
                                    "#!/bin/sh\n"
                                    "ls /proc/$$/fd > \"$0.fds\"\n"
                                    "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$0.tmp\"\n"
                                    "mv \"$0.tmp\" \"$0.out\"\n");
    // The script is started directly by its path, which needs the execute bit.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Relies on a NUL after every argument, the last one included. That keeps empty arguments: the
// bytes "a", NUL, NUL give the list "a" and "".
QStringList readArgs(const QString &script)
{
    QByteArray bytes = readFile(script + QStringLiteral(".out"));
    QStringList out;
    while (!bytes.isEmpty()) {
        const qsizetype nul = bytes.indexOf('\0');
        out.append(QString::fromUtf8(bytes.left(nul)));
        bytes.remove(0, nul + 1);
    }
    return out;
}

// Signal 0 delivers nothing and only checks that the process exists. Any error other than ESRCH
// counts as still there.
bool reaped(pid_t pid)
{
    // A zombie still takes signals; only a reaped child is gone.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

} // namespace

TEST(HiddenProcess, PassesTheArgumentVectorAsItIs)
{
    TempHome home;
    const QString script = argvScript(home);
    // Each of these would come out changed if a shell or a joined command line lay in between:
    // spaces, quotes, expansions, a leading dash, an empty argument and non-ASCII text.
    const QStringList args{QStringLiteral("a b"), QStringLiteral("\"q\""), QStringLiteral("$HOME;`id`|x"),
                           QStringLiteral("-rf"), QString(), QStringLiteral("ünï")};
    const HiddenProcessResult r = StartHiddenProcess(script, args, 10000);
    ASSERT_TRUE(r.started);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(readArgs(script), args);
}

TEST(HiddenProcess, ClosesInheritedDescriptors)
{
    TempHome home;
    const QString script = argvScript(home);
    // A descriptor without close-on-exec, as a library might leave one.
    const int fd = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    // A duplicate made by dup2 never has close-on-exec set, and the fixed number gives the test a
    // known entry to look for in the child's listing.
    ASSERT_EQ(::dup2(fd, 77), 77);
    const HiddenProcessResult r = StartHiddenProcess(script, {}, 10000);
    ::close(77);
    ::close(fd);
    ASSERT_TRUE(r.exited);
    // Split into whole lines, so that 77 is compared as a complete number and not as part of a
    // longer one.
    const QList<QByteArray> fds = readFile(script + QStringLiteral(".fds")).split('\n');
    EXPECT_TRUE(fds.contains("0") && fds.contains("1") && fds.contains("2"));
    EXPECT_FALSE(fds.contains("77")) << readFile(script + QStringLiteral(".fds")).toStdString();
}

TEST(HiddenProcess, WaitEndsAtTheLimitAndTheChildIsReapedLater)
{
    QElapsedTimer clock;
    clock.start();
    const HiddenProcessResult r = StartHiddenProcess(QStringLiteral("sleep"), {QStringLiteral("2")}, 200);
    const qint64 waited = clock.elapsed();
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.exited);
    // The lower bound leaves some slack under the 200 ms limit. The upper one stays below the 2
    // seconds of sleep, so passing it shows that the wait did not last until the child ended.
    EXPECT_GE(waited, 150);
    EXPECT_LT(waited, 1500);
    // Nobody waits for it any more, yet it leaves no zombie behind.
    EXPECT_TRUE(waitFor([&] { return reaped(r.pid); }, 5000));
}

TEST(HiddenProcess, ALongCommandBlocksOnlyForTheLimit)
{
    QElapsedTimer clock;
    clock.start();
    const HiddenProcessResult r = StartHiddenProcess(QStringLiteral("sleep"), {QStringLiteral("30")}, 300);
    EXPECT_LT(clock.elapsed(), 2000);
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.exited);
    // Reaching the limit ends only the wait: the child is still running here and has to be killed
    // below.
    EXPECT_FALSE(reaped(r.pid));
    // Its own process group, so ending it by id ends nothing else.
    EXPECT_EQ(::getpgid(r.pid), r.pid);
    ::kill(r.pid, SIGKILL);
    EXPECT_TRUE(waitFor([&] { return reaped(r.pid); }, 5000));
}

TEST(HiddenProcess, AMissingProgramIsNotStarted)
{
    TempHome home;
    QElapsedTimer clock;
    clock.start();
    // An absent path, a bare name to be searched for in PATH and an empty name must each be
    // reported as not started. With limits of 10 seconds, the time check shows that failure is
    // reported without waiting them out.
    EXPECT_FALSE(StartHiddenProcess(home.file(QStringLiteral("no-such-program")), {}, 10000).started);
    EXPECT_FALSE(StartHiddenProcess(QStringLiteral("zt-no-such-program-in-path"), {}, 10000).started);
    EXPECT_FALSE(StartHiddenProcess(QString(), {}, 10000).started);
    EXPECT_LT(clock.elapsed(), 2000);
}

TEST(HiddenProcess, OpensDocumentsAndAllowedUrlsWithTheDesktopOpener)
{
    TempHome home;
    // The desktop opener of this test records what it was asked to open.
    const QString opener = argvScript(home, QStringLiteral("bin/xdg-open"));
    // The script's directory goes in front, so its xdg-open is found before an installed one. The
    // old entries stay because the script itself needs ls and mv.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(home.file(QStringLiteral("bin"))) + ':' + path);

    struct Case
    {
        const char *target;
        bool opened;
    } const cases[] = {
        {"https://example.invalid/crm?n=100", true},
        {"http://example.invalid/", true},
        {"mailto:someone@example.invalid", true},
        {"sip:100@example.invalid", true},
        {"tel:+4930123", true},
        {"/tmp/some document.pdf", true},
        {"file:///tmp/x.txt", true},
        {"ftp://example.invalid/", false},
        {"javascript:alert(1)", false},
        {"--help", false},
        {"", false},
    };
    for (const auto &c : cases) {
        // Without this, a case could pass on the arguments recorded by the one before it.
        QFile::remove(opener + QStringLiteral(".out"));
        const QString target = QString::fromUtf8(c.target);
        const HiddenProcessResult r = OpenWithDesktopOpener(target, 10000);
        EXPECT_EQ(r.started, c.opened) << c.target;
        if (c.opened) {
            EXPECT_TRUE(r.exited) << c.target;
            EXPECT_EQ(readArgs(opener), QStringList{target}) << c.target;
        }
    }
    qputenv("PATH", path);
}
