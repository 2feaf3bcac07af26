// Start-up and single instance between real processes. Copies of this test
// binary run the real start-up (settings load, crash filter, instance channel,
// switches) in the role below, with a stand-in for the main window that logs
// what reaches it; the program itself is started for the switches that end
// before any window.
#include <gtest/gtest.h>

#include <csignal>

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include "AppTestSupport.h"
#include "app/AskUser.h"
#include "app/CvelmorixApp.h"
#include "platform/InstanceChannel.h"
#include "settings/SettingsStore.h"

using namespace zt::test;

namespace {
QString env(const char *name)
{
    return qEnvironmentVariable(name);
}
} // namespace

// One start of the program: ZT_CMDLINE is its command line, ZT_LOG its log,
// ZT_ANSWER the stand-in window's copy-data answer, ZT_GO (optional) a file
// to wait for before starting, so that several start at the same moment.
TEST(AppRole, DISABLED_Start)
{
    const QString log = env("ZT_LOG");
    if (!env("ZT_GO").isEmpty())
        waitFor([] { return QFile::exists(env("ZT_GO")); }, 10000);
    bool closing = false;
    // ZT_ANSWERS: the answers to the questions, in order ("yes,no").
    QStringList answers = env("ZT_ANSWERS").split(u',', Qt::SkipEmptyParts);
    if (!answers.isEmpty()) {
        SetAskUserAnswerer([log, answers](const QString &text) mutable {
            appendLine(log, QStringLiteral("asked ") + text);
            return answers.isEmpty() || answers.takeFirst() != u"yes" ? QMessageBox::No : QMessageBox::Yes;
        });
    }
    CvelmorixApp app([&](CvelmorixApp &a, const QString &commandLine) {
        InstanceChannel *channel = a.channel();
        channel->copyDataHandler = [log](quint32 id, const QString &text, bool) {
            appendLine(log, QStringLiteral("copydata %1 %2").arg(id).arg(text));
            return env("ZT_ANSWER").toUInt();
        };
        channel->showHandler = [log] { appendLine(log, QStringLiteral("show")); };
        channel->closeHandler = [log, &closing] {
            appendLine(log, QStringLiteral("close"));
            closing = true;
            // The window's last save comes a little later, as a real one's does.
            QTimer::singleShot(300, [log] {
                QDir().mkpath(theSettings.dataFolder);
                theSettings.Save();
                appendLine(log, QStringLiteral("saved"));
                QCoreApplication::quit();
            });
        };
        appendLine(log, QStringLiteral("window ") + commandLine);
        return true;
    });
    const bool run = app.InitInstance(QCoreApplication::applicationFilePath(), env("ZT_CMDLINE"));
    // The crash filter would start this test binary as its helper: not here.
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP})
        ::signal(sig, SIG_DFL);
    appendLine(log, run ? QStringLiteral("running") : QStringLiteral("ended"));
    if (run) {
        QTimer::singleShot(40000, [] { QCoreApplication::quit(); });
        QCoreApplication::exec();
        app.ExitInstance();
    }
    appendLine(log, QStringLiteral("exit"));
}

class AppStartupTest : public ::testing::Test
{
protected:
    TempHome home;
    QString bin = home.file(QStringLiteral("bin"));
    QString program = copyProgram(QCoreApplication::applicationFilePath(), bin);
    int starts = 0;

    struct Start
    {
        std::unique_ptr<QProcess> process;
        QString log;
        QStringList lines() const { return logLines(log); }
    };

