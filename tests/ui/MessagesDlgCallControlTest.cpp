// The call window with the real call control: the engine's callbacks, the
// main window's call handlers and sipp as the peer.
#include <gtest/gtest.h>

#include <algorithm>

#include <pjsua-lib/pjsua.h>

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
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

// Two callers ringing at once: the first popup is kept on the screen where
// the last one stood (clamped back from a place beyond it), the second comes
// 22 pixels down and right of it as far as the screen's edge allows; closing a popup only dismisses it, unless
// calls may not be ignored: then closing declines the call.
TEST_F(MessagesDlgCallControlTest, PopupsCascadeStayOnScreenAndCloseDeclinesOnlyWhenCallsCannotBeIgnored)
{
    theSettings.bringToFrontOnIncoming = true;
    theSettings.ringinX = 100000;
    theSettings.ringinY = 100000;
    PjsuaPeer ann, ben;
    ASSERT_TRUE(ann.run(freeUdpPort(), {QStringLiteral("--id=sip:ann@127.0.0.1")}));
    ASSERT_TRUE(ben.run(freeUdpPort(), {QStringLiteral("--id=sip:ben@127.0.0.1")}));
    const auto popupCount = [&] { return window->ringinDialogs.size(); };
    ann.send(QStringLiteral("m"));
    ann.send(QStringLiteral("sip:me@127.0.0.1:%1").arg(port));
    ASSERT_TRUE(waitFor([&] { return popupCount() == 1; }, 10000)) << ann.output().toStdString();
    auto *first = qobject_cast<RinginDlg *>(window->ringinDialogs.first());
    ASSERT_NE(first, nullptr);
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    // Pulled back to the edge of the screen; only the window frame, which
    // does not exist yet when the popup is placed, may reach past it.
    const QRect placed = first->frameGeometry();
    const QSize frame = placed.size() - first->size();
    EXPECT_TRUE(work.contains(placed.topLeft()));
    EXPECT_LE(placed.right(), work.right() + frame.width()) << placed.x() << " " << placed.width();
    EXPECT_LE(placed.bottom(), work.bottom() + frame.height()) << placed.y() << " " << placed.height();
    EXPECT_GT(placed.right(), work.right() - frame.width() - 1) << "not at the edge";

    ben.send(QStringLiteral("m"));
    ben.send(QStringLiteral("sip:me@127.0.0.1:%1").arg(port));
    ASSERT_TRUE(waitFor([&] { return popupCount() == 2; }, 10000)) << ben.output().toStdString();
    auto *second = qobject_cast<RinginDlg *>(window->ringinDialogs.last());
    ASSERT_NE(second, nullptr);
    // 22 pixels down and right of the first, but held at the edge it stands on.
    const QPoint cascade = first->frameGeometry().topLeft() + QPoint(22, 22);
    const QSize size = second->frameGeometry().size();
    EXPECT_EQ(second->frameGeometry().topLeft(),
              QPoint(std::min(cascade.x(), work.right() + 1 - size.width()),
                     std::min(cascade.y(), work.bottom() + 1 - size.height())));
    EXPECT_TRUE(work.contains(second->frameGeometry()));
    const int annCall = first->callId;
    const int benCall = second->callId;

    // Closed while calls may be ignored: gone, and the call still rings.
    theSettings.noIgnoreCall = false;
    second->close();
    ASSERT_TRUE(waitFor([&] { return popupCount() == 1; }, 5000));
    pjsua_call_info info;
    ASSERT_EQ(pjsua_call_get_info(benCall, &info), PJ_SUCCESS);
    EXPECT_TRUE(info.state == PJSIP_INV_STATE_INCOMING || info.state == PJSIP_INV_STATE_EARLY) << info.state;

    // Closed while they may not: the call is declined.
    theSettings.noIgnoreCall = true;
    first->close();
    EXPECT_TRUE(waitFor([&] {
        pjsua_call_info i;
        return pjsua_call_get_info(annCall, &i) != PJ_SUCCESS || i.state == PJSIP_INV_STATE_DISCONNECTED;
    }, 10000));
    theSettings.noIgnoreCall = false;
    theSettings.ringinX = 0;
    theSettings.ringinY = 0;
    pjsua_call_hangup_all();
    SipEngine::Wake();
    EXPECT_TRUE(waitFor([] { return pjsua_call_get_count() == 0; }, 10000));
}

} // namespace
