// "Exit" ends the program, whatever windows and calls are open.
#include <gtest/gtest.h>

#include <csignal>

#include "DesktopSupport.h"
#include "support/PeerProcess.h"

using namespace zt::test;

namespace {

enum class Exit { CtrlQ, Signal, SecondStart };

struct ExitCase
{
    const char *name;
    Exit how;
    friend void PrintTo(const ExitCase &c, std::ostream *os) { *os << c.name; }
};

class ExitDuringCallTest : public ::testing::TestWithParam<ExitCase>
{
};

} // namespace

// Multi-call mode with the answered call in the call/chat window: that
// window turns a close into the end of its call, which must not stop the exit.
TEST_P(ExitDuringCallTest, EndsTheProcess)
{
    TempHome home;
    Program program(home);
    const quint16 port = freeUdpPort();
    program.writeSettings({QStringLiteral("sourcePort=%1").arg(port), QStringLiteral("enableLocalAccount=1"),
                           QStringLiteral("accountId=0"), QStringLiteral("singleMode=0")});
    const auto main = program.start();
    ASSERT_TRUE(main);
    SippPeer caller;
    ASSERT_TRUE(startCallFrom200(caller, port));
    ASSERT_TRUE(program.window(QStringLiteral("Incoming Call")));
    ASSERT_EQ(program.second({QStringLiteral("/answer")}), 0);
    ASSERT_TRUE(program.window(QStringLiteral("200"))) << "the call's tab in the call/chat window";

    if (GetParam().how == Exit::CtrlQ)
        ASSERT_TRUE(desktop().keyTo(main->id, QStringLiteral("ctrl+q")));
    else
        EXPECT_EQ(program.second({QStringLiteral("/exit")}), 0);
    ASSERT_TRUE(program.ended(20000)) << "the process ends";
    EXPECT_EQ(program.process().exitCode(), 0);
    EXPECT_TRUE(caller.waitForExit(15000)) << caller.output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ways, ExitDuringCallTest,
                         ::testing::Values(ExitCase{"CtrlQ", Exit::CtrlQ}, ExitCase{"SecondStart", Exit::SecondStart}),
                         [](const auto &info) { return std::string(info.param.name); });

namespace {

class ExitUnderBoxTest : public ::testing::TestWithParam<ExitCase>
{
};

} // namespace

// The account that fails to add leaves its box open on the main window; an
// exit then must close the box and end cleanly, not free the window under it.
TEST_P(ExitUnderBoxTest, EndsCleanly)
{
    TempHome home;
    Program program(home);
    const QString ini = QStringLiteral("[Settings]\r\nsourcePort=%1\r\naccountId=1\r\nenableLocalAccount=0\r\n"
                                       "[Account1]\r\nusername=100\r\ndomain=bad host\r\n")
                            .arg(freeUdpPort());
    home.write(QStringLiteral("bin/zunta-teb.ini"),
               QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(ini.utf16()), ini.size() * 2));
    ASSERT_TRUE(program.start());
    // The box: a second window of the program, titled as the program.
    ASSERT_TRUE(waitFor([&] { return program.shownWindows().size() >= 2; }, 20000));

    if (GetParam().how == Exit::SecondStart)
        EXPECT_EQ(program.second({QStringLiteral("/exit")}), 0);
    else
        ::kill(static_cast<pid_t>(program.pid()), SIGTERM);
    ASSERT_TRUE(program.ended(20000));
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process().exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, ExitUnderBoxTest,
                         ::testing::Values(ExitCase{"Signal", Exit::Signal}, ExitCase{"SecondStart", Exit::SecondStart}),
                         [](const auto &info) { return std::string(info.param.name); });