    Start start(const QString &commandLine, quint32 answer = 0, const QString &exe = {}, const QString &go = {},
                const QString &answers = {})
    {
        Start s;
        s.log = home.file(QStringLiteral("start%1.log").arg(++starts));
        s.process = startProcess(exe.isEmpty() ? program : exe,
                                 {QStringLiteral("--gtest_also_run_disabled_tests"),
                                  QStringLiteral("--gtest_filter=AppRole.DISABLED_Start")},
                                 {QStringLiteral("ZT_CMDLINE=") + commandLine, QStringLiteral("ZT_LOG=") + s.log,
                                  QStringLiteral("ZT_ANSWER=%1").arg(answer), QStringLiteral("ZT_GO=") + go,
                                  QStringLiteral("ZT_ANSWERS=") + answers});
        return s;
    }
    Start first(const QString &commandLine = {}, quint32 answer = 0)
    {
        Start s = start(commandLine, answer);
        EXPECT_TRUE(waitFor([&] { return s.lines().contains(QStringLiteral("running")); }, 15000));
        return s;
    }
    // A start that hands over or acts and ends.
    QStringList second(const QString &commandLine)
    {
        Start s = start(commandLine);
        EXPECT_TRUE(ended(*s.process, 30000));
        return s.lines();
    }
    void makeInstalled()
    {
        home.write(QStringLiteral(".local/share/ZUNTA Teb/install.conf"), "[Install]\nFolder=" + bin.toUtf8() + "\n");
    }
};

TEST_F(AppStartupTest, SecondStartsHandOverToTheFirst)
{
    Start running = first(QString(), 1);
    EXPECT_EQ(running.lines().first(), QStringLiteral("window "));

    struct Case
    {
        QString commandLine;
        QStringList delivered; // what the running instance sees
    } cases[] = {
        {QString(), {QStringLiteral("show")}},
        // A non-zero answer brings the running window forward.
        {QStringLiteral("sip:123"), {QStringLiteral("copydata 1 sip:123"), QStringLiteral("show")}},
        {QStringLiteral("/answer"), {QStringLiteral("copydata 1 /answer"), QStringLiteral("show")}},
        {QStringLiteral("/minimized"), {}},
        // Another letter case is no switch: it is handed over like any text.
        {QStringLiteral("/RESET"), {QStringLiteral("copydata 1 /RESET"), QStringLiteral("show")}},
        {QStringLiteral("/dtmf:12 sip:Ünïcode"), {QStringLiteral("copydata 1 /dtmf:12 sip:Ünïcode"), QStringLiteral("show")}},
    };
    qsizetype seen = running.lines().size();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.commandLine.toStdString());
        const QStringList lines = second(c.commandLine);
        EXPECT_EQ(lines, (QStringList{QStringLiteral("ended"), QStringLiteral("exit")}));
        const QStringList now = running.lines();
        EXPECT_EQ(now.mid(seen), c.delivered);
        seen = now.size();
    }

    // "/exit" ends only after the running instance has saved and gone.
    const QStringList exitLines = second(QStringLiteral("/exit"));
    EXPECT_EQ(exitLines, (QStringList{QStringLiteral("ended"), QStringLiteral("exit")}));
    EXPECT_EQ(running.lines().mid(seen), (QStringList{QStringLiteral("close"), QStringLiteral("saved"),
                                                      QStringLiteral("exit")}));
    EXPECT_TRUE(ended(*running.process));
}

TEST_F(AppStartupTest, ZeroAnswerLeavesTheWindowWhereItIs)
{
    Start running = first(QString(), 0);
    second(QStringLiteral("sip:7"));
    EXPECT_EQ(running.lines().mid(1), (QStringList{QStringLiteral("running"), QStringLiteral("copydata 1 sip:7")}));
    second(QStringLiteral("/exit"));
    EXPECT_TRUE(ended(*running.process));
}

TEST_F(AppStartupTest, StartDuringTheLastSaveTakesOver)
{
    Start running = first();
    Start closer = start(QStringLiteral("/exit"));
    ASSERT_TRUE(waitFor([&] { return running.lines().contains(QStringLiteral("close")); }, 15000));
    // The running instance is on its way out: this start waits for it and
    // becomes the running instance with its own command line.
    Start next = start(QStringLiteral("sip:9"));
    ASSERT_TRUE(waitFor([&] { return next.lines().contains(QStringLiteral("running")); }, 20000));
    EXPECT_EQ(next.lines().first(), QStringLiteral("window sip:9"));
    EXPECT_FALSE(running.lines().contains(QStringLiteral("copydata 1 sip:9")));
    EXPECT_TRUE(ended(*running.process));
    EXPECT_TRUE(ended(*closer.process));
    second(QStringLiteral("/exit"));
    EXPECT_TRUE(ended(*next.process));
}

