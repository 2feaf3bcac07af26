/*
 * Runs SettingsStore against real files in a temporary home and compares the ini text and the
 * loaded fields with what each rule demands. Most tests write an ini file, load it through Copy,
 * change fields, save, and then load a second store to see what a later start would get. Load
 * decides from the install record whether data lie beside the program or in the user's folders, so
 * records must be written before it is called. It also sets the global firstRun, which therefore
 * describes the latest load, not a particular store. The path of the system-wide record is global
 * too, and the tests that redirect it set it back.
 */
#include "settings/IniFile.h"
#include "settings/SettingsStore.h"

#include "platform/AppFolders.h"
#include "platform/Autostart.h"

#include "SettingsTestUtil.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <atomic>
#include <csignal>
#include <random>
#include <thread>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace zt::test;

namespace {
// A copy of the program in <home>/app/zunta-teb; portable unless an install
// record names that folder.
struct Copy
{
    // Must stay the first member: exe and ini are initialised from it, in the order of
    // declaration.
    TempHome home;
    QString exe = home.write(QStringLiteral("app/zunta-teb"), "#!");
    QString ini = home.file(QStringLiteral("app/zunta-teb.ini"));

    // Can be called again with a fresh store, which stands for the next start of the same copy.
    void load(SettingsStore &s, const QString &commandLine = {}) const { s.Load(exe, commandLine); }
    // Starts with an ini file holding `text` (UTF-16LE) and loads it.
    void loadWith(SettingsStore &s, const QString &text) const
    {
        home.write(QStringLiteral("app/zunta-teb.ini"), utf16File(text));
        load(s);
    }
    QString text() const { return utf16Text(readFile(ini)); }
};

// While it lives, this process (as root too) is held to the files' modes:
// root gives up overriding them. Each test runs in a process of its own.
class HeldToFileModes final
{
public:
    // The constructor drops the rights and the destructor raises them again, so the scope of the
    // object is the span in which file modes count.
    HeldToFileModes() { set(false); }
    ~HeldToFileModes() { set(true); }
    HeldToFileModes(const HeldToFileModes &) = delete;
    HeldToFileModes &operator=(const HeldToFileModes &) = delete;

private:
    static void set(bool on)
    {
        // Without root the modes apply anyway, and there is nothing to give up.
        if (::geteuid() != 0)
            return;
        // A pid of 0 means the calling thread, so the code under test has to run on the thread
        // that made the object.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        // Version 3 of the interface splits the capability sets over two 32-bit halves and fills
        // both elements. The two capabilities used here have numbers below 32, so only data[0] is
        // changed.
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0)
            return;
        const unsigned bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
        // Only the effective set changes. The permitted set keeps the bits, which is what allows
        // them to be raised again; masking with it avoids asking for a right the process does not
        // hold, which would make the whole call fail.
        data[0].effective = on ? (data[0].effective | (bits & data[0].permitted)) : (data[0].effective & ~bits);
        ::syscall(SYS_capset, &header, data);
    }
};

// Every write of this process that would make a file longer than the limit
// fails as on a full disk.
class FileSizeLimit final
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // By default this signal ends the process. Ignored, it lets the write return an error
        // instead, so it has to be set before the limit is.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. The hard one stays, since a process without root could
        // not raise it again in the destructor.
        const rlimit limit{bytes, m_old.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        // Put back last, when the limit that could raise the signal is already lifted.
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = SIG_DFL;
};

// Carries the current version, so that a load has no version line to add or rewrite. `lines` must
// end with a line break when a section is appended to the result, or the section header would land
// on the last value's line.
QString settingsFile(const QString &lines)
{
    return QStringLiteral("[Settings]\r\nversion=3.22.3\r\n") + lines;
}
} // namespace

