// The test displays themselves: what the other desktop tests rely on.
#include <gtest/gtest.h>

#include <QFileInfo>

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

TEST(DesktopSession, ASecondDisplayWithoutTrayStopsEverythingItStarted)
{
    QString socket;
    {
        XSession::Options bare;
        bare.tray = false;
        XSession other(bare);
        ASSERT_TRUE(other.ok()) << other.error().toStdString();
        EXPECT_NE(other.display(), desktop().display());
        EXPECT_FALSE(other.trayAvailable());
        EXPECT_EQ(other.workArea(), other.screen());
        socket = QStringLiteral("/tmp/.X11-unix/X") + other.display().mid(1);
        EXPECT_TRUE(QFileInfo::exists(socket));
    }
    EXPECT_FALSE(QFileInfo::exists(socket));
}