TEST_F(AppStartupTest, CopyAtAnotherPathRunsBeside)
{
    Start running = first();
    const QString other = copyProgram(program, home.file(QStringLiteral("portable")));
    Start beside = start(QStringLiteral("sip:1"), 0, other);
    EXPECT_TRUE(waitFor([&] { return beside.lines().contains(QStringLiteral("running")); }, 15000));
    EXPECT_EQ(beside.lines().first(), QStringLiteral("window sip:1"));
    EXPECT_EQ(running.lines(), (QStringList{QStringLiteral("window "), QStringLiteral("running")}));

    // Each "/exit" closes its own copy only.
    second(QStringLiteral("/exit"));
    EXPECT_TRUE(ended(*running.process));
    EXPECT_EQ(beside.process->state(), QProcess::Running);
    Start closer = start(QStringLiteral("/exit"), 0, other);
    EXPECT_TRUE(ended(*closer.process));
    EXPECT_TRUE(ended(*beside.process));
}

TEST_F(AppStartupTest, KilledInstanceIsReplaced)
{
    Start running = first();
    running.process->kill();
    ASSERT_TRUE(ended(*running.process));
    Start next = first(QStringLiteral("sip:2"));
    EXPECT_EQ(next.lines().first(), QStringLiteral("window sip:2"));
    second(QStringLiteral("/exit"));
    EXPECT_TRUE(ended(*next.process));
}

TEST_F(AppStartupTest, SimultaneousStartsMakeOneInstance)
{
    const QString go = home.file(QStringLiteral("go"));
    std::vector<Start> all;
    for (int i = 0; i < 4; ++i)
        all.push_back(start(QString(), 0, {}, go));
    for (Start &s : all)
        ASSERT_TRUE(s.process->waitForStarted(20000));
    home.write(QStringLiteral("go"), {});
    auto count = [&](const QString &what) {
        int n = 0;
        for (const Start &s : all)
            n += s.lines().contains(what) ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(waitFor([&] { return count(QStringLiteral("running")) + count(QStringLiteral("ended")) == 4; }, 30000));
    EXPECT_EQ(count(QStringLiteral("running")), 1);
    // The others showed the one that runs.
    for (const Start &s : all) {
        if (s.lines().contains(QStringLiteral("running"))) {
            EXPECT_TRUE(waitFor([&] { return s.lines().count(QStringLiteral("show")) == 3; }, 30000));
        }
    }
    second(QStringLiteral("/exit"));
    for (Start &s : all)
        EXPECT_TRUE(ended(*s.process, 30000));
}

TEST_F(AppStartupTest, ResetNoAskWithARunningInstanceLeavesNoFolderBehind)
{
    makeInstalled();
    Start running = first();
    const QString roaming = home.file(QStringLiteral(".config/ZUNTA Teb"));
    const QString local = home.file(QStringLiteral(".local/state/ZUNTA Teb"));
    ASSERT_TRUE(QFileInfo::exists(roaming + QStringLiteral("/app_tests.ini")));
    home.write(QStringLiteral(".local/state/ZUNTA Teb/app_tests_log.txt"), "log");
    // A link inside the data folder: removed, its target kept.
    const QString outside = home.write(QStringLiteral("elsewhere/keep.txt"), "keep");
    ASSERT_TRUE(QFile::link(home.file(QStringLiteral("elsewhere")), roaming + QStringLiteral("/link")));

    const QStringList lines = second(QStringLiteral("/resetnoask"));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("ended"), QStringLiteral("exit")}));
    EXPECT_TRUE(ended(*running.process));
    // The running instance saved before the folders went: nothing came back.
    EXPECT_TRUE(running.lines().contains(QStringLiteral("saved")));
    EXPECT_FALSE(QFileInfo::exists(roaming));
    EXPECT_FALSE(QFileInfo::exists(local));
    EXPECT_EQ(readFile(outside), QByteArray("keep"));
}