TEST(SettingsStoreTest, FirstStartCreatesFileAndFirstSaveFillsIt)
{
    Copy copy;
    SettingsStore s;
    copy.load(s);
    EXPECT_TRUE(firstRun);
    EXPECT_EQ(s.iniFile, copy.ini);
    // The data folders end with a slash and get file names appended directly; exeFolder has none.
    EXPECT_EQ(s.dataFolder, copy.home.file(QStringLiteral("app/")));
    EXPECT_EQ(s.localFolder, s.dataFolder);
    EXPECT_EQ(s.logFile, copy.home.file(QStringLiteral("app/zunta-teb_log.txt")));
    EXPECT_EQ(s.exeFolder, copy.home.file(QStringLiteral("app")));
    EXPECT_EQ(s.exeFile, copy.exe);
    EXPECT_EQ(s.roamingFolder, copy.home.file(QStringLiteral(".config/ZUNTA Teb/")));
    EXPECT_EQ(s.localAppFolder, copy.home.file(QStringLiteral(".local/state/ZUNTA Teb/")));
    EXPECT_FALSE(QFileInfo::exists(s.roamingFolder)); // a portable copy leaves them alone
    // The created file is FF FE "[Settings]"; the load then adds the version.
    EXPECT_EQ(copy.text(), QStringLiteral("[Settings]\r\nversion=3.22.3\r\n"));
    // The explicit length is needed because the UTF-16 bytes contain zeros, at which a plain C
    // string would end.
    EXPECT_TRUE(readFile(copy.ini).startsWith(QByteArray("\xFF\xFE[\0S\0", 6)));
    EXPECT_EQ(fileMode(copy.ini), 0600);
    EXPECT_GT(startTime, 1700000000);

    EXPECT_TRUE(s.singleMode);
    EXPECT_EQ(s.audioCodecs.value(), QStringLiteral("PCMA/8000/1 PCMU/8000/1 G729/8000/1 opus/48000/2"));
    EXPECT_EQ(s.volumeRing, 100);
    EXPECT_EQ(s.recordingPath.value(), QStringLiteral("Recordings"));
    EXPECT_EQ(s.featureCodeAT.value(), QStringLiteral("*2"));
    EXPECT_EQ(s.accountId, 0);
    EXPECT_EQ(s.localAccount.label.value(), QStringLiteral("Local (call by IP address)"));
    // Up to here the defaults exist only in memory: the load wrote the header and the version, and
    // the first save adds the keys.
    s.Save();
    const QString saved = copy.text();
    EXPECT_TRUE(saved.startsWith(settingsFile(QStringLiteral("accountId=0\r\nsingleMode=1\r\nringingSound=\r\n"
                                                             "volumeRing=100\r\naudioRingDevice=\"\"\r\n"))));
    EXPECT_TRUE(saved.endsWith(QStringLiteral("\r\nlastCallNumber=\r\nlastCallHasVideo=0\r\n")));
    // An exact count, so it changes whenever a saved key is added or dropped. The 116 line breaks
    // also prove that each entry takes one line.
    EXPECT_EQ(saved.count(QStringLiteral("\r\n")), 2 + 1 + 113); // header, version, accountId, 113 keys
    // Equal counts mean that no line feed stands without its carriage return.
    EXPECT_EQ(saved.count(u'\n'), saved.count(QStringLiteral("\r\n")));

    SettingsStore again;
    copy.load(again);
    EXPECT_FALSE(firstRun);
    // Saving what was just loaded must give the same text, or the file would drift from start to
    // start.
    again.Save();
    EXPECT_EQ(copy.text(), saved);
}

TEST(SettingsStoreTest, AFileThatCannotBeReadIsLeftAloneAndTheUserIsToldOnce)
{
    Copy copy;
    const QString stored = settingsFile(QStringLiteral("accountId=1\r\nmainX=40\r\n[Account1]\r\nlabel=Work\r\n"));
    copy.home.write(QStringLiteral("app/zunta-teb.ini"), utf16File(stored));
    // No permission for anyone, the owner included. The file exists, so the load must not mistake
    // it for a first start and create a new one.
    ASSERT_TRUE(QFile::setPermissions(copy.ini, {}));
    QStringList told;
    SettingsStore s;
    {
        // Root could read the file in spite of its mode, and the test would then take the ordinary
        // path.
        HeldToFileModes held;
        copy.load(s);
        // Changes stay in memory: nothing is written over the file.
        s.mainX = 99;
        s.Save();
        SipAccount a;
        a.label = QStringLiteral("New");
        // This writes an account by itself, apart from Save, so it has to respect the unreadable
        // file as well.
        s.WriteAccount(2, a);
        s.Save();
        // Told once, when the window is there to tell it.
        EXPECT_TRUE(told.isEmpty());
        // Registering the reporter delivers the problem kept since the load. The lambda holds a
        // reference to `told`, which is therefore declared before the store and outlives it.
        s.SetProblemReporter([&](const QString &text) { told.append(text); });
    }
    // The file names account 1; 0 shows that nothing was taken from it.
    EXPECT_EQ(s.accountId, 0);
    EXPECT_EQ(s.mainX, 99);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(copy.ini)) << told[0].toStdString();
    EXPECT_EQ(fileMode(copy.ini), 0);
    // The mode has to be given back before the text can be read for the comparison.
    ASSERT_TRUE(QFile::setPermissions(copy.ini, QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_EQ(copy.text(), stored);
}

TEST(SettingsStoreTest, AFailedSaveIsToldOnceAndALaterOneWritesTheChanges)
{
    Copy copy;
    SettingsStore s;
    copy.load(s);
    QStringList told;
    s.SetProblemReporter([&](const QString &text) { told.append(text); });
    const QString before = copy.text();
    SipAccount a;
    a.label = QStringLiteral("Work");
    a.domain = QStringLiteral("example.com");
    a.username = QStringLiteral("alice");
    {
        // The file as loaded has 28 characters, 2 + 56 = 58 bytes, and fits in 64. One more line
        // such as mainX=77 adds 20 bytes and goes over, so the saves and account writes below
        // fail.
        FileSizeLimit full(64);
        s.mainX = 77;
        s.Save();
        // The repeats check that a lasting problem is reported once for the settings and once for
        // the account, not at each attempt.
        s.Save();
        s.WriteAccount(1, a);
        s.WriteAccount(1, a);
    }
    // A failed save must leave the former content whole, neither cut off nor half written.
    EXPECT_EQ(copy.text(), before);
    ASSERT_EQ(told.size(), 2) << told.join(u'\n').toStdString();
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("Unable to save the settings to ") + copy.ini)) << told[0].toStdString();
    EXPECT_TRUE(told[1].startsWith(QStringLiteral("Unable to save the account to "))) << told[1].toStdString();
    // What failed is still there for the next save, the account included.
    s.Save();
    EXPECT_TRUE(copy.text().contains(QStringLiteral("mainX=77\r\n")));
    EXPECT_TRUE(copy.text().contains(QStringLiteral("[Account1]\r\nlabel=Work\r\n")));
    // A save that succeeds reports nothing.
    EXPECT_EQ(told.size(), 2);
}

