// A logout or shutdown sends SIGTERM: the program must end as its "Exit"
// command does, saving its settings, and not ignore the signal.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include <unistd.h>

#include <QFileInfo>

#include "AppTestSupport.h"
#include "platform/InstanceChannel.h"

using namespace zt::test;

class TerminationTest : public ::testing::TestWithParam<int>
{
};

TEST_P(TerminationTest, SignalEndsTheProgramAfterItsLastSave)
{
    TempHome home;
    const QString program = copyProgram(QStringLiteral(ZT_PROGRAM_PATH), home.file(QStringLiteral("bin")));
    const QString ini = home.file(QStringLiteral("bin/zunta-teb.ini"));
    auto p = startProcess(program, {});
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(InstanceChannel::socketPathFor(program)); }, 20000));
    const qint64 createdSize = QFileInfo(ini).size();

    ::kill(static_cast<pid_t>(p->processId()), GetParam());
    ASSERT_TRUE(ended(*p, 20000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
    // The first start's file holds only its header; the exit saved the settings.
    EXPECT_GT(QFileInfo(ini).size(), createdSize);
    EXPECT_FALSE(QFileInfo::exists(InstanceChannel::socketPathFor(program)));
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

// "/exit" reports an instance that does not end: it waits its full minute,
// then says so and fails, instead of passing for a closed program.
TEST(ExitSenderTest, FailsWhenTheRunningInstanceDoesNotEnd)
{
    TempHome home;
    const QString program = copyProgram(QStringLiteral(ZT_PROGRAM_PATH), home.file(QStringLiteral("bin")));
    // In a process group of its own: a stopped process in a group that loses
    // its last tie to the rest of the session (the shell that started the
    // tests ends) gets SIGHUP and SIGCONT from the kernel, which the program
    // takes for a logout and ends.
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->setChildProcessModifier([] { ::setpgid(0, 0); });
    p->start(program, {});
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(InstanceChannel::socketPathFor(program)); }, 20000));
    ::kill(static_cast<pid_t>(p->processId()), SIGSTOP); // alive, but answers nothing

    auto closer = startProcess(program, {QStringLiteral("/exit")}, {}, home.file(QStringLiteral("closer.err")));
    ASSERT_TRUE(ended(*closer, 90000));
    EXPECT_EQ(closer->exitStatus(), QProcess::NormalExit);
    const QByteArray said = readFile(home.file(QStringLiteral("closer.err")));
    EXPECT_NE(closer->exitCode(), 0) << said.toStdString() << "\nthe instance "
                                     << (p->state() == QProcess::Running
                                             ? std::string("still runs")
                                             : "has ended, "
                                                   + std::string(p->exitStatus() == QProcess::CrashExit ? "by signal "
                                                                                                        : "with code ")
                                                   + std::to_string(p->exitCode()));
    EXPECT_TRUE(said.contains("did not end")) << said.toStdString();

    ::kill(static_cast<pid_t>(p->processId()), SIGCONT);
    EXPECT_TRUE(ended(*p, 20000)) << "the close asked for still ends it once it runs again";
}
