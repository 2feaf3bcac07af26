// Several calls at once through the call/chat window: conference Add with
// its holds, the conference menus, Last Call, the held icon, resume on tab
// selection and the attended transfer. The real engine with the call-control
// callbacks, the main window (offscreen) and sipp as the parties on 127.0.0.1.
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "CallEngine.h"
#include "MainDlgFixture.h"
#include "engine/CallContext.h"
#include "engine/CallWindowCalls.h"
#include "support/PeerProcess.h"
#include "ui/MessagesDlg.h"
#include "ui/MessagesTab.h"
#include "ui/StatusIcons.h"
#include "ui/Transfer.h"

using namespace zt::test;
using namespace Qt::StringLiterals;

namespace {

class ConferenceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetCallSettings();
        theSettings.singleMode = false;
        window = fx.makeWindow();
        CallControlUi::instance().Install(window.get());
        ASSERT_NE(StartCallEngine(), 0);
        ASSERT_NE(theMessagesDlg, nullptr);
    }

    void TearDown() override
    {
        HangUpAllWindowCalls();
        waitFor([] { return pjsua_call_get_count() == 0; }, 5000);
        StopCallEngine();
        window.reset();
    }

    // A sipp party that answers and waits for the BYE; its address.
    static QString answering(SippPeer &party, const char *user,
                             const QString &scenario = u"uas_answer_wait_bye.xml"_s)
    {
        const quint16 p = freeUdpPort();
        if (!party.run(scenario, p, 0))
            return {};
        return u"sip:%1@127.0.0.1:%2"_s.arg(QString::fromLatin1(user)).arg(p);
    }

    // A pjsua sample UA that answers every call (and every hold and resume).
    static QString answering(PjsuaPeer &party, const char *user)
    {
        if (!party.run(freeUdpPort(), {u"--auto-answer=200"_s}))
            return {};
        return party.uri(QString::fromLatin1(user));
    }

    // The call whose remote address holds `remote`, or -1.
    static int callTo(const QString &remote)
    {
        for (int id : WindowCallIds()) {
            pjsua_call_info info;
            if (pjsua_call_get_info(id, &info) == PJ_SUCCESS
                && QString::fromUtf8(info.remote_info.ptr, info.remote_info.slen).contains(remote))
                return id;
        }
        return -1;
    }

    static pjsua_call_info info(int callId)
    {
        pjsua_call_info i;
        pj_bzero(&i, sizeof i);
        if (callId < 0 || pjsua_call_get_info(callId, &i) != PJ_SUCCESS)
            i.state = PJSIP_INV_STATE_DISCONNECTED;
        return i;
    }

    static bool talking(int callId)
    {
        const pjsua_call_info i = info(callId);
        return i.state == PJSIP_INV_STATE_CONFIRMED && i.media_status == PJSUA_CALL_MEDIA_ACTIVE;
    }

    // A call placed as the user does: the dialled address, through the make-call step.
    int place(const QString &address, const QString &user)
    {
        if (!window->PlaceCall(address, false, false))
            return -1;
        int id = -1;
        waitFor([&] { return talking(id = callTo(user + u'@')); }, 10000);
        // The windows have taken the answer in: the call's tab is current and
        // active and has its "Connected" line. The library is confirmed before
        // that notice reaches the windows, and a confirmed call's notice
        // selects its tab: a test going on sooner would see its own tab
        // choice undone.
        waitFor([&] {
            const MessagesTab *tab = theMessagesDlg->GetTabRecord(-1);
            return tab && tab->callId == id && tab->mediaStatus == MEDIA_ACTIVE
                   && tab->lastSystemLine.startsWith(u"Connected"_s);
        }, 5000);
        return talking(id) ? id : -1;
    }

    static int tabOf(int callId)
    {
        for (int i = 0; i < theMessagesDlg->TabCount(); ++i)
            if (theMessagesDlg->GetTabRecord(i)->callId == callId)
                return i;
        return -1;
    }

    // The transfer dialog for the current tab's call, given an address and OK.
    static void dialogWith(int command, const QString &address)
    {
        theMessagesDlg->OnCommand(command);
        Transfer *dialog = OpenTransferDialog();
        ASSERT_NE(dialog, nullptr);
        dialog->combo()->setEditText(address);
        dialog->okButton()->click();
    }

    // The enabled state of the conference menu's items, as the window built them.
    static QMap<int, bool> conferenceItems()
    {
        theMessagesDlg->ShowCallMenu(true);
        QMap<int, bool> items;
        for (QAction *a : theMessagesDlg->callMenu(true)->actions())
            if (a->data().toInt() != 0)
                items[a->data().toInt()] = a->isEnabled();
        return items;
    }

    static int invitesIn(const SippPeer &party) { return int(party.messages().count(u"INVITE sip:"_s)); }

    MainDlgFixture fx;
    std::unique_ptr<CmainDlg> window;
};

} // namespace