TEST(SettingsStoreTest, AReplacedFileKeepsItsOwnerAndMode)
{
    Copy copy;
    copy.home.write(QStringLiteral("app/zunta-teb.ini"), utf16File(settingsFile({})));
    // 0640 differs from the 0600 of a newly created file, so a replacement that took the default
    // mode would show.
    ASSERT_TRUE(QFile::setPermissions(copy.ini, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    // As root (a start through sudo) the file is the user's: here "nobody"'s.
    const bool root = ::geteuid() == 0;
    if (root)
        ASSERT_EQ(::chown(QFile::encodeName(copy.ini).constData(), 65534, 65534), 0);
    SettingsStore s;
    copy.load(s);
    s.mainX = 12;
    s.Save();
    EXPECT_TRUE(copy.text().contains(QStringLiteral("mainX=12\r\n")));
    EXPECT_EQ(fileMode(copy.ini), 0640);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(copy.ini).constData(), &st), 0);
    // Without root the owner cannot be changed, and the test can only see that the file still
    // belongs to the user.
    EXPECT_EQ(st.st_uid, root ? 65534u : ::geteuid());
}

TEST(SettingsStoreTest, EmptyFileCountsAsMissing)
{
    Copy copy;
    // Zero bytes, without even a byte-order mark: the load treats this as a first start and writes
    // the header and version.
    copy.home.write(QStringLiteral("app/zunta-teb.ini"), QByteArray());
    SettingsStore s;
    copy.load(s);
    EXPECT_TRUE(firstRun);
    EXPECT_EQ(copy.text(), QStringLiteral("[Settings]\r\nversion=3.22.3\r\n"));
}

TEST(SettingsStoreTest, ThreeFlagRules)
{
    // EC: number rule, default "1"; disableVideo: "1" rule; videoH264: "not 0".
    struct Case
    {
        const char *stored; // nullptr: key missing
        bool ec, disableVideo, videoH264;
    } cases[] = {
        {nullptr, true, false, true}, {"", false, false, true},    {"0", false, false, false},
        {"1", true, true, true},      {"2", true, false, true},    {"yes", false, false, true},
        {" 1 ", true, true, true},    {"\"0\"", false, false, false},
    };
    for (const Case &c : cases) {
        Copy copy;
        QString lines;
        if (c.stored) {
            for (const char *key : {"EC", "disableVideo", "videoH264"})
                lines += QString::fromLatin1(key) + u'=' + QString::fromLatin1(c.stored) + QStringLiteral("\r\n");
        }
        SettingsStore s;
        copy.loadWith(s, settingsFile(lines));
        // The test for null comes first because a std::string cannot be built from a null pointer.
        const std::string what = c.stored ? c.stored : "(missing)";
        EXPECT_EQ(s.EC, c.ec) << what;
        EXPECT_EQ(s.disableVideo, c.disableVideo) << what;
        EXPECT_EQ(s.videoH264, c.videoH264) << what;
    }
}

