#include "settings/IniFile.h"
#include "settings/SettingsStore.h"

#include "SettingsTestUtil.h"
#include "support/TestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace zt::test;

namespace {
// A portable copy: the executable in <home>/app/zunta-teb, data beside it.
struct PortableCopy
{
    TempHome home;
    QString exe = home.write(QStringLiteral("app/zunta-teb"), "#!");
    QString ini = home.file(QStringLiteral("app/zunta-teb.ini"));

    void load(SettingsStore &s, const QString &commandLine = {}) const { s.Load(exe, commandLine); }
};
} // namespace

TEST(SettingsStoreTest, FirstStartCreatesFileAndFirstSaveFillsIt)
{
    PortableCopy copy;
    SettingsStore s;
    copy.load(s);
    EXPECT_TRUE(firstRun);
    EXPECT_EQ(s.iniFile, copy.ini);
    EXPECT_EQ(s.dataFolder, copy.home.file(QStringLiteral("app/")));
    EXPECT_EQ(s.localFolder, s.dataFolder);
    EXPECT_EQ(s.logFile, copy.home.file(QStringLiteral("app/zunta-teb_log.txt")));
    EXPECT_EQ(s.exeFolder, copy.home.file(QStringLiteral("app")));
    const QByteArray created = readFile(copy.ini);
    EXPECT_TRUE(created.startsWith(QByteArray("\xFF\xFE[\0S\0e\0t\0t\0i\0n\0g\0s\0]\0", 22)));
    EXPECT_EQ(utf16Text(created), QStringLiteral("[Settings]\r\nversion=3.22.3\r\n"));
    EXPECT_EQ(fileMode(copy.ini), 0600);

    EXPECT_TRUE(s.singleMode);
    EXPECT_EQ(s.audioCodecs.value(), QStringLiteral("PCMA/8000/1 PCMU/8000/1 G729/8000/1 opus/48000/2"));
    EXPECT_EQ(s.volumeRing, 100);
    EXPECT_EQ(s.recordingPath.value(), QStringLiteral("Recordings"));
    s.Save();
    const QString saved = utf16Text(readFile(copy.ini));
    EXPECT_TRUE(saved.startsWith(QStringLiteral("[Settings]\r\nversion=3.22.3\r\naccountId=0\r\nsingleMode=1\r\n")));
    EXPECT_TRUE(saved.contains(QStringLiteral("\r\naudioRingDevice=\"\"\r\n")));

    SettingsStore again;
    copy.load(again);
    EXPECT_FALSE(firstRun);
}