TEST_F(ConferenceTest, AddKeepsTheOthersTalkingAndADeclinedAddLeavesThemAsTheyWere)
{
    SippPeer alice;
    const QString aliceUri = answering(alice, "alice");
    ASSERT_FALSE(aliceUri.isEmpty());
    const int a = place(aliceUri, u"alice"_s);
    ASSERT_GE(a, 0) << alice.messages().toStdString();

    // A declined add: alice was never held, and no conference is left of her alone.
    SippPeer busy;
    const QString busyUri = answering(busy, "busy", u"invite_busy_uas.xml"_s);
    dialogWith(MessagesDlg::ID_CONF_ADD, busyUri);
    ASSERT_TRUE(waitFor([&] { return !busy.running(); }, 10000)) << busy.output().toStdString();
    EXPECT_TRUE(waitFor([] { return pjsua_call_get_count() == 1; }, 5000));
    EXPECT_TRUE(talking(a));
    EXPECT_EQ(invitesIn(alice), 1) << alice.messages().toStdString();
    EXPECT_FALSE(WindowCallFlags(a).inConference);

    // Bob joins: his INVITE names the conference, alice talks on throughout.
    ASSERT_TRUE(theMessagesDlg->SelectTab(tabOf(a)) || theMessagesDlg->GetTabRecord(-1)->callId == a);
    SippPeer bob;
    const QString bobUri = answering(bob, "bob");
    dialogWith(MessagesDlg::ID_CONF_ADD, bobUri);
    int b = -1;
    ASSERT_TRUE(waitFor([&] { return talking(b = callTo(u"bob@"_s)); }, 10000)) << bob.messages().toStdString();
    const QByteArray aliceCallId(info(a).call_id.ptr, info(a).call_id.slen);
    EXPECT_TRUE(bob.messages().contains(u"X-Conf-Call-ID: "_s + QString::fromLatin1(aliceCallId)))
        << bob.messages().toStdString();
    EXPECT_TRUE(WindowCallFlags(a).inConference);
    EXPECT_TRUE(WindowCallFlags(b).inConference);
    EXPECT_TRUE(talking(a));
    EXPECT_EQ(invitesIn(alice), 1) << alice.messages().toStdString();
    EXPECT_EQ(invitesIn(bob), 1) << bob.messages().toStdString();
}

TEST_F(ConferenceTest, ConferenceMenuOffersWhatTheTabsCallCanDo)
{
    PjsuaPeer alice, bob;
    const int a = place(answering(alice, "alice"), u"alice"_s);
    ASSERT_GE(a, 0);
    const int b = place(answering(bob, "bob"), u"bob"_s);
    ASSERT_GE(b, 0);
    ASSERT_EQ(theMessagesDlg->GetTabRecord(-1)->callId, b);

    // Two calls apart: Merge and Add, nothing to separate or disconnect.
    QMap<int, bool> items = conferenceItems();
    EXPECT_TRUE(items.value(MessagesDlg::ID_MERGE));
    EXPECT_TRUE(items.value(MessagesDlg::ID_MERGE_ALL));
    EXPECT_TRUE(items.value(MessagesDlg::ID_CONF_ADD));
    EXPECT_FALSE(items.value(MessagesDlg::ID_SEPARATE));
    EXPECT_FALSE(items.value(MessagesDlg::ID_SEPARATE_ALL));
    EXPECT_FALSE(items.value(MessagesDlg::ID_DISCONNECT));

    // Merged: the other way round.
    theMessagesDlg->OnCommand(MessagesDlg::ID_MERGE_ALL);
    ASSERT_TRUE(waitFor([&] { return WindowCallFlags(a).inConference && WindowCallFlags(b).inConference; }, 5000));
    ASSERT_TRUE(waitFor([&] { return talking(a) && talking(b); }, 10000));
    items = conferenceItems();
    EXPECT_FALSE(items.value(MessagesDlg::ID_MERGE));
    EXPECT_TRUE(items.value(MessagesDlg::ID_CONF_ADD));
    EXPECT_TRUE(items.value(MessagesDlg::ID_SEPARATE));
    EXPECT_TRUE(items.value(MessagesDlg::ID_SEPARATE_ALL));
    EXPECT_TRUE(items.value(MessagesDlg::ID_DISCONNECT));

    // Separate takes the tab's call out; the one left is no conference.
    theMessagesDlg->OnCommand(MessagesDlg::ID_SEPARATE);
    EXPECT_TRUE(waitFor([&] { return !WindowCallFlags(b).inConference && !WindowCallFlags(a).inConference; }, 5000));
    EXPECT_TRUE(info(b).state == PJSIP_INV_STATE_CONFIRMED);
    EXPECT_FALSE(conferenceItems().value(MessagesDlg::ID_DISCONNECT));

    // Disconnect ends only the tab's call of a conference.
    theMessagesDlg->OnCommand(MessagesDlg::ID_MERGE_ALL);
    ASSERT_TRUE(waitFor([&] { return WindowCallFlags(a).inConference && WindowCallFlags(b).inConference; }, 5000));
    theMessagesDlg->OnCommand(MessagesDlg::ID_DISCONNECT);
    EXPECT_TRUE(waitFor([&] { return info(b).state == PJSIP_INV_STATE_DISCONNECTED; }, 10000));
    EXPECT_EQ(info(a).state, PJSIP_INV_STATE_CONFIRMED);
}