TEST(SettingsStoreTest, ValuesReadAndWriteByTheirRules)
{
    Copy copy;
    SettingsStore s;
    // An empty number gives the default, text without digits gives 0, and leading blanks are
    // skipped. The two long strings exceed what their fields hold and are cut on reading, 300 to
    // 255 and 600 to 511 characters.
    copy.loadWith(s, settingsFile(QStringLiteral("volumeRing=\r\nvolumeOutput=abc\r\nvolumeInput= 55\r\n"
                                                 "ringingSound=%1\r\naudioCodecs=%2\r\nDTMFMethod=7\r\n"
                                                 "alwaysOnTop=1\r\nnoResize=1\r\nunknownKey=stays\r\n"
                                                 "callsLastKey=17\r\n")
                                      .arg(QString(300, u'r'), QString(600, u'c'))));
    EXPECT_EQ(s.volumeRing, 100);
    EXPECT_EQ(s.volumeOutput, 0);
    EXPECT_EQ(s.volumeInput, 55);
    EXPECT_EQ(s.ringingSound.size(), 255);
    EXPECT_EQ(s.audioCodecs.size(), 511);
    // The value is loaded as it stands; the range is applied on saving, where 7 becomes 0.
    EXPECT_EQ(s.DTMFMethod, 7);
    EXPECT_TRUE(s.alwaysOnTop);
    EXPECT_TRUE(s.noResize);

    // Commands and device names are written in quotes, which keeps their outer blanks. The user
    // agent is written without them and loses its blanks when read.
    s.cmdCallEnd = QStringLiteral("/usr/bin/my tool ");
    s.audioInputDevice = QStringLiteral(" Mic ");
    s.userAgent = QStringLiteral(" trimmed ");
    // Line breaks inside a value would start new lines in the file and could open a section.
    // Saving turns each of the two characters into a blank, hence the double blanks read back
    // below.
    s.lastCallNumber = QStringLiteral("Bob\r\n[Account1]\r\ndomain=evil");
    s.Save();
    const QString saved = copy.text();
    EXPECT_TRUE(saved.contains(QStringLiteral("\r\nDTMFMethod=0\r\n")));
    EXPECT_TRUE(saved.contains(QStringLiteral("\r\ncmdCallEnd=\"/usr/bin/my tool \"\r\n")));
    EXPECT_TRUE(saved.contains(QStringLiteral("\r\nalwaysOnTop=1\r\n")));
    EXPECT_TRUE(saved.contains(QStringLiteral("\r\nnoResize=1\r\n")));
    // Keys the program does not know stay, in their place and order.
    EXPECT_TRUE(saved.contains(QStringLiteral("\r\nunknownKey=stays\r\ncallsLastKey=17\r\n")));
    EXPECT_FALSE(saved.contains(QStringLiteral("\n[Account1]")));

    SettingsStore again;
    copy.load(again);
    EXPECT_EQ(again.cmdCallEnd.value(), QStringLiteral("/usr/bin/my tool "));
    EXPECT_EQ(again.audioInputDevice.value(), QStringLiteral(" Mic "));
    EXPECT_EQ(again.userAgent.value(), QStringLiteral("trimmed"));
    EXPECT_EQ(again.lastCallNumber.value(), QStringLiteral("Bob  [Account1]  domain=evil"));
    EXPECT_EQ(again.DTMFMethod, 0);
    EXPECT_TRUE(again.alwaysOnTop);
    EXPECT_TRUE(again.noResize);
}

TEST(SettingsStoreTest, SaveKeepsOtherSectionsAndWritesOnce)
{
    Copy copy;
    const QString others = QStringLiteral("[Account1]\r\ndomain=example.org\r\nmine=1\r\n"
                                          "[Calls]\r\n0=a\r\n1=b\r\n[Dialed]\r\n0=123\r\n");
    SettingsStore s;
    copy.loadWith(s, settingsFile(QStringLiteral("accountId=1\r\n")) + others);
    // Counted after the load, because the load itself may write, here the keys missing from
    // account 1.
    const int writes = s.ini().writeCount();
    s.mainX = 42;
    s.Save();
    // However many keys a save sets, they reach the disk in a single write.
    EXPECT_EQ(s.ini().writeCount(), writes + 1);
    const QString saved = copy.text();
    EXPECT_TRUE(saved.startsWith(settingsFile(QStringLiteral("accountId=1\r\nsingleMode=1\r\n"))));
    // Reading account 1 added its missing keys to its own section only.
    EXPECT_TRUE(saved.endsWith(QStringLiteral("[Calls]\r\n0=a\r\n1=b\r\n[Dialed]\r\n0=123\r\n")));
    EXPECT_TRUE(saved.contains(QStringLiteral("[Account1]\r\ndomain=example.org\r\nmine=1\r\n")));
    s.Save();
    EXPECT_EQ(s.ini().writeCount(), writes + 1); // nothing changed, nothing written
}

