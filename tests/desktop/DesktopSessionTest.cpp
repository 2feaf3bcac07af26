// The test displays themselves: what the other desktop tests rely on.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>

#include "DesktopSupport.h"

using namespace zt::test;

TEST(DesktopSession, HasWindowManagerTrayAndPanelStrip)
{
    XSession &x = desktop();
    EXPECT_TRUE(x.trayAvailable());
    const QRect area = x.workArea();
    EXPECT_EQ(area.top(), 0);
    EXPECT_LT(area.height(), x.screen().height()) << "the panel reserves its strip";
}

namespace {

// Which file stands at the path: inode and change time (a file system may
// give a new file the inode of one just removed); empty when there is none.
QString fileIdentity(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QStringLiteral("%1 %2.%3").arg(st.st_ino).arg(st.st_ctim.tv_sec).arg(st.st_ctim.tv_nsec);
}

} // namespace

TEST(DesktopSession, ASecondDisplayWithoutTrayStopsEverythingItStarted)
{
    QString socket;
    QString identity;
    {
        XSession::Options bare;
        bare.tray = false;
        XSession other(bare);
        ASSERT_TRUE(other.ok()) << other.error().toStdString();
        EXPECT_NE(other.display(), desktop().display());
        EXPECT_FALSE(other.trayAvailable());
        EXPECT_EQ(other.workArea(), other.screen());
        socket = QStringLiteral("/tmp/.X11-unix/X") + other.display().mid(1);
        identity = fileIdentity(socket);
        EXPECT_FALSE(identity.isEmpty());
    }
    // Its server removed its socket; another test's server may have taken
    // the free display number since, with a socket of its own.
    EXPECT_NE(fileIdentity(socket), identity);
}
