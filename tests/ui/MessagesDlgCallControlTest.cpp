// The call window with the real call control: the engine's callbacks, the
// main window's call handlers and sipp as the peer.
#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>

#include "CallEngine.h"
#include "MainDlgFixture.h"
#include "engine/CallControl.h"
#include "engine/EngineState.h"
#include "engine/SipEngine.h"
#include "support/PeerProcess.h"
#include "ui/CClosableTabCtrl.h"
#include "ui/MainDlgCalls.h"
#include "ui/MessagesDlg.h"
#include "ui/RinginDlg.h"

using namespace zt::test;

namespace {

class MessagesDlgCallControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        theSettings.singleMode = true;
        theSettings.callWaiting = true;
        theSettings.autoAnswer = QString();
        theSettings.forwarding = QString();
        theSettings.localDTMF = false;
        theSettings.noIgnoreCall = false;
        window = fx.makeWindow();
        CallControlUi::instance().Install(window.get());
        port = StartCallEngine();
        ASSERT_NE(port, 0);
    }
    void TearDown() override
    {
        StopCallEngine();
        window.reset();
    }

    MainDlgFixture fx;
    std::unique_ptr<CmainDlg> window;
    int port = 0;
};

TEST_F(MessagesDlgCallControlTest, RingingPopupShowsTheCallerAndDeclineEndsTheTabAsDeclined)
{
    SippPeer peer;
    ASSERT_TRUE(peer.run(QStringLiteral("uac_invite_declined.xml"), freeUdpPort(), static_cast<quint16>(port)));
    RinginDlg *popup = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            popup = window->ringinDialogs.isEmpty() ? nullptr : qobject_cast<RinginDlg *>(window->ringinDialogs.first());
            return popup != nullptr;
        },
        10000));
    const QString details = popup->detailsBox()->toPlainText();
    EXPECT_TRUE(details.contains(QStringLiteral("TestPhone 1.0"))) << details.toStdString();
    EXPECT_TRUE(details.contains(QStringLiteral("Diversion: "))) << details.toStdString();
    ASSERT_NE(theMessagesDlg, nullptr);
    ASSERT_EQ(theMessagesDlg->TabCount(), 1);
    MessagesTab *tab = theMessagesDlg->GetTabRecord(0);
    EXPECT_EQ(theMessagesDlg->tabs()->tabData(0).toInt(), 1); // incoming, ringing
    popup->OnDecline();
    EXPECT_TRUE(peer.waitForExit(10000));
    EXPECT_EQ(peer.exitCode(), 0) << peer.messages().toStdString();
    EXPECT_TRUE(window->ringinDialogs.isEmpty());
    ASSERT_TRUE(waitFor([&] { return tab->callId == -1; }, 5000));
    EXPECT_EQ(tab->lastSystemLine, QStringLiteral("Declined"));
}

TEST_F(MessagesDlgCallControlTest, CallFromATabShowsItsStateAndIcon)
{
    SippPeer peer;
    const quint16 peerPort = freeUdpPort();
    ASSERT_TRUE(peer.run(QStringLiteral("uas_answer_wait_bye.xml"), peerPort, 0));
    const QString number = QStringLiteral("sip:peer@127.0.0.1:%1").arg(peerPort);
    ASSERT_NE(theMessagesDlg, nullptr);
    theMessagesDlg->AddTab(number, true, nullptr, nullptr, false, false, number);
    theMessagesDlg->PlaceCallFromTab(false);
    MessagesTab *tab = theMessagesDlg->GetTabRecord(-1);
    ASSERT_NE(tab->callId, -1);
    // The call-state and media handlers bring the tab up to date by themselves.
    ASSERT_TRUE(waitFor([&] { return theMessagesDlg->tabs()->tabData(0).toInt() == 3; }, 10000))
        << theMessagesDlg->chat()->toPlainText().toStdString();
    EXPECT_EQ(tab->mediaStatus, 1);
    EXPECT_TRUE(theMessagesDlg->button(MessagesDlg::IDC_HOLD)->isVisibleTo(theMessagesDlg));
    theMessagesDlg->OnEnd();
    EXPECT_TRUE(peer.waitForExit(10000));
    EXPECT_EQ(peer.exitCode(), 0) << peer.messages().toStdString();
    ASSERT_TRUE(waitFor([&] { return tab->callId == -1; }, 5000));
    EXPECT_TRUE(theMessagesDlg->chat()->toPlainText().contains(QStringLiteral("Call Ended")));
}

} // namespace