TEST(SettingsStoreTest, EightBitFilesAreConverted)
{
    // The byte FC followed by a letter is not valid UTF-8, so the first text is read as
    // Windows-1252, where 80 is the euro sign. The third has no mark and is recognised as UTF-8 by
    // its bytes.
    struct Case
    {
        const char *what;
        QByteArray bytes;
        QString name;
    } cases[] = {
        {"Windows-1252", QByteArray("[Settings]\r\ndisplay=M\xFCller \x80 5\r\nsingleMode=0\r\n"),
         QStringLiteral("M\u00FCller \u20AC 5")},
        {"UTF-8 with BOM", QByteArray("\xEF\xBB\xBF[Settings]\r\ndisplay=M\xC3\xBCller \xE2\x82\xAC 5\r\nsingleMode=0\r\n"),
         QStringLiteral("M\u00FCller \u20AC 5")},
        {"UTF-8", QByteArray("[Settings]\r\ndisplay=\xD0\x9C\xD0\xB8\xD1\x80\r\nsingleMode=0\r\n"),
         QStringLiteral("\u041C\u0438\u0440")},
    };
    for (const Case &c : cases) {
        Copy copy;
        copy.home.write(QStringLiteral("app/zunta-teb.ini"), c.bytes);
        SettingsStore s;
        copy.load(s);
        EXPECT_FALSE(firstRun) << c.what;
        EXPECT_FALSE(s.singleMode) << c.what;
        // Read without a save in between: the conversion to UTF-16 happens during the load.
        const QByteArray after = readFile(copy.ini);
        EXPECT_TRUE(after.startsWith("\xFF\xFE")) << c.what;
        // Compared only as far as the last original line, since the load adds the version after
        // it.
        EXPECT_TRUE(utf16Text(after).startsWith(QStringLiteral("[Settings]\r\ndisplay=") + c.name +
                                                QStringLiteral("\r\nsingleMode=0\r\n")))
            << c.what;
    }
}

TEST(SettingsStoreTest, JunkFilesLoadWithDefaults)
{
    // A fixed seed gives the same junk in each run, so a failure can be repeated.
    std::mt19937 random(7);
    QByteArray junk(10 * 1024 * 1024, Qt::Uninitialized);
    for (char &b : junk)
        b = char(random());
    junk[0] = 'J'; // not a byte-order mark
    QByteArray utf16Junk = junk;
    utf16Junk[0] = '\xFF';
    utf16Junk[1] = '\xFE';
    QByteArray cut = utf16File(QStringLiteral("[Settings]\r\nsingleMode=0\r\nmainX=1"));
    // Leaves half of the last UTF-16 unit, the 1 of mainX.
    cut.chop(1);
    QByteArray lone = utf16File(QStringLiteral("[Settings]\r\nuserAgent=a"));
    // The bytes 00 D8 are U+D800, the first half of a surrogate pair, with no second half after
    // it.
    lone.append("\x00\xD8", 2);
    // utf16File starts its result with a byte-order mark; mid(2) drops it so that it does not end
    // up inside the value.
    lone.append(utf16File(QStringLiteral("b\r\n")).mid(2));
    struct Case
    {
        const char *what;
        QByteArray bytes;
    } cases[] = {{"8-bit junk", junk}, {"UTF-16 junk", utf16Junk}, {"cut", cut}, {"lone surrogate", lone}};
    for (const Case &c : cases) {
        Copy copy;
        copy.home.write(QStringLiteral("app/zunta-teb.ini"), c.bytes);
        SettingsStore s;
        copy.load(s);
        EXPECT_TRUE(s.videoH264) << c.what;
        EXPECT_EQ(s.featureCodeCP.value(), QStringLiteral("**")) << c.what;
        // Loading is not enough: what is saved over such a file must be readable again.
        s.Save();
        SettingsStore again;
        copy.load(again);
        EXPECT_EQ(again.featureCodeCP.value(), QStringLiteral("**")) << c.what;
    }
    {
        Copy copy;
        copy.home.write(QStringLiteral("app/zunta-teb.ini"), cut);
        SettingsStore s;
        copy.load(s);
        // The default is on, so off proves that the whole lines before the cut were read.
        EXPECT_FALSE(s.singleMode);
    }
    {
        Copy copy;
        copy.home.write(QStringLiteral("app/zunta-teb.ini"), lone);
        SettingsStore s;
        copy.load(s);
        // The unpaired surrogate is kept as one unit between a and b.
        EXPECT_EQ(s.userAgent.size(), 3);
    }
}

TEST(SettingsStoreTest, OlderVersionIsRewrittenAtLoad)
{
    Copy copy;
    SettingsStore s;
    copy.loadWith(s, QStringLiteral("[Settings]\r\nversion=3.1.0\r\naccountId=0\r\n"));
    // The version line is replaced where it stands and no default keys are added; those wait for a
    // save.
    EXPECT_EQ(copy.text(), QStringLiteral("[Settings]\r\nversion=3.22.3\r\naccountId=0\r\n"));
    // A save does not bring back a version that is gone.
    s.ini().deleteKey(u"Settings", u"version");
    s.Save();
    EXPECT_FALSE(copy.text().contains(QStringLiteral("version")));
}

