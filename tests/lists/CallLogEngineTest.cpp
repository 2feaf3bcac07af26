// The call log with the real engine: a call to a sipp server is logged once,
// with its type and duration, under the number its SIP address gives, and
// calls back to that number.
#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>

#include <QTest>

#include "core/TextUtil.h"
#include "engine/EngineConfig.h"
#include "engine/EngineState.h"
#include "engine/SipEngine.h"
#include "lists/Calls.h"
#include "settings/SettingsStore.h"
#include "support/PeerProcess.h"
#include "tests/lists/ListsTestSupport.h"
#include "ui/CListCtrl_SortItemsEx.h"

using namespace zt::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Gives each test a running engine and a local account that places calls without registering
// anywhere. The engine is one shared instance, so TearDown has to stop it before the next test
// starts it with its own settings.
class CallLogEngine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        theSettings.accountId = 0;
        theSettings.singleMode = true;
        EngineConfig config;
        config.accountId = 1; // not the local mode: no fixed ports
        config.sourcePort = freeUdpPort();
        // Keeps the update check from ever being due during the test.
        config.updatesInterval = QStringLiteral("never");
        ASSERT_TRUE(SipEngine::instance().Start(config) && engineState().sipStarted.load());
        ASSERT_EQ(pjsua_acc_add_local(engineState().udpTransportId.load(), PJ_TRUE, &account), PJ_SUCCESS);
    }
    void TearDown() override
    {
        SipEngine::instance().Stop();
        // Hooks left in the shared engine would still be called in a later test.
        SipEngine::instance().setHooks({});
    }

    // Once a call is over the library may no longer know its id. That failure is reported as the
    // disconnected state, so a wait for the end of the call finishes instead of timing out.
    static pjsua_call_info Info(pjsua_call_id id)
    {
        pjsua_call_info info;
        pj_bzero(&info, sizeof info);
        if (pjsua_call_get_info(id, &info) != PJ_SUCCESS)
            info.state = PJSIP_INV_STATE_DISCONNECTED;
        return info;
    }

    pjsua_acc_id account = PJSUA_INVALID_ID;
};

} // namespace

// The test itself reports the call to the page: it adds the entry when dialling and again when
// connected, then sets the duration and the closing text. The Call-ID ties these steps to one
// entry.
TEST_F(CallLogEngine, ACallToASippServerIsLoggedOnceWithTypeAndDurationAndCallsBack)
{
    const quint16 port = freeUdpPort();
    SippPeer sipp;
    ASSERT_TRUE(sipp.run(u"uas_answer_wait_bye.xml"_s, port, 0));
    PagesHome pages;
    pages.host.engineCallNumber = true;
    Calls page;
    page.SetSort(2, false);
    page.SortColumn();

    // The library's string only points into this buffer, so the buffer has to live until the call
    // is made.
    QByteArray target = u"sip:service@127.0.0.1:%1"_s.arg(port).toUtf8();
    pj_str_t dest = pj_str(target.data());
    pjsua_call_id call = PJSUA_INVALID_ID;
    ASSERT_EQ(pjsua_call_make_call(account, &dest, nullptr, nullptr, nullptr, &call), PJ_SUCCESS);
    SipEngine::Wake();
    pjsua_call_info info = Info(call);
    const QString callId = QString::fromUtf8(info.call_id.ptr, static_cast<qsizetype>(info.call_id.slen));
    const QString remote = QString::fromUtf8(info.remote_info.ptr, static_cast<qsizetype>(info.remote_info.slen));
    // An empty id means that the call's details could not be read, and the later updates would
    // have nothing to find the entry by.
    ASSERT_FALSE(callId.isEmpty());
    page.Add(remote, u"Service"_s, 0, callId);

    // Each state of the call comes back to the same entry.
    ASSERT_TRUE(waitFor([&] { return Info(call).state == PJSIP_INV_STATE_CONFIRMED; }, 10000))
        << sipp.output().toStdString();
    page.Add(remote, u"Service"_s, 0, callId);
    // Waiting for a full second makes the stored duration differ from the 0 of an entry that was
    // never updated.
    ASSERT_TRUE(waitFor([&] { return Info(call).connect_duration.sec >= 1; }, 5000));
    info = Info(call);
    // Rounds to the nearest second: 1 s 499 ms gives 1, 1 s 500 ms gives 2.
    const int seconds = static_cast<int>(info.connect_duration.sec) + (info.connect_duration.msec > 499 ? 1 : 0);
    ASSERT_EQ(pjsua_call_hangup(call, 0, nullptr, nullptr), PJ_SUCCESS);
    SipEngine::Wake();
    ASSERT_TRUE(waitFor([&] { return Info(call).state == PJSIP_INV_STATE_DISCONNECTED; }, 10000));
    page.SetDuration(seconds, callId);
    page.SetInfo(u"Call Ended"_s, callId);
    ASSERT_TRUE(sipp.waitForExit(10000));
    EXPECT_EQ(sipp.exitCode(), 0) << sipp.output().toStdString();

    ASSERT_EQ(page.list()->topLevelItemCount(), 1);
    QTreeWidgetItem *item = page.list()->topLevelItem(0);
    // The logged number loses the "sip:" but keeps the port, without which a call back would not
    // reach this server.
    const QString number = u"service@127.0.0.1:%1"_s.arg(port);
    EXPECT_EQ(item->text(0), u"Service"_s);
    EXPECT_EQ(item->text(1), number);
    EXPECT_EQ(item->text(3), FormatDuration(seconds));
    EXPECT_EQ(item->text(4), u"Call Ended"_s);
    CallLogEntry stored;
    // Reads the entry back from the stored settings, so this checks what was saved and not only
    // what the list shows.
    ParseCallEntry(pages.reread().readString(u"Calls", u"0"), stored);
    EXPECT_EQ(stored.number, number);
    EXPECT_EQ(stored.type, CallLogEntry::Outgoing);
    EXPECT_EQ(stored.duration, seconds);
    EXPECT_GE(stored.duration, 1);

    // Calling back dials the logged number (an outgoing entry with the dial rules).
    pages.host.defaultAction = u"call"_s;
    item->setSelected(true);
    page.list()->setFocus();
    QTest::keyClick(page.list(), Qt::Key_Return);
    // Stops the test here if nothing was dialled, as the lines below read the first element.
    ASSERT_EQ(pages.host.placed.size(), 1u);
    EXPECT_EQ(pages.host.placed[0].number, number);
    EXPECT_FALSE(pages.host.placed[0].message);
    EXPECT_FALSE(pages.host.placed[0].unchanged);
}