TEST_F(ConferenceTest, SelectingTheTabOfAHeldCallResumesItAndHoldsTheOtherWithTheHeldIcon)
{
    PjsuaPeer alice, bob;
    const int a = place(answering(alice, "alice"), u"alice"_s);
    ASSERT_GE(a, 0);
    const int b = place(answering(bob, "bob"), u"bob"_s);
    ASSERT_GE(b, 0);
    // The second call held the first.
    ASSERT_TRUE(waitFor([&] { return info(a).media_status == PJSUA_CALL_MEDIA_LOCAL_HOLD; }, 10000));
    QPushButton *hold = theMessagesDlg->button(MessagesDlg::IDC_HOLD);
    ASSERT_NE(hold, nullptr);
    const qint64 plainIcon = hold->icon().cacheKey();
    EXPECT_FALSE(hold->isChecked());

    // Alice's tab: her call comes back, bob's is held, the box shows it.
    ASSERT_TRUE(theMessagesDlg->SelectTab(tabOf(a)));
    ASSERT_TRUE(waitFor([&] { return talking(a) && info(b).media_status == PJSUA_CALL_MEDIA_LOCAL_HOLD; }, 10000));
    EXPECT_TRUE(waitFor([&] { return !hold->isChecked(); }, 5000));
    ASSERT_TRUE(theMessagesDlg->SelectTab(tabOf(b)));
    ASSERT_TRUE(waitFor([&] { return talking(b) && info(a).media_status == PJSUA_CALL_MEDIA_LOCAL_HOLD; }, 10000));
    // The Hold box of a held call is checked and shows the held icon.
    theMessagesDlg->OnHold();
    ASSERT_TRUE(waitFor([&] { return info(b).media_status == PJSUA_CALL_MEDIA_LOCAL_HOLD; }, 10000));
    ASSERT_TRUE(waitFor([&] { return hold->isChecked(); }, 5000));
    EXPECT_NE(hold->icon().cacheKey(), plainIcon);
}

TEST_F(ConferenceTest, LastCallGoesToTheOtherCallsTabThenToTheLastEndedOne)
{
    PjsuaPeer alice, bob;
    const int a = place(answering(alice, "alice"), u"alice"_s);
    ASSERT_GE(a, 0);
    const int b = place(answering(bob, "bob"), u"bob"_s);
    ASSERT_GE(b, 0);
    // A chat tab with no call in between.
    ASSERT_TRUE(window->OpenMessagesTab(u"sip:carol@127.0.0.1"_s, false, false));
    ASSERT_EQ(theMessagesDlg->GetTabRecord(-1)->callId, -1);
    QPushButton *lastCall = theMessagesDlg->button(MessagesDlg::IDC_LAST_CALL);
    ASSERT_NE(lastCall, nullptr);
    lastCall->click();
    EXPECT_EQ(theMessagesDlg->GetTabRecord(-1)->callId, a);
    lastCall->click();
    EXPECT_EQ(theMessagesDlg->GetTabRecord(-1)->callId, b);

    // No call left: the tab of the call that ended last.
    HangUpAllWindowCalls();
    ASSERT_TRUE(waitFor([] { return pjsua_call_get_count() == 0; }, 10000));
    ASSERT_TRUE(waitFor([] { return theMessagesDlg->lastEndedTab != nullptr; }, 5000));
    const MessagesTab *ended = theMessagesDlg->lastEndedTab;
    ASSERT_TRUE(window->OpenMessagesTab(u"sip:carol@127.0.0.1"_s, false, false));
    ASSERT_NE(theMessagesDlg->GetTabRecord(-1), ended);
    theMessagesDlg->OnCommand(MessagesDlg::ID_LAST_CALL);
    EXPECT_EQ(theMessagesDlg->GetTabRecord(-1), ended);
}

TEST_F(ConferenceTest, AttendedTransferDialsTheFullAddressChosen)
{
    PjsuaPeer alice;
    SippPeer carol;
    const int a = place(answering(alice, "alice"), u"alice"_s);
    ASSERT_GE(a, 0);
    const QString carolUri = answering(carol, "carol");
    dialogWith(MessagesDlg::ID_ATTENDED_TRANSFER, carolUri);
    int c = -1;
    ASSERT_TRUE(waitFor([&] { return talking(c = callTo(u"carol@"_s)); }, 10000)) << carol.messages().toStdString();
    EXPECT_TRUE(carol.messages().contains(u"INVITE "_s + carolUri)) << carol.messages().toStdString();
}