TEST(SettingsStoreTest, ChoiceOfTheActiveAccount)
{
    const QString account1 = QStringLiteral("[Account1]\r\ndomain=one.example\r\n");
    const QString account2 = QStringLiteral("[Account2]\r\ndomain=two.example\r\n");
    const QString account3 = QStringLiteral("[Account3]\r\nserver=three.example\r\ndomain=\r\n");
    // A missing accountId and a stored 0 differ. Missing stays 0 even when account 1 is valid,
    // while a stored 0 moves on to account 1 if the local account is off and that account has a
    // domain. Any other number without a usable account falls back to 0.
    struct Case
    {
        const char *what;
        QString file;
        int accountId;
        QString domain;
    } cases[] = {
        {"missing, no legacy keys", settingsFile({}) + account1, 0, QString()},
        {"0, local account off, valid account 1", settingsFile(QStringLiteral("accountId=0\r\n")) + account1, 1,
         QStringLiteral("one.example")},
        {"0, local account off, no account 1", settingsFile(QStringLiteral("accountId=0\r\n")) + account2, 0, {}},
        {"0, local account on", settingsFile(QStringLiteral("accountId=0\r\nenableLocalAccount=1\r\n")) + account1, 0,
         {}},
        {"2", settingsFile(QStringLiteral("accountId=2\r\n")) + account1 + account2, 2, QStringLiteral("two.example")},
        {"3 with an empty domain", settingsFile(QStringLiteral("accountId=3\r\n")) + account3, 0, {}},
        {"5 missing", settingsFile(QStringLiteral("accountId=5\r\n")) + account1, 0, {}},
        {"negative", settingsFile(QStringLiteral("accountId=-1\r\n")) + account1, 0, {}},
    };
    for (const Case &c : cases) {
        Copy copy;
        SettingsStore s;
        copy.loadWith(s, c.file);
        EXPECT_EQ(s.accountId, c.accountId) << c.what;
        EXPECT_EQ(s.account.domain.value(), c.domain) << c.what;
        // The local account has no domain in any case: what is read goes to `account`.
        EXPECT_TRUE(s.localAccount.domain.isEmpty()) << c.what;
    }
}

TEST(SettingsStoreTest, LegacyAccountMovesToAccountOne)
{
    Copy copy;
    SettingsStore s;
    // Account keys in [Settings] and no accountId mark the old layout, which the load converts.
    copy.loadWith(s, QStringLiteral("[Settings]\r\nserver=sip.example\r\ndomain=example.org\r\nusername=alice\r\n"
                                    "password=secret\r\npasswordSize=6\r\nid=x\r\nSTUN=stun.example\r\n"
                                    "singleMode=0\r\n"));
    EXPECT_EQ(s.accountId, 1);
    EXPECT_EQ(s.account.domain.value(), QStringLiteral("example.org")); // active in this start already
    // Clear in memory, while the file holds only the protected form, as checked further down.
    EXPECT_EQ(s.account.password.value(), QStringLiteral("secret"));
    EXPECT_EQ(s.STUN.value(), QStringLiteral("stun.example"));
    const IniFile &file = s.ini();
    // The old keys must be gone, or the next load would find an old layout again.
    for (const char16_t *key : {u"server", u"domain", u"username", u"password", u"passwordSize", u"id", u"STUN"})
        EXPECT_FALSE(file.hasKey(u"Settings", key)) << QString::fromUtf16(key).toStdString();
    EXPECT_EQ(file.readString(u"Settings", u"accountId"), QStringLiteral("1"));
    EXPECT_EQ(file.readString(u"Account1", u"server"), QStringLiteral("sip.example"));
    EXPECT_EQ(file.readString(u"Account1", u"username"), QStringLiteral("alice"));
    const QString stored = file.readString(u"Account1", u"password");
    EXPECT_NE(stored, QStringLiteral("secret"));
    EXPECT_FALSE(stored.isEmpty());

    // The next start reads it as the active account, password in the clear.
    s.Save();
    SettingsStore again;
    copy.load(again);
    EXPECT_EQ(again.accountId, 1);
    EXPECT_EQ(again.account.password.value(), QStringLiteral("secret"));
    EXPECT_EQ(again.account.server.value(), QStringLiteral("sip.example"));
    EXPECT_EQ(again.STUN.value(), QStringLiteral("stun.example"));
}

