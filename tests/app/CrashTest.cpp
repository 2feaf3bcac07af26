// The crash path with the real program: a copy in a temporary folder crashes
// on purpose (hidden switch), its filter writes the report beside it (a
// portable copy keeps its local data there) and starts the helper, which
// reports to a collector on 127.0.0.1 started by the test.
#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include "../core/LocalHttpServer.h"
#include "AppTestSupport.h"
#include "app/CrashHandler.h"
#include "app/CrashHelper.h"
#include "platform/InstanceChannel.h"
#include "settings/SettingsStore.h"

using namespace zt::test;

namespace {

const QByteArray kBody = "name=ZUNTA%20Teb&version=3.22.3.5&video=1";
const QString kUpdateQuestion = QStringLiteral("A crash happened. It is strongly recommended that you update your version "
                                               "to continue using the software safely. Would you like to update it now?");
const QString kCrashMessage = QStringLiteral("A crash happened. Check your video card driver or try to install the ZEFA "
                                             "version (without video). Tracking info: ");

// Ends every process that runs the program copy at path; returns how many.
int killCopies(const QString &path)
{
    int killed = 0;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        bool ok = false;
        const int n = pid.toInt(&ok);
        if (ok && n != ::getpid() && QFileInfo(QStringLiteral("/proc/%1/exe").arg(n)).symLinkTarget() == path) {
            ::kill(n, SIGKILL);
            ++killed;
        }
    }
    return killed;
}

class CrashTest : public ::testing::Test
{
protected:
    TempHome home;
    QString bin = home.file(QStringLiteral("bin"));
    QString program = copyProgram(QStringLiteral(ZT_CRASH_TEST_PROGRAM_PATH), bin, QStringLiteral("zunta-teb"));
    QString report = bin + QStringLiteral("/crash-dump_3.22.3.5.txt");
    QString marker = bin + QStringLiteral("/block_3.22.3.5.dat");
    int runs = 0;

    // Crashes the copy; returns the file that gets the helper's messages.
    QString crash(const QString &collector)
    {
        const QString messages = home.file(QStringLiteral("stderr%1.txt").arg(++runs));
        auto p = startProcess(program, {QStringLiteral("--zt-crash-test"), collector}, {}, messages);
        EXPECT_TRUE(ended(*p));
        EXPECT_EQ(p->exitStatus(), QProcess::CrashExit);
        return messages;
    }
    static bool says(const QString &file, const QString &text, int ms = 20000)
    {
        return waitFor([&] { return QString::fromUtf8(readFile(file)).contains(text); }, ms);
    }
};

} // namespace

TEST_F(CrashTest, ReportCollectorStopAndBlockMarker)
{
    // Logging on: the report ends with the log file.
    theSettings.Load(program, QString());
    theSettings.enableLog = true;
    theSettings.Save();
    home.write(QStringLiteral("bin/zunta-teb_log.txt"), "12:00:00.000 a log line\r\n");

    LocalHttpServer collector([](const HttpSeen &) { return HttpAnswer{HttpAnswer::Normal, 200, "OK", {}, "stop\r\nmore"}; });
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QString messages = crash(QStringLiteral("127.0.0.1:%1").arg(collector.port()));

    const QByteArray text = readFile(report);
    ASSERT_FALSE(text.isEmpty());
    const QList<QByteArray> lines = text.split('\n');
    ASSERT_GT(lines.size(), 12);
    EXPECT_TRUE(lines[0].startsWith("Time: ")) << lines[0].toStdString();
    const qint64 when = lines[0].mid(lines[0].indexOf('(') + 1).chopped(2).toLongLong();
    EXPECT_GE(when, before);
    EXPECT_LE(when, before + 30);
    EXPECT_EQ(lines[1], "ExceptionCode: b\r"); // SIGSEGV
    EXPECT_TRUE(lines[2].startsWith("ExceptionInformation(0): "));
    EXPECT_TRUE(lines[3].startsWith("ExceptionInformation(1): "));
    EXPECT_EQ(lines[4], "Wine version: n/a\r");
    EXPECT_TRUE(lines[5].startsWith("Windows version: ") && lines[5].endsWith("-bit\r"));
    EXPECT_EQ(lines[6], "Name: ZUNTA%20Teb\r");
    EXPECT_EQ(lines[7], "Version: 3.22.3.5\r");
    EXPECT_EQ(lines[8], "State: 0\r");
    EXPECT_EQ(lines[9], "Video: yes\r");
    EXPECT_EQ(lines[10], "Log enabled: 1\r");
    EXPECT_EQ(lines[11], "\r");
    EXPECT_EQ(lines[12], "12:00:00.000 a log line\r");
    EXPECT_TRUE(text.contains("\r\nBacktrace:\r\n"));
    EXPECT_TRUE(text.contains("\r\nMemory map:\r\n"));
    EXPECT_TRUE(text.contains("zunta-teb"));
    EXPECT_EQ(QFileInfo(report).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);

    // The helper's request, byte for byte; "stop" blocks further reports.
    ASSERT_TRUE(waitFor([&] { return collector.seen().size() == 1; }, 20000));
    const HttpSeen &seen = collector.seen().first();
    EXPECT_EQ(seen.method, QByteArray("POST"));
    EXPECT_EQ(seen.path, QByteArray("/crash-report?rev=2"));
    EXPECT_EQ(seen.headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
    EXPECT_EQ(seen.body, kBody);
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(marker); }, 10000));
    EXPECT_TRUE(says(messages, kUpdateQuestion));

    // Blocked now: the next crash sends nothing and asks again.
    const QString again = crash(QStringLiteral("127.0.0.1:%1").arg(collector.port()));
    EXPECT_TRUE(says(again, kUpdateQuestion));
    EXPECT_EQ(collector.seen().size(), 1);
}

