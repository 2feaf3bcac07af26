/*
 * Checks the recursive removal of a folder: whole trees go, symbolic links go without their
 * targets, and an entry that cannot be deleted does not stop the rest. The trees are built in a
 * temporary home and inspected after the call. The last case depends on file permissions, which do
 * not bind root, so under root it runs in a forked child that gives up its rights and reports back
 * through a pipe.
 */
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include "platform/FolderTree.h"
#include "support/TestSupport.h"

using namespace zt::test;

namespace {
bool exists(const QString &p)
{
    // QFileInfo::exists() follows links and is false for a dangling one, so the link itself is
    // asked for as well.
    return QFileInfo(p).exists() || QFileInfo(p).isSymLink();
}
} // namespace

TEST(FolderTree, DeletesTheWholeTreeWithATrailingSlash)
{
    TempHome home;
    home.write(QStringLiteral("data/ZUNTA Teb/a.ini"), "x");
    home.write(QStringLiteral("data/ZUNTA Teb/sub/deeper/b.txt"), "y");
    home.write(QStringLiteral("data/ZUNTA Teb/.hidden"), "z");
    QDir().mkpath(home.file(QStringLiteral("data/ZUNTA Teb/empty")));
    home.write(QStringLiteral("data/keep.txt"), "k");

    DeleteFolderTree(home.file(QStringLiteral("data/ZUNTA Teb/")));
    EXPECT_FALSE(exists(home.file(QStringLiteral("data/ZUNTA Teb"))));
    EXPECT_TRUE(exists(home.file(QStringLiteral("data/keep.txt"))));

    // A single file, a missing path and an empty path.
    DeleteFolderTree(home.file(QStringLiteral("data/keep.txt")));
    EXPECT_FALSE(exists(home.file(QStringLiteral("data/keep.txt"))));
    DeleteFolderTree(home.file(QStringLiteral("data/missing")));
    // An empty path must do nothing, rather than being taken for the current folder.
    DeleteFolderTree(QString());
    EXPECT_TRUE(exists(home.file(QStringLiteral("data"))));
}

TEST(FolderTree, SymbolicLinksAreRemovedButTheirTargetsKept)
{
    TempHome home;
    const QString outside = home.write(QStringLiteral("outside/precious/file.txt"), "keep me");
    const QString outsideDir = home.file(QStringLiteral("outside/precious"));
    const QString tree = home.file(QStringLiteral("tree"));
    home.write(QStringLiteral("tree/own.txt"), "x");
    QDir().mkpath(tree + QStringLiteral("/sub"));
    ASSERT_TRUE(QFile::link(outsideDir, tree + QStringLiteral("/linkToDir")));
    ASSERT_TRUE(QFile::link(outside, tree + QStringLiteral("/sub/linkToFile")));
    // The target never exists, so a check that follows links would overlook this entry and the
    // folder could not be removed.
    ASSERT_TRUE(QFile::link(tree + QStringLiteral("/nowhere"), tree + QStringLiteral("/dangling")));
    // The folder itself named by a link: the link goes, the target stays.
    const QString linkedTree = home.file(QStringLiteral("linkedTree"));
    ASSERT_TRUE(QFile::link(outsideDir, linkedTree));

    DeleteFolderTree(tree);
    // With a trailing slash the system resolves the link to its target, so the slash has to be
    // dropped for the link itself to be removed.
    DeleteFolderTree(linkedTree + QLatin1Char('/'));
    EXPECT_FALSE(exists(tree));
    EXPECT_FALSE(exists(linkedTree));
    EXPECT_EQ(readFile(outside), QByteArray("keep me"));
}

namespace {
// Builds a tree with one folder its owner may not write into, deletes it, and
// says what went wrong (empty: all as expected). Runs as a normal user only:
// root's permission checks let it delete everything.
QString deleteTreeWithALockedFolder(const QString &tree)
{
    QDir().mkpath(tree + QStringLiteral("/locked"));
    // One file lies in the locked folder and two beside it, so whichever is visited first, the
    // others show whether the walk went on.
    for (const char *name : {"/a.txt", "/locked/inside.txt", "/z.txt"}) {
        QFile f(tree + QLatin1String(name));
        if (!f.open(QIODevice::WriteOnly) || f.write("x") != 1)
            return QStringLiteral("cannot write ") + f.fileName();
    }
    // Mode 0500 lets the owner list and enter the folder but not remove entries from it, so
    // inside.txt must survive. The mode is set back to 0700 at the end so that the caller can
    // clean up.
    const QByteArray locked = QFile::encodeName(tree + QStringLiteral("/locked"));
    ::chmod(locked.constData(), 0500);
    DeleteFolderTree(tree);
    QString problems;
    if (exists(tree + QStringLiteral("/a.txt")))
        problems += QStringLiteral("a.txt left; ");
    if (exists(tree + QStringLiteral("/z.txt")))
        problems += QStringLiteral("z.txt left after the locked folder; ");
    if (!exists(tree + QStringLiteral("/locked/inside.txt")))
        problems += QStringLiteral("the locked folder was emptied; ");
    ::chmod(locked.constData(), 0700);
    return problems;
}
} // namespace

TEST(FolderTree, GoesOnPastEntriesItCannotDelete)
{
    if (::geteuid() != 0) {
        TempHome home;
        EXPECT_EQ(deleteTreeWithALockedFolder(home.file(QStringLiteral("tree"))), QString());
        return;
    }
    // As root (CI), run the case as the unprivileged user "nobody" in a child
    // process, in a folder of its own below /tmp (a test's home is root's only).
    const uid_t nobody = 65534;
    // mkdtemp() replaces the X's in this buffer, so the folder's real name is read from it
    // afterwards.
    QByteArray pattern = "/tmp/zt-nobody-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const QString base = QFile::decodeName(pattern);
    // Runs in the parent on every return from here on, including one from a failed assertion.
    const auto removeBase = qScopeGuard([&] { QDir(base).removeRecursively(); });
    // mkdtemp() makes the folder accessible to its owner alone, so without the new owner the child
    // could not build its tree there.
    ASSERT_EQ(::chown(pattern.constData(), nobody, nobody), 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        ::close(pipeFds[0]);
        QString problems;
        // The order matters: after setuid() the process would no longer have the right to change
        // its groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            problems = QStringLiteral("cannot become nobody");
        else
            problems = deleteTreeWithALockedFolder(base + QStringLiteral("/tree"));
        // An assertion failing in the child would not reach the parent's test result, so the
        // findings travel as text. The child leaves by _exit() so that it runs neither the
        // folder's cleanup nor the rest of the tests.
        const QByteArray out = problems.toUtf8();
        (void)!::write(pipeFds[1], out.constData(), size_t(out.size()));
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    QByteArray out;
    char buffer[256];
    // read() returns 0 once all write ends are closed, which is why the parent closes its own
    // first. Reading before waitpid() also keeps the child from blocking on a full pipe.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Empty text means no problem was found; the exit status above tells that apart from a child
    // that died before writing.
    EXPECT_EQ(QString::fromUtf8(out), QString());
}
