#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/FolderTree.h"
#include "support/TestSupport.h"

using namespace zt::test;

namespace {
bool exists(const QString &p)
{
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
    ASSERT_TRUE(QFile::link(tree + QStringLiteral("/nowhere"), tree + QStringLiteral("/dangling")));
    // The folder itself named by a link: the link goes, the target stays.
    const QString linkedTree = home.file(QStringLiteral("linkedTree"));
    ASSERT_TRUE(QFile::link(outsideDir, linkedTree));

    DeleteFolderTree(tree);
    DeleteFolderTree(linkedTree + QLatin1Char('/'));
    EXPECT_FALSE(exists(tree));
    EXPECT_FALSE(exists(linkedTree));
    EXPECT_EQ(readFile(outside), QByteArray("keep me"));
}

TEST(FolderTree, GoesOnPastEntriesItCannotDelete)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root deletes everything";
    TempHome home;
    const QString tree = home.file(QStringLiteral("tree"));
    home.write(QStringLiteral("tree/a.txt"), "a");
    home.write(QStringLiteral("tree/locked/inside.txt"), "i");
    home.write(QStringLiteral("tree/z.txt"), "z");
    ::chmod(QFile::encodeName(tree + QStringLiteral("/locked")).constData(), 0500);
    DeleteFolderTree(tree);
    EXPECT_FALSE(exists(tree + QStringLiteral("/a.txt")));
    EXPECT_FALSE(exists(tree + QStringLiteral("/z.txt")));
    EXPECT_TRUE(exists(tree + QStringLiteral("/locked/inside.txt")));
    ::chmod(QFile::encodeName(tree + QStringLiteral("/locked")).constData(), 0700);
}