TEST_F(AppStartupTest, ResetKeepsAnInstallersLocalFolder)
{
    makeInstalled();
    home.write(QStringLiteral(".local/state/ZUNTA Teb/Uninstall.exe"), "u");
    Start s = first();
    second(QStringLiteral("/exit"));
    ASSERT_TRUE(ended(*s.process));
    // No one answers "/reset"'s question here (offscreen): its default is No.
    EXPECT_EQ(second(QStringLiteral("/reset")), (QStringList{QStringLiteral("ended"), QStringLiteral("exit")}));
    EXPECT_TRUE(QFileInfo::exists(home.file(QStringLiteral(".config/ZUNTA Teb"))));

    second(QStringLiteral("/resetnoask"));
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral(".config/ZUNTA Teb"))));
    EXPECT_TRUE(QFileInfo::exists(home.file(QStringLiteral(".local/state/ZUNTA Teb/Uninstall.exe"))));
}

TEST_F(AppStartupTest, ResetAsksTwiceAndDeletesOnlyOnYesYes)
{
    makeInstalled();
    const QString roaming = home.file(QStringLiteral(".config/ZUNTA Teb"));
    const QString q1 = QStringLiteral("asked Do you want to delete user data and program settings? This action cannot be undone.");
    const QString q2 = QStringLiteral("asked Are you sure you want to delete?");
    struct Case
    {
        QString answers;
        QStringList asked;
        bool deleted;
    } cases[] = {
        {QStringLiteral("no"), {q1}, false},
        {QStringLiteral("yes,no"), {q1, q2}, false},
        {QStringLiteral("yes,yes"), {q1, q2}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answers.toStdString());
        // A running instance is closed first, whatever the answers.
        Start running = first();
        ASSERT_TRUE(QFileInfo::exists(roaming));
        Start reset = start(QStringLiteral("/reset"), 0, {}, {}, c.answers);
        ASSERT_TRUE(ended(*reset.process, 30000));
        const QStringList want = c.asked + QStringList{QStringLiteral("ended"), QStringLiteral("exit")};
        EXPECT_EQ(reset.lines(), want);
        EXPECT_TRUE(ended(*running.process));
        EXPECT_TRUE(running.lines().contains(QStringLiteral("saved")));
        EXPECT_EQ(QFileInfo::exists(roaming), !c.deleted);
    }
}

TEST_F(AppStartupTest, SwitchesWithoutARunningInstance)
{
    struct Case
    {
        QString commandLine;
        QStringList lines;
    } cases[] = {
        {QStringLiteral("/answer"), {QStringLiteral("ended"), QStringLiteral("exit")}},
        {QStringLiteral("/hangupall"), {QStringLiteral("ended"), QStringLiteral("exit")}},
        {QStringLiteral("/exit"), {QStringLiteral("ended"), QStringLiteral("exit")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.commandLine.toStdString());
        EXPECT_EQ(second(c.commandLine), c.lines);
    }
    // "/minimized" and anything else start normally; the command line goes to the window.
    Start s = first(QStringLiteral("/minimized"));
    EXPECT_EQ(s.lines().first(), QStringLiteral("window /minimized"));
    second(QStringLiteral("/exit"));
    EXPECT_TRUE(ended(*s.process));
}

// The program itself, on the offscreen platform: a first start runs with its
// main window; second starts hand over and end; "/exit" closes it after its
// last save.
TEST(Program, RunsAsOneInstanceAndEndsOnExit)
{
    TempHome home;
    const QString program = copyProgram(QStringLiteral(ZT_PROGRAM_PATH), home.file(QStringLiteral("bin")));
    const QString ini = home.file(QStringLiteral("bin/zunta-teb.ini"));
    auto first = startProcess(program, {});
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(InstanceChannel::socketPathFor(program)); }, 20000));
    const qint64 createdSize = QFileInfo(ini).size();

    // The link goes to a loopback port where nothing answers, so its call ends
    // by itself; a link the library cannot call at all is the case below.
    const QString link = QStringLiteral("sip:123@127.0.0.1:%1").arg(freeUdpPort());
    for (const QString &arg : {QString(), link, QStringLiteral("/answer"), QStringLiteral("/minimized")}) {
        SCOPED_TRACE(arg.toStdString());
        auto p = startProcess(program, arg.isEmpty() ? QStringList() : QStringList{arg});
        ASSERT_TRUE(ended(*p, 20000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
        EXPECT_EQ(first->state(), QProcess::Running);
    }

    auto closer = startProcess(program, {QStringLiteral("/exit")});
    ASSERT_TRUE(ended(*closer, 30000));
    // "/exit" returned only after the first had saved and let go.
    EXPECT_GT(QFileInfo(ini).size(), createdSize);
    EXPECT_FALSE(QFileInfo::exists(InstanceChannel::socketPathFor(program)));
    ASSERT_TRUE(ended(*first, 10000));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);

    // Without a running instance these end at once.
    for (const QString &arg : {QStringLiteral("/answer"), QStringLiteral("/hangupall"), QStringLiteral("/exit")}) {
        SCOPED_TRACE(arg.toStdString());
        auto p = startProcess(program, {arg});
        ASSERT_TRUE(ended(*p));
        EXPECT_EQ(p->exitCode(), 0);
    }
}