TEST(SettingsStoreTest, InstalledCopyUsesTheUserFolders)
{
    Copy copy;
    // Files an older version left in the local folder, and its old ini name.
    copy.home.write(QStringLiteral(".local/state/ZUNTA Teb/zunta-teb.ini"),
                    utf16File(QStringLiteral("[Settings]\r\nmainX=7\r\n")));
    copy.home.write(QStringLiteral(".local/state/ZUNTA Teb/Contacts.xml"), "<contacts/>");
    // The record ends the folder with a slash and the program's own folder has none, yet the two
    // must match. Being found here is what makes the copy installed.
    copy.home.write(QStringLiteral(".local/share/ZUNTA Teb/install.conf"),
                    QStringLiteral("[Install]\nFolder=%1/\n").arg(copy.home.file(QStringLiteral("app"))).toUtf8());
    SettingsStore s;
    copy.load(s);
    EXPECT_EQ(s.dataFolder, copy.home.file(QStringLiteral(".config/ZUNTA Teb/")));
    EXPECT_EQ(s.localFolder, copy.home.file(QStringLiteral(".local/state/ZUNTA Teb/")));
    EXPECT_EQ(s.iniFile, s.dataFolder + QStringLiteral("zunta-teb.ini"));
    EXPECT_EQ(s.logFile, s.localFolder + QStringLiteral("zunta-teb_log.txt"));
    EXPECT_EQ(fileMode(s.dataFolder), 0700); // made by the load; the local one existed
    EXPECT_EQ(s.mainX, 7);
    // An ini file taken over from its old place counts as existing, so this is no first start.
    EXPECT_FALSE(firstRun);
    // The contacts were written to the local folder and have to be in the data folder after the
    // load, along with the ini file.
    EXPECT_TRUE(QFileInfo::exists(s.dataFolder + QStringLiteral("Contacts.xml")));
    EXPECT_FALSE(QFileInfo::exists(s.localFolder + QStringLiteral("zunta-teb.ini")));
    // An installed copy records to the desktop folder; a portable one keeps the relative path
    // "Recordings".
    EXPECT_EQ(s.recordingPath.value(), zt::platform::DesktopFolder() + QStringLiteral("/Recordings"));
}

// What the build's install step leaves makes the installed copy an installed
// one: its data go to the user's folders, not beside the executable.
TEST(SettingsStoreTest, TheInstallStepWritesTheRecordThatMakesTheCopyInstalled)
{
    TempHome home;
    const QString stage = home.file(QStringLiteral("stage"));
    const QString prefix = home.file(QStringLiteral("opt/zunta-teb"));
    QProcess install;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // DESTDIR is put in front of each installed path, so the step writes below the temporary home
    // and needs no rights on the system. It is not part of the paths recorded in the files.
    env.insert(QStringLiteral("DESTDIR"), stage);
    install.setProcessEnvironment(env);
    // Joins error output to standard output, so that readAll in the message below shows both.
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(ZT_CMAKE_COMMAND),
                  {QStringLiteral("--install"), QStringLiteral(ZT_BUILD_DIR), QStringLiteral("--prefix"), prefix});
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();
    const QString record = stage + QStringLiteral("/etc/zunta-teb/install.conf");
    // The record names the final folder, without the stage in front.
    EXPECT_EQ(zt::platform::ReadInstallRecord(record).folder, prefix + QStringLiteral("/bin"));
    EXPECT_TRUE(QFileInfo::exists(stage + prefix + QStringLiteral("/bin/zunta-teb")));

    // The copy where the record puts it.
    zt::platform::SetSystemInstallRecordPathForTesting(record);
    // Written under the prefix, not the stage: the program's folder must equal the one in the
    // record.
    const QString exe = home.write(QStringLiteral("opt/zunta-teb/bin/zunta-teb"), "#!");
    SettingsStore s;
    s.Load(exe, QString());
    zt::platform::SetSystemInstallRecordPathForTesting({});
    EXPECT_EQ(s.dataFolder, zt::platform::RoamingAppDataFolder() + QStringLiteral("/ZUNTA Teb/"));
    EXPECT_FALSE(QFileInfo::exists(prefix + QStringLiteral("/bin/zunta-teb.ini")));
}

TEST(SettingsStoreTest, OldIniNameIsTakenOver)
{
    Copy copy;
    copy.home.write(QStringLiteral("app/ZUNTA Teb.ini"), utf16File(QStringLiteral("[Settings]\r\nmainY=9\r\n")));
    SettingsStore s;
    copy.load(s);
    EXPECT_EQ(s.mainY, 9);
    // The file is moved to the new name, not copied, so a later start cannot take over the old
    // values again.
    EXPECT_FALSE(QFileInfo::exists(copy.home.file(QStringLiteral("app/ZUNTA Teb.ini"))));
}

