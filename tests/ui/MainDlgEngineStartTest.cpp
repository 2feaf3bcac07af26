// The main window's engine start as the program runs it: in the background,
// with the window up before the engine, and a stop while the start is still
// under way.
#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>

#include <QCoreApplication>
#include <QMessageBox>

#include "MainDlgFixture.h"
#include "engine/EngineState.h"
#include "engine/SipEngine.h"

using namespace zt::test;

namespace {

struct EngineStartFixture : MainDlgFixture
{
    std::unique_ptr<CmainDlg> window;

    EngineStartFixture()
    {
        theSettings.sourcePort = freeUdpPort();
        theSettings.updatesInterval = QStringLiteral("never");
        window = makeWindow();
        CmainDlg::startEngineInBackground = true;
    }
    ~EngineStartFixture()
    {
        window.reset();
        CmainDlg::startEngineInBackground = false;
        CmainDlg::messageBoxAnswer = nullptr;
    }
};

int udpPort()
{
    pjsua_transport_info info;
    return pjsua_transport_get_info(engineState().udpTransportId.load(), &info) == PJ_SUCCESS
               ? pj_sockaddr_get_port(&info.local_addr)
               : 0;
}

} // namespace

TEST(MainDlgEngineStartTest, WindowComesFirstAndTheEngineFollows)
{
    EngineStartFixture f;
    f.window->AfterCreate();
    // AfterCreate returned without the engine: the window is up and the
    // event loop runs while the library starts.
    EXPECT_TRUE(f.window->isVisible());
    EXPECT_TRUE(f.window->sipStackStarting());
    EXPECT_FALSE(engineState().sipStarted.load());
    // A second request while starting changes nothing.
    f.window->StartSipStack();
    ASSERT_TRUE(waitFor([] { return engineState().sipStarted.load(); }, 15000));
    EXPECT_FALSE(f.window->sipStackStarting());
    EXPECT_EQ(udpPort(), theSettings.sourcePort);
    // The start's own steps ran on this thread once it was over.
    EXPECT_TRUE(pjsua_acc_is_valid(engineState().localAccountId.load()));
}

TEST(MainDlgEngineStartTest, StopWhileStartingCancelsTheStartAndALaterStartWorks)
{
    EngineStartFixture f;
    int questions = 0;
    CmainDlg::messageBoxAnswer = [&](const QString &) {
        ++questions;
        return int(QMessageBox::Cancel);
    };
    f.window->AfterCreate();
    ASSERT_TRUE(f.window->sipStackStarting());
    f.window->StopSipStack();
    EXPECT_FALSE(f.window->sipStackStarting());
    EXPECT_FALSE(engineState().sipStarted.load());
    // The cancelled start's completion, if queued, finds nothing to do.
    QCoreApplication::processEvents();
    EXPECT_FALSE(engineState().sipStarted.load());
    EXPECT_EQ(questions, 0);
    // Its port was let go: the next start takes it again.
    f.window->StartSipStack();
    ASSERT_TRUE(waitFor([] { return engineState().sipStarted.load(); }, 15000));
    EXPECT_EQ(udpPort(), theSettings.sourcePort);
    f.window->StopSipStack();
    EXPECT_FALSE(engineState().sipStarted.load());
}