// A link the library cannot call ("sip:123" through the server-less local
// account) raises an error box. The hand-over is answered before the box
// shows, so its start ends well inside its own 10 s wait; the next hand-over
// and "/exit" arrive while the box is open, and the program still ends with
// its last save and without a crash.
TEST(Program, UncallableLinkThenHandOverThenExit)
{
    TempHome home;
    const QString program = copyProgram(QStringLiteral(ZT_PROGRAM_PATH), home.file(QStringLiteral("bin")));
    const QString ini = home.file(QStringLiteral("bin/zunta-teb.ini"));
    auto first = startProcess(program, {});
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(InstanceChannel::socketPathFor(program)); }, 20000));
    const qint64 createdSize = QFileInfo(ini).size();
    for (const QString &arg : {QStringLiteral("sip:123"), QStringLiteral("/answer"), QStringLiteral("/exit")}) {
        SCOPED_TRACE(arg.toStdString());
        auto p = startProcess(program, {arg});
        ASSERT_TRUE(ended(*p, 8000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
    }
    ASSERT_TRUE(ended(*first, 10000));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_GT(QFileInfo(ini).size(), createdSize);
    EXPECT_FALSE(QFileInfo::exists(InstanceChannel::socketPathFor(program)));
}

// Started where there is no desktop session (a terminal over ssh, a service):
// one line that says why, and a failure exit instead of Qt's abort.
TEST(Program, WithoutADisplaySaysSoAndFails)
{
    TempHome home;
    const QString program = copyProgram(QStringLiteral(ZT_PROGRAM_PATH), home.file(QStringLiteral("bin")));
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        e.remove(QLatin1String(name));
    p.setProcessEnvironment(e);
    p.start(program, {});
    ASSERT_TRUE(p.waitForFinished(15000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    const QStringList lines = QString::fromLocal8Bit(p.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.first().contains(u"xvfb-run")) << lines.first().toStdString();
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("bin/zunta-teb.ini")))) << "nothing was started";
}

// The switch that crashes the program on purpose exists only in the crash
// tests' own build: the program a user runs has no such text in it.
TEST(Program, CarriesNoCrashTestSwitch)
{
    const QByteArray bytes = readFile(QStringLiteral(ZT_PROGRAM_PATH));
    ASSERT_GT(bytes.size(), 1 << 20);
    const QString name = QStringLiteral("zt-crash-test");
    EXPECT_FALSE(bytes.contains(name.toLatin1()));
    EXPECT_FALSE(bytes.contains(QByteArray(reinterpret_cast<const char *>(name.utf16()), name.size() * 2)));
    const QByteArray testBuild = readFile(QStringLiteral(ZT_CRASH_TEST_PROGRAM_PATH));
    EXPECT_TRUE(testBuild.contains(QByteArray(reinterpret_cast<const char *>(name.utf16()), name.size() * 2)))
        << "the check looks for the text as the code writes it";
}