TEST_F(CrashTest, CollectorThatNeverAnswersIsGivenUp)
{
    LocalHttpServer collector([](const HttpSeen &) { return HttpAnswer{HttpAnswer::Stall, 0, {}, {}, {}}; });
    const QString messages = crash(QStringLiteral("127.0.0.1:%1").arg(collector.port()));
    // Log off: the report's own lines end with the flag.
    EXPECT_TRUE(readFile(report).contains("Log enabled: 0\r\n\r\nBacktrace:"));
    // Not blocked and no restart (the engine never started): the message
    // with the crash time and "N".
    EXPECT_TRUE(says(messages, kCrashMessage, 40000));
    EXPECT_EQ(collector.seen().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(marker));
    const QString text = QString::fromUtf8(readFile(messages));
    const qsizetype at = text.indexOf(kCrashMessage) + kCrashMessage.size();
    const QString tracking = text.mid(at, 15);
    EXPECT_TRUE(tracking.endsWith(u'N')) << tracking.toStdString();
    EXPECT_TRUE(QDateTime::fromString(tracking.left(14), QStringLiteral("yyyyMMddHHmmss")).isValid());
}

TEST_F(CrashTest, ALinkPlantedAsTheReportIsNotFollowed)
{
    const QString target = home.write(QStringLiteral("elsewhere/target.txt"), "keep me");
    ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                  | QFile::ReadOther));
    ASSERT_TRUE(QFile::link(target, report));
    LocalHttpServer collector([](const HttpSeen &) { return HttpAnswer{HttpAnswer::Normal, 200, "OK", {}, "stop"}; });
    const QString messages = crash(QStringLiteral("127.0.0.1:%1").arg(collector.port()));
    EXPECT_TRUE(says(messages, kUpdateQuestion));
    EXPECT_EQ(readFile(target), QByteArray("keep me"));
    EXPECT_EQ(fileMode(target), 0644);
    EXPECT_EQ(QFile::symLinkTarget(report), target);
}

TEST_F(CrashTest, RestartOnlyAfterTheCrashedProcessHasGone)
{
    // The helper as the filter starts it, for a "crashed" process that is
    // still ending; restart is on.
    QProcess crashed;
    crashed.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(crashed.waitForStarted());
    const QString now = QString::number(QDateTime::currentSecsSinceEpoch());
    auto helper = startProcess(program, {QString::fromLatin1(kCrashHelperSwitch), QString::number(crashed.processId()),
                                         now, QStringLiteral("20260101000000"), QStringLiteral("0"), QStringLiteral("1"),
                                         bin + QLatin1Char('/'), QString()});
    // The restarted program's settings load makes its ini file beside it.
    const QString ini = bin + QStringLiteral("/zunta-teb.ini");
    EXPECT_FALSE(waitFor([&] { return QFileInfo::exists(ini); }, 1500));
    EXPECT_EQ(helper->state(), QProcess::Running);
    crashed.kill();
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(ini); }, 15000));
    EXPECT_TRUE(ended(*helper));
    EXPECT_EQ(helper->exitCode(), 0);

    // The restarted program runs on its own: close it, and make sure nothing
    // of this test outlives it.
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(InstanceChannel::socketPathFor(program)); }, 20000));
    auto closer = startProcess(program, {QStringLiteral("/exit")});
    EXPECT_TRUE(ended(*closer, 30000));
    EXPECT_FALSE(QFileInfo::exists(InstanceChannel::socketPathFor(program)));
    EXPECT_EQ(killCopies(program), 0);
}

TEST(CrashRules, RestartRule)
{
    struct Case
    {
        bool sipStarted;
        qint64 startTime, now;
        bool restart;
    } cases[] = {
        {true, 1000, 1011, true},   // 11 seconds: restart
        {true, 1000, 1010, false},  // 10 seconds: too early
        {true, 1000, 1000, false},
        {true, 1000, 900, false},   // the clock went back
        {false, 1000, 5000, false}, // the engine never started
        {true, 1000, 100000, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CrashShouldRestart(c.sipStarted, c.startTime, c.now), c.restart)
            << c.sipStarted << ' ' << c.startTime << ' ' << c.now;
}

TEST(CrashRules, CollectorBodyAndFileNames)
{
    EXPECT_EQ(CrashCollectorBody(), kBody);
    EXPECT_EQ(CrashReportFile(QStringLiteral("/s/")), QStringLiteral("/s/crash-dump_3.22.3.5.txt"));
    EXPECT_EQ(CrashBlockMarker(QStringLiteral("/s/")), QStringLiteral("/s/block_3.22.3.5.dat"));
}