TEST(SettingsStoreTest, FirstRunOfInstalledCopySetsTheAutostartEntry)
{
    // Of these rows only one ends without an entry: 0 for the user with no system-wide record. A
    // missing value counts as on, even beside a system-wide 0, and a 1 on either side is enough to
    // turn it on.
    struct Case
    {
        const char *what;
        const char *user;   // RunAtSystemStartup line of the user's record
        const char *system; // nullptr: no system-wide record
        bool entry;
    } cases[] = {
        {"no value anywhere", "", nullptr, true},
        {"0 for the user, none system-wide", "RunAtSystemStartup=0\n", nullptr, false},
        {"0 for the user, 1 system-wide", "RunAtSystemStartup=0\n", "RunAtSystemStartup=1\n", true},
        {"1 for the user, 0 system-wide", "RunAtSystemStartup=1\n", "RunAtSystemStartup=0\n", true},
        {"none for the user, 0 system-wide", "", "RunAtSystemStartup=0\n", true},
    };
    for (const Case &c : cases) {
        Copy copy;
        const QString folder = copy.home.file(QStringLiteral("app"));
        copy.home.write(QStringLiteral(".local/share/ZUNTA Teb/install.conf"),
                        (QStringLiteral("[Install]\nFolder=") + folder + u'\n').toUtf8() + c.user);
        const QString system = copy.home.write(QStringLiteral("etc/install.conf"),
                                               QByteArray("[Install]\n") + (c.system ? c.system : ""));
        // Without a record the path leads to a file that does not exist, so the machine's own
        // record cannot influence the result.
        zt::platform::SetSystemInstallRecordPathForTesting(c.system ? system : copy.home.file(QStringLiteral("none")));
        // A stale entry that the "off" cases must remove.
        copy.home.write(QStringLiteral(".config/autostart/zunta-teb.desktop"), "stale");
        SettingsStore s;
        copy.load(s);
        EXPECT_TRUE(firstRun) << c.what;
        const QString entry = zt::platform::AutostartEntryPath();
        EXPECT_EQ(QFileInfo::exists(entry), c.entry) << c.what;
        if (c.entry) {
            // Comparing the content shows that the stale entry was overwritten, not just left in
            // place.
            EXPECT_EQ(readFile(entry), zt::platform::AutostartEntry(copy.exe)) << c.what;
        }
        // Not on later starts.
        QFile::remove(entry);
        SettingsStore again;
        copy.load(again);
        EXPECT_FALSE(QFileInfo::exists(entry)) << c.what;
    }
    // A null string ends the redirection, which would otherwise still point into a temporary home
    // that is gone.
    zt::platform::SetSystemInstallRecordPathForTesting({});
}

TEST(SettingsStoreTest, PortableCopyNeverTouchesTheAutostartEntry)
{
    Copy copy;
    // A record exists but names another folder, so this copy stays portable. It has its first run
    // all the same, which alone must not create an entry.
    copy.home.write(QStringLiteral(".local/share/ZUNTA Teb/install.conf"), "[Install]\nFolder=/somewhere/else\n");
    SettingsStore s;
    copy.load(s);
    EXPECT_TRUE(firstRun);
    EXPECT_EQ(s.dataFolder, copy.home.file(QStringLiteral("app/")));
    EXPECT_FALSE(QFileInfo::exists(zt::platform::AutostartEntryPath()));
}

TEST(SettingsStoreTest, ResetStartReadsAndCreatesNothing)
{
    Copy copy;
    SettingsStore s;
    copy.load(s, QStringLiteral("/reset"));
    // The paths are worked out even for a reset, so the caller knows which file is meant.
    EXPECT_EQ(s.iniFile, copy.ini);
    EXPECT_FALSE(QFileInfo::exists(copy.ini));
    EXPECT_FALSE(firstRun);
    // The loaded default would be on; off is the state of a store before any load.
    EXPECT_FALSE(s.singleMode); // nothing read

    // A normal load would convert this text to UTF-16, so unchanged bytes prove that the file was
    // not touched.
    copy.home.write(QStringLiteral("app/zunta-teb.ini"), "8-bit text");
    SettingsStore t;
    copy.load(t, QStringLiteral("/reset"));
    EXPECT_EQ(readFile(copy.ini), QByteArray("8-bit text"));
    // Only the exact command line resets.
    SettingsStore u;
    copy.load(u, QStringLiteral("/reset now"));
    EXPECT_TRUE(readFile(copy.ini).startsWith("\xFF\xFE"));
}

TEST(SettingsStoreTest, ReadersOnOtherThreadsSeeWholeValues)
{
    SettingsStore s;
    // The two values differ in length and in each character, so a mixture of them equals neither.
    const QString a(200, u'a');
    const QString b(100, u'b');
    // Set before the reader starts, which would otherwise count the initial value as bad.
    s.cmdIncomingCall = a;
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!stop.load()) {
            // The conversion to QString has to take a whole copy while the other thread assigns.
            const QString v = s.cmdIncomingCall;
            if (v != a && v != b)
                ++bad;
        }
    });
    for (int i = 0; i < 200000; ++i)
        s.cmdIncomingCall = (i % 2) ? a : b;
    stop = true;
    // Joined before the count is read and before the store and strings the thread refers to go out
    // of scope.
    reader.join();
    EXPECT_EQ(bad.load(), 0);
}
