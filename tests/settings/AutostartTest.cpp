/*
 * Checks how the program registers itself to start with the desktop session, and the install
 * record and folders that go with it. The entry's text is checked first on its own, then as the
 * file that switching the setting on and off writes and removes. Tests that touch the disk work in
 * a temporary home, which has to exist before any path is asked for. The executable path in the
 * shared settings object decides what is written and which program an entry belongs to.
 */
#include "platform/AppFolders.h"
#include "platform/Autostart.h"
#include "settings/RunAtStartup.h"
#include "settings/SettingsStore.h"

#include "SettingsTestUtil.h"
#include "support/TestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace zt::test;

TEST(AutostartTest, EntryQuotesTheProgramPath)
{
    // A desktop entry is unescaped twice, as a string value and then as a quoted argument. So a
    // quote, $ or backtick carries two backslashes, one backslash becomes four, and % is doubled
    // because a single one starts a field code.
    struct Case
    {
        QString exe;
        QString exec;
    } cases[] = {
        {QStringLiteral("/opt/zunta-teb/zunta-teb"), QStringLiteral("Exec=\"/opt/zunta-teb/zunta-teb\" /minimized\n")},
        {QStringLiteral("/home/a b/zunta teb"), QStringLiteral("Exec=\"/home/a b/zunta teb\" /minimized\n")},
        {QStringLiteral("/x/\"q\"/$HOME/`id`/100%/b\\s"),
         QStringLiteral("Exec=\"/x/\\\\\"q\\\\\"/\\\\$HOME/\\\\`id\\\\`/100%%/b\\\\\\\\s\" /minimized\n")},
        {QStringLiteral("/x/line\nbreak"), QStringLiteral("Exec=\"/x/line\\nbreak\" /minimized\n")},
    };
    for (const Case &c : cases) {
        const QString entry = QString::fromUtf8(zt::platform::AutostartEntry(c.exe));
        EXPECT_TRUE(entry.startsWith(QStringLiteral("[Desktop Entry]\nType=Application\nName=ZUNTA Teb\n")));
        EXPECT_TRUE(entry.contains(c.exec)) << entry.toStdString();
        // Three fixed lines, Exec and one more: a line break let through from the path would make
        // a sixth.
        EXPECT_EQ(entry.count(u'\n'), 5) << entry.toStdString();
    }
}

TEST(AutostartTest, SetAndRemove)
{
    TempHome home;
    theSettings.exeFile = QStringLiteral("/opt/zunta-teb/zunta-teb");
    const QString path = home.file(QStringLiteral(".config/autostart/zunta-teb.desktop"));
    EXPECT_EQ(zt::platform::AutostartEntryPath(), path);
    EXPECT_FALSE(RunAtStartupEnabled());
    SetRunAtStartup(true);
    EXPECT_EQ(readFile(path), zt::platform::AutostartEntry(theSettings.exeFile));
    EXPECT_TRUE(RunAtStartupEnabled());
    SetRunAtStartup(true);
    EXPECT_EQ(readFile(path), zt::platform::AutostartEntry(theSettings.exeFile));
    // The entry of another copy of the program is not this one's.
    EXPECT_FALSE(zt::platform::AutostartEntryStartsProgram(QStringLiteral("/opt/zunta-teb/zunta-teb-old")));
    // One path is longer than the entry's and this one is a prefix of it, so only a comparison of
    // the whole path passes both.
    EXPECT_FALSE(zt::platform::AutostartEntryStartsProgram(QStringLiteral("/opt/zunta-teb/zunta")));
    SetRunAtStartup(false);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(RunAtStartupEnabled());
    SetRunAtStartup(false); // nothing to remove: no harm
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(AutostartTest, InstallRecordAndFolders)
{
    TempHome home;
    // The slashes at the end of the folder are dropped. The 0 must come back as a value that is
    // set, different from a missing one.
    const QString record = home.write(QStringLiteral("r/install.conf"),
                                      "[Install]\nFolder=/opt/zunta-teb//\nRunAtSystemStartup=0\n");
    const zt::platform::InstallRecord r = zt::platform::ReadInstallRecord(record);
    EXPECT_EQ(r.folder, QStringLiteral("/opt/zunta-teb"));
    ASSERT_TRUE(r.runAtSystemStartup.has_value());
    EXPECT_EQ(*r.runAtSystemStartup, 0);
    // A value that is no number counts as not set, the same as a missing file below.
    const QString bad = home.write(QStringLiteral("r/bad.conf"), "[Install]\nRunAtSystemStartup=maybe\n");
    const zt::platform::InstallRecord b = zt::platform::ReadInstallRecord(bad);
    EXPECT_TRUE(b.folder.isEmpty());
    EXPECT_FALSE(b.runAtSystemStartup.has_value());
    EXPECT_FALSE(zt::platform::ReadInstallRecord(home.file(QStringLiteral("missing"))).runAtSystemStartup);

    EXPECT_TRUE(zt::platform::MakePrivateFolder(home.file(QStringLiteral("p/q/r"))));
    // The parents made on the way are as private as the last folder.
    EXPECT_EQ(fileMode(home.file(QStringLiteral("p"))), 0700);
    EXPECT_EQ(fileMode(home.file(QStringLiteral("p/q/r"))), 0700);
    // The record is a regular file, so no folder can be made beneath it.
    EXPECT_FALSE(zt::platform::MakePrivateFolder(record + QStringLiteral("/sub")));

    // The XDG rules call for absolute paths; a relative one is ignored and the default below the
    // home is used.
    qputenv("XDG_CONFIG_HOME", "relative/path");
    EXPECT_EQ(zt::platform::RoamingAppDataFolder(), home.path() + QStringLiteral("/.config"));
}
