// Calls end to end: the real engine with the call-control callbacks, the main
// window (offscreen) with its call handlers, and sipp or the pjsua sample UA
// as the peer on 127.0.0.1.
#include <algorithm>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTreeWidget>

#include "CallEngine.h"
#include "MainDlgFixture.h"
#include "engine/AnswerCall.h"
#include "engine/CallContext.h"
#include "engine/CallControl.h"
#include "engine/EngineState.h"
#include "engine/IncomingCallState.h"
#include "engine/SipEngine.h"
#include "lists/CallLogEntry.h"
#include "lists/Calls.h"
#include "support/PeerProcess.h"
#include "ui/CListCtrl_SortItemsEx.h"
#include "ui/MainDlgCalls.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/IncomingCall.h"

using namespace zt::test;

namespace {

// Runs SIP calls over loopback against an in-process engine and checks three views of the result:
// the messages the peer recorded, the call count in the library, and what the window logged or
// shows. SetUp resets the shared settings, creates the window and connects the call handlers to it
// before the engine starts, so the first event already has a receiver. A test then changes
// theSettings, starts a peer process and polls with waitFor, because peer, library and window
// advance at different times. TearDown stops the engine before it destroys the window.
class CallControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The settings are global to the process, so values set by one test would otherwise still
        // apply in the next. The reset comes before the window is made, so that the window starts
        // from the same values too.
        ResetCallSettings();
        window = fx.makeWindow();
        CallControlUi::instance().Install(window.get());
        window->setMessageHandler(UWM_PAGER, [this](WindowMessageEvent &e) {
            if (auto *t = dynamic_cast<TextMessageEvent *>(&e))
                pagers.append(t->first + u'|' + t->second);
        });
        // Port 0 stands for a failed start. The assertion then skips the test body, but googletest
        // still calls TearDown, which therefore has to cope with an engine that did not start.
        port = StartCallEngine();
        ASSERT_NE(port, 0);
    }

    void TearDown() override
    {
        // The engine goes first because its callbacks lead to the window. Resetting the window
        // here, and not leaving it to the destructor, also ends the handler that appends to pagers
        // while that list still exists: members are destroyed in reverse order, so pagers would go
        // before the window.
        StopCallEngine();
        window.reset();
    }

    // Builds sipp's "-key name value" triples, which fill the [caller], [extra] and [hold]
    // placeholders of a scenario. For "alice" alone the values are alice, "X-Nothing: 0" and 300.
    // The extra value is a complete header line, which is how a test adds an auto-answer header
    // without needing a scenario of its own.
    QStringList keys(const QString &caller, const QString &extra = QStringLiteral("X-Nothing: 0"),
                     int holdMs = 300) const
    {
        return {QStringLiteral("-key"), QStringLiteral("caller"), caller, QStringLiteral("-key"),
                QStringLiteral("extra"), extra, QStringLiteral("-key"), QStringLiteral("hold"),
                QString::number(holdMs)};
    }

    // Runs a sipp client scenario against the engine and waits for its end.
    void runSipp(SippPeer &sipp, const QString &scenario, const QStringList &args, int timeoutMs = 20000)
    {
        // A fatal assertion in a helper leaves only the helper, so the calling test goes on after
        // a failed start or a timeout. Tests therefore check the exit code or the recorded
        // messages themselves. A call that must stay open while the test does something else is
        // started with run directly, since this method blocks until the peer has ended.
        ASSERT_TRUE(sipp.run(scenario, freeUdpPort(), static_cast<quint16>(port), args));
        ASSERT_TRUE(waitFor([&] { return !sipp.running(); }, timeoutMs)) << sipp.output().toStdString();
    }

    // Asks the library and not the window. The two can differ for a moment, because the window
    // learns of a change only when it handles the posted message; tests that need both wait for
    // both.
    static int callCount() { return static_cast<int>(pjsua_call_get_count()); }

    // Gives no value when the window's call log has no entry for the number. Polling conditions
    // must test has_value before they read the entry, as it may appear some time after the peer
    // has finished.
    std::optional<CallLogEntry> logEntry(const QString &number) const { return CallLogEntryFor(*window, number); }

    MainDlgFixture fx;
    std::unique_ptr<CmainDlg> window;
    int port = 0;
    QStringList pagers;
};

} // namespace

TEST_F(CallControlTest, RefusalsAnswerWithTheirExactStatusLines)
{
    struct Case
    {
        // Serves as the failure label and also selects the checks that differ for the forwarding
        // case, so renaming "forward now" here means changing the comparisons in the loop as well.
        const char *name;
        std::function<void()> set;
        const char *statusLine;
    };
    const Case cases[] = {
        {"deny all", [] { theSettings.denyIncoming = QStringLiteral("all"); }, "SIP/2.0 486 Denied"},
        {"DND", [] { theSettings.denyIncoming = QStringLiteral("button"); theSettings.DND = true; },
         "SIP/2.0 486 Do Not Disturb"},
        {"forward now", [] {
             theSettings.forwarding = QStringLiteral("all");
             theSettings.forwardingNumber = QStringLiteral("sip:300@127.0.0.1");
         },
         "SIP/2.0 302 Moved Temporarily"},
    };
    // The cases share one engine, so the switches are put back before each one sets its own.
    // Without this the first case's "all" would still be in force for the forwarding case, and the
    // refusal seen would not be the one under test.
    for (const Case &c : cases) {
        theSettings.denyIncoming = QString();
        theSettings.DND = false;
        theSettings.forwarding = QString();
        c.set();
        SippPeer sipp;
        runSipp(sipp, QStringLiteral("uac_invite_refused.xml"), keys(QStringLiteral("alice")));
        EXPECT_EQ(sipp.exitCode(), 0) << c.name << sipp.output().toStdString();
        const QString messages = sipp.messages();
        EXPECT_TRUE(messages.contains(QString::fromUtf8(c.statusLine))) << c.name << messages.toStdString();
        // Wrapping the name in QByteArray compares the characters; comparing two char pointers
        // would compare addresses. The Contact text includes the closing bracket and so must match
        // exactly, while the Diversion text stops after the host and also accepts a port or
        // parameters behind it.
        if (QByteArray(c.name) == "forward now") {
            EXPECT_TRUE(messages.contains(QStringLiteral("Contact: <sip:300@127.0.0.1>"))) << messages.toStdString();
            EXPECT_TRUE(messages.contains(QStringLiteral("Diversion: <sip:peer@127.0.0.1")))
                << messages.toStdString();
        }
        // The next case calls as alice again. If the old call were still present, the new one
        // could be refused as a duplicate and not for the reason this case sets up.
        EXPECT_TRUE(waitFor([] { return callCount() == 0; }, 5000)) << c.name;
        // A refused call leaves nothing the user sees.
        if (QByteArray(c.name) != "forward now") {
            EXPECT_FALSE(logEntry(QStringLiteral("alice")).has_value()) << c.name;
        }
    }
}

TEST_F(CallControlTest, SecondCallFromTheSameCallerAndCallsBeyondTheLimitAreRefused)
{
    // With call waiting off, one active call is already the limit, so a single ringing call is
    // enough to provoke both kinds of refusal.
    theSettings.callWaiting = false;
    // The first call rings (no automatic answer) while the others come in.
    SippPeer first;
    // Started without waiting for its end, because this call has to keep ringing while the two
    // others arrive.
    ASSERT_TRUE(first.run(QStringLiteral("uac_ring_cancel.xml"), freeUdpPort(), static_cast<quint16>(port),
                          {QStringLiteral("-key"), QStringLiteral("caller"), QStringLiteral("alice")}));
    ASSERT_TRUE(waitFor([] { return callCount() == 1; }, 5000));
    // The library counts the call before the window has handled its message, so the count alone
    // does not show that the call is ringing for the user.
    ASSERT_TRUE(waitFor([] { return CallControlUi::instance().ringingCount() == 1; }, 5000));

    SippPeer same;
    // A second call from alice also exceeds the limit of one. Expecting "Call already exists"
    // fixes the order of the rules: the check for the same caller decides before the limit does.
    // Bob's call, from a different caller, gets as far as the limit.
    runSipp(same, QStringLiteral("uac_invite_refused.xml"), keys(QStringLiteral("alice")));
    EXPECT_TRUE(same.messages().contains(QStringLiteral("SIP/2.0 486 Call already exists")))
        << same.messages().toStdString();

    // A ringing call counts as active for the limit with call waiting off.
    SippPeer other;
    runSipp(other, QStringLiteral("uac_invite_refused.xml"), keys(QStringLiteral("bob")));
    EXPECT_TRUE(other.messages().contains(QStringLiteral("SIP/2.0 486 Active calls limit")))
        << other.messages().toStdString();

    ASSERT_TRUE(waitFor([&] { return !first.running(); }, 15000));
    EXPECT_EQ(first.exitCode(), 0) << first.output().toStdString();
    // A call cancelled as completed elsewhere is logged as answered elsewhere
    // (the call window's end of call); the refused ones left no entry.
    EXPECT_TRUE(waitFor([&] { return logEntry(QStringLiteral("alice")).has_value()
                                     && logEntry(QStringLiteral("alice"))->type == CallLogEntry::Other; },
                        5000));
    EXPECT_EQ(logEntry(QStringLiteral("alice"))->info, QStringLiteral("Answered Elsewhere"));
    // The mark is expected even though the log entry has the type Other and says the call was
    // answered elsewhere.
    EXPECT_TRUE(window->missedCallMark);
    EXPECT_FALSE(logEntry(QStringLiteral("bob")).has_value());
    EXPECT_EQ(CallControlUi::instance().ringingCount(), 0);
}

TEST_F(CallControlTest, AutoAnswerByHeaderAndARepeatedCallIdGets487)
{
    theSettings.autoAnswer = QStringLiteral("header");
    const QStringList fixedId{QStringLiteral("-cid_str"), QStringLiteral("zt-repeat-%u@127.0.0.1")};
    SippPeer answered;
    runSipp(answered, QStringLiteral("uac_invite_answered.xml"),
            keys(QStringLiteral("carol"), QStringLiteral("X-AUTOANSWER: TRUE")) + fixedId);
    EXPECT_EQ(answered.exitCode(), 0) << answered.output().toStdString();
    EXPECT_EQ(LastAnsweredCallId(), QStringLiteral("zt-repeat-1@127.0.0.1"));
    ASSERT_TRUE(waitFor([&] { return logEntry(QStringLiteral("carol")).has_value(); }, 5000));
    EXPECT_EQ(logEntry(QStringLiteral("carol"))->type, CallLogEntry::Incoming);
    // The first call must be gone before its ID is used again. Otherwise the second INVITE could
    // be refused because a call from carol still exists, and the test would not show that the ID
    // of a finished call is remembered.
    ASSERT_TRUE(waitFor([] { return callCount() == 0; }, 5000));

    // The same Call-ID again (a repeated INVITE) does not ring again.
    SippPeer repeated;
    runSipp(repeated, QStringLiteral("uac_invite_refused.xml"), keys(QStringLiteral("carol")) + fixedId);
    // The repeat carries no auto-answer header and no rule here denies it, so without the check on
    // the Call-ID it would ring. Only the status code is compared, not the reason text.
    EXPECT_TRUE(repeated.messages().contains(QStringLiteral("SIP/2.0 487"))) << repeated.messages().toStdString();
    EXPECT_EQ(CallControlUi::instance().ringingCount(), 0);
}

TEST_F(CallControlTest, AnswerAfterDelayFromCallInfoComesBeforeALongerForwarding)
{
    theSettings.autoAnswer = QStringLiteral("header");
    theSettings.forwarding = QStringLiteral("all");
    theSettings.forwardingNumber = QStringLiteral("sip:300@127.0.0.1");
    // Both timers concern the same call: the header asks for an answer after 1 s, forwarding would
    // redirect after 4 s. The answer has to win and cancel the forwarding, so the peer sees 180
    // and then the answer, with no 302.
    theSettings.forwardingDelay = 4;
    QElapsedTimer clock;
    clock.start();
    SippPeer sipp;
    runSipp(sipp, QStringLiteral("uac_invite_answered.xml"),
            keys(QStringLiteral("dave"), QStringLiteral("Call-Info: <sip:127.0.0.1>;answer-after=1")));
    EXPECT_EQ(sipp.exitCode(), 0) << sipp.output().toStdString();
    // A lower bound only: the time also covers starting sipp and the rest of its scenario. The 100
    // ms below the requested second leave room for timer inaccuracy, while an immediate answer
    // followed by the 300 ms hold would normally stay well under it.
    EXPECT_GE(clock.elapsed(), 900);
    const QString messages = sipp.messages();
    EXPECT_TRUE(messages.contains(QStringLiteral("SIP/2.0 180 Ringing")));
    EXPECT_FALSE(messages.contains(QStringLiteral("SIP/2.0 302")));
    // Answering must also clear the pending forwarding. A timer still running, or a call id other
    // than -1 here, could redirect a call that has already been answered, or a later one that
    // reuses the id.
    EXPECT_FALSE(window->TimerActive(IDT_FORWARD));
    EXPECT_EQ(incomingCallState().forwardCallId.load(), -1);
}

TEST_F(CallControlTest, ForwardingAfterADelayRedirectsTheRingingCall)
{
    theSettings.forwarding = QStringLiteral("all");
    theSettings.forwardingNumber = QStringLiteral("sip:400@127.0.0.1");
    // With a delay above zero the call rings first, so the peer must see 180 before the final 302.
    // With the delay left at its reset value, the first test in this file expects the redirect for
    // the same "all" setting.
    theSettings.forwardingDelay = 1;
    SippPeer sipp;
    runSipp(sipp, QStringLiteral("uac_invite_refused.xml"), keys(QStringLiteral("erin")));
    EXPECT_EQ(sipp.exitCode(), 0) << sipp.output().toStdString();
    const QString messages = sipp.messages();
    EXPECT_TRUE(messages.contains(QStringLiteral("SIP/2.0 180 Ringing"))) << messages.toStdString();
    EXPECT_TRUE(messages.contains(QStringLiteral("SIP/2.0 302 Moved Temporarily"))) << messages.toStdString();
    EXPECT_TRUE(messages.contains(QStringLiteral("Contact: <sip:400@127.0.0.1>"))) << messages.toStdString();
    EXPECT_TRUE(waitFor([] { return callCount() == 0; }, 5000));
}

TEST_F(CallControlTest, DurationLimitEndsTheCallWithItsWarning)
{
    theSettings.autoAnswer = QStringLiteral("all");
    // The engine has to end this call itself: the scenario answers nothing further and waits for
    // the BYE. The Warning header in the recorded messages tells this ending apart from an
    // ordinary hang-up.
    theSettings.autoHangUpTime = 1;
    SippPeer sipp;
    runSipp(sipp, QStringLiteral("uac_answered_wait_bye.xml"), keys(QStringLiteral("frank")));
    EXPECT_EQ(sipp.exitCode(), 0) << sipp.output().toStdString();
    EXPECT_TRUE(sipp.messages().contains(QStringLiteral("Warning: 399 localhost \"Call duration exceeded\"")));
    EXPECT_TRUE(waitFor([] { return callCount() == 0; }, 5000));
}

TEST_F(CallControlTest, InfoBodiesEachGetOneFinalAnswerAndReferToTheCallerIsDeclined)
{
    theSettings.autoAnswer = QStringLiteral("header");
    SippPeer sipp;
    runSipp(sipp, QStringLiteral("uac_info_refer.xml"), keys(QStringLiteral("gina")));
    EXPECT_EQ(sipp.exitCode(), 0) << sipp.output().toStdString() << sipp.messages().toStdString();
    const QString m = sipp.messages();
    // Counts are compared, not mere presence, because a request handled twice would give a second
    // final response and raise its count to 2. The three codes differ, so each count belongs to
    // one kind of rejection.
    EXPECT_EQ(m.count(QStringLiteral("SIP/2.0 400")), 1);
    EXPECT_EQ(m.count(QStringLiteral("SIP/2.0 415")), 1);
    EXPECT_EQ(m.count(QStringLiteral("SIP/2.0 603")), 1);
    EXPECT_TRUE(waitFor([] { return callCount() == 0; }, 5000));
}

TEST_F(CallControlTest, UnsolicitedMessageWaitingAndInstantMessagesByType)
{
    SippPeer yes;
    runSipp(yes, QStringLiteral("uac_mwi_notify.xml"),
            {QStringLiteral("-key"), QStringLiteral("caller"), QStringLiteral("vm"), QStringLiteral("-key"),
             QStringLiteral("waiting"), QStringLiteral("yes")});
    EXPECT_EQ(yes.exitCode(), 0) << yes.output().toStdString();
    // The "yes" run must be seen to take effect before "no" is sent. Otherwise the wait for a
    // cleared flag could succeed simply because the flag had never been set.
    EXPECT_TRUE(waitFor([] { return CallControlUi::instance().messageWaiting(); }, 5000));
    SippPeer no;
    runSipp(no, QStringLiteral("uac_mwi_notify.xml"),
            {QStringLiteral("-key"), QStringLiteral("caller"), QStringLiteral("vm"), QStringLiteral("-key"),
             QStringLiteral("waiting"), QStringLiteral("no")});
    EXPECT_TRUE(waitFor([] { return !CallControlUi::instance().messageWaiting(); }, 5000));

    const auto message = [&](const QString &type, const QString &text) {
        SippPeer sipp;
        runSipp(sipp, QStringLiteral("uac_message.xml"),
                {QStringLiteral("-key"), QStringLiteral("caller"), QStringLiteral("henry"), QStringLiteral("-key"),
                 QStringLiteral("ctype"), type, QStringLiteral("-key"), QStringLiteral("text"), text});
        EXPECT_EQ(sipp.exitCode(), 0) << sipp.output().toStdString();
    };
    // The HTML message goes first and its peer has finished before the plain one is sent. Once
    // "hello" has arrived, a list of exactly one entry therefore shows that the HTML text was not
    // passed on, with no need to wait for something that should not happen.
    message(QStringLiteral("text/html"), QStringLiteral("<b>bold</b>"));
    message(QStringLiteral("text/plain"), QStringLiteral("hello"));
    ASSERT_TRUE(waitFor([&] { return !pagers.isEmpty(); }, 5000));
    EXPECT_EQ(pagers.size(), 1);
    EXPECT_TRUE(pagers.first().endsWith(QStringLiteral("|hello"))) << pagers.first().toStdString();
    EXPECT_TRUE(pagers.first().contains(QStringLiteral("henry@127.0.0.1"))) << pagers.first().toStdString();
}

TEST_F(CallControlTest, OutgoingCallRingsHoldsResumesSendsPostDialDigitsAndEnds)
{
    theSettings.DTMFMethod = 3; // SIP INFO, so the peer sees each digit
    // What the window holds after each call state it handled: states can come
    // faster than a poll looks, so each one is looked at as it is handled.
    struct Seen
    {
        int state;
        bool ringbackListed;
        bool ringbackTimer;
        QString status;
    };
    // Shared: the handler outlives the test body until the window goes.
    const auto seen = std::make_shared<QList<Seen>>();
    CmainDlg *w = window.get();
    // The snapshot is taken from the message first, then the normal handling runs, and only then
    // are the ringback list, timer and status text read. Recording before OnCallStateMessage would
    // show what the previous state left behind. A message of another type gives an empty snapshot
    // but is still passed on.
    window->setMessageHandler(UWM_CALL_STATE, [seen, w](WindowMessageEvent &e) {
        auto *call = dynamic_cast<CallMessageEvent *>(&e);
        const CallSnapshot c = call ? SnapshotOf(*call) : CallSnapshot{};
        CallControlUi::instance().OnCallStateMessage(e);
        seen->append({c.state, w->localRingbackCalls.contains(c.callId), w->TimerActive(IDT_RINGBACK),
                      CallControlUi::instance().lastStatusText()});
    });
    // Returns the earliest record of a state, so later messages that repeat it do not change what
    // is checked. It returns a copy, which stays valid when the list grows and moves its elements.
    const auto firstSeen = [&](int state) -> std::optional<Seen> {
        for (const Seen &s : *seen)
            if (s.state == state)
                return s;
        return std::nullopt;
    };
    SippPeer sipp;
    // The peer is the server here, so its port has to be known before dialling. The remote port
    // passed to run is 0, as this scenario waits for a call and sends none of its own accord.
    const quint16 peerPort = freeUdpPort();
    ASSERT_TRUE(sipp.run(QStringLiteral("uas_full_call.xml"), peerPort, 0));
    const int callId = MakeCallTo(QStringLiteral("<sip:peer@127.0.0.1:%1>").arg(peerPort), false,
                                  QStringLiteral(",1234"));
    ASSERT_GE(callId, 0);
    ASSERT_TRUE(waitFor([&] { return firstSeen(CALL_CONFIRMED).has_value(); }, 10000)) << sipp.output().toStdString();
    // Ringing without early media: the local ringback ran until the answer.
    const std::optional<Seen> early = firstSeen(CALL_EARLY);
    ASSERT_TRUE(early.has_value());
    EXPECT_TRUE(early->ringbackListed);
    EXPECT_TRUE(early->ringbackTimer);
    // Dereferencing without a check is allowed because the wait above ended only once a confirmed
    // record existed, and records are never removed.
    const Seen confirmed = *firstSeen(CALL_CONFIRMED);
    EXPECT_FALSE(confirmed.ringbackListed);
    EXPECT_FALSE(confirmed.ringbackTimer);
    EXPECT_TRUE(confirmed.status.startsWith(QStringLiteral("Connected ("))) << confirmed.status.toStdString();
    EXPECT_TRUE(confirmed.status.contains(QStringLiteral("PCMU@8kHz"))) << confirmed.status.toStdString();
    EXPECT_TRUE(CallControlUi::instance().keepAwakeOn());
    // A confirmed call does not by itself mean that media is running, so that is awaited
    // separately. If the call has already ended, pjsua_call_get_info fails, the condition stays
    // false and the wait runs into its timeout without reading an unfilled structure.
    ASSERT_TRUE(waitFor([&] {
        pjsua_call_info i;
        return pjsua_call_get_info(callId, &i) == PJ_SUCCESS && i.media_status == PJSUA_CALL_MEDIA_ACTIVE;
    }, 5000));

    // The post-dial digits go after the answer, one INFO each, in order.
    ASSERT_TRUE(waitFor([&] { return sipp.messages().count(QStringLiteral("Signal=")) >= 4; }, 10000))
        << sipp.messages().toStdString();
    const QString digits = sipp.messages();
    const qsizetype one = digits.indexOf(QStringLiteral("Signal=1"));
    // indexOf gives -1 for a missing digit, and the chain then fails at that point: without
    // "Signal=3" the test asks whether the position of 2 is below -1. Only the first digit needs
    // its own check against zero, because -1 would be below any later position.
    EXPECT_TRUE(one >= 0 && one < digits.indexOf(QStringLiteral("Signal=2"))
                && digits.indexOf(QStringLiteral("Signal=2")) < digits.indexOf(QStringLiteral("Signal=3"))
                && digits.indexOf(QStringLiteral("Signal=3")) < digits.indexOf(QStringLiteral("Signal=4")))
        << digits.toStdString();

    // Hold offers sendonly, resume sendrecv (the peer checks both).
    ASSERT_EQ(pjsua_call_set_hold(callId, nullptr), PJ_SUCCESS);
    SipEngine::Wake();
    ASSERT_TRUE(waitFor([&] {
        pjsua_call_info i;
        return pjsua_call_get_info(callId, &i) == PJ_SUCCESS && i.media_status == PJSUA_CALL_MEDIA_LOCAL_HOLD;
    }, 10000)) << sipp.messages().toStdString();
    // The flag is what takes the call off hold in this re-INVITE. The wait before it makes sure
    // the hold negotiation has finished, since a call can carry only one such exchange at a time.
    ASSERT_EQ(pjsua_call_reinvite(callId, PJSUA_CALL_UNHOLD, nullptr), PJ_SUCCESS);
    SipEngine::Wake();
    ASSERT_TRUE(waitFor([&] {
        pjsua_call_info i;
        return pjsua_call_get_info(callId, &i) == PJ_SUCCESS && i.media_status == PJSUA_CALL_MEDIA_ACTIVE;
    }, 10000)) << sipp.messages().toStdString();
    HangUpCallById(callId);
    ASSERT_TRUE(waitFor([&] { return !sipp.running(); }, 15000)) << sipp.output().toStdString();
    EXPECT_EQ(sipp.exitCode(), 0) << sipp.output().toStdString() << sipp.messages().toStdString();
    ASSERT_TRUE(waitFor([] { return callCount() == 0; }, 5000));
    EXPECT_TRUE(waitFor([] { return !CallControlUi::instance().keepAwakeOn(); }, 5000));
    // The record kept for the call must be released with it. Call ids are small numbers that the
    // library uses again, so a leftover record could be found by a later call.
    EXPECT_EQ(FindCallContext(callId), nullptr);
    const auto entry = logEntry(QStringLiteral("peer@127.0.0.1"));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->type, CallLogEntry::Outgoing);
}

TEST_F(CallControlTest, IncomingCallFromThePjsuaSampleUaRingsAndIsAnsweredByMessage)
{
    PjsuaPeer peer;
    const quint16 peerPort = freeUdpPort();
    ASSERT_TRUE(peer.run(peerPort, {QStringLiteral("--id=sip:ivan@127.0.0.1")})) << peer.output().toStdString();
    // The sample UA is driven through its console: "m" chooses to make a call, and the next line
    // answers its prompt for the address.
    peer.send(QStringLiteral("m"));
    peer.send(QStringLiteral("sip:me@127.0.0.1:%1").arg(port));
    ASSERT_TRUE(waitFor([] { return CallControlUi::instance().ringingCount() == 1; }, 10000)) << peer.output().toStdString();
    pjsua_call_id ids[4];
    // Goes in as the capacity of ids and comes back as the number of calls found, so it must be
    // set before the enumeration.
    unsigned count = 4;
    ASSERT_EQ(pjsua_enum_calls(ids, &count), PJ_SUCCESS);
    ASSERT_EQ(count, 1u);
    // A refusal through the answer message, for a call that no longer rings, does nothing.
    PostMessageToMainWindow(UWM_ANSWER_CALL, ids[0], 0);
    ASSERT_TRUE(waitFor([&] {
        pjsua_call_info i;
        return pjsua_call_get_info(ids[0], &i) == PJ_SUCCESS && i.state == PJSIP_INV_STATE_CONFIRMED;
    }, 5000));
    // The library reports the state before the main window has handled its message.
    EXPECT_TRUE(waitFor([] { return CallControlUi::instance().ringingCount() == 0; }, 5000));
    // A negative value asks for a refusal with that status code, here 486. The ringing count has
    // already dropped to 0, so the request arrives too late and must not end the connected call.
    PostMessageToMainWindow(UWM_ANSWER_CALL, ids[0], -486); // no longer ringing: nothing
    // The condition is never true, so this is a plain 200 ms wait in which the posted message can
    // be handled; its result is ignored on purpose. Checking the state at once would pass even if
    // the late refusal did harm.
    waitFor([] { return false; }, 200);
    pjsua_call_info i;
    ASSERT_EQ(pjsua_call_get_info(ids[0], &i), PJ_SUCCESS);
    EXPECT_EQ(i.state, PJSIP_INV_STATE_CONFIRMED);
    HangUpCallById(ids[0]);
    ASSERT_TRUE(waitFor([] { return callCount() == 0; }, 5000));
    const auto entry = logEntry(QStringLiteral("ivan@127.0.0.1"));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->type, CallLogEntry::Incoming);
}

TEST_F(CallControlTest, IncomingCallCommandGetsTheCallerAsOneArgumentWhileSipGoesOn)
{
    // The command records its arguments and takes 4 s; meanwhile the engine
    // must keep answering other requests.
    const QString out = fx.home.file(QStringLiteral("command-args.txt"));
    const QString done = fx.home.file(QStringLiteral("command-done"));
    // The script writes the argument count and then the arguments, each followed by a bar; it
    // creates the second file only after its 4 s sleep. The first file thus marks the start and
    // the second the end. Qt's arg replaces only %1 and %2, so the %s meant for printf stays as it
    // is.
    const QString script = fx.home.write(QStringLiteral("incoming.sh"),
                                         QStringLiteral("#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '%1'\nsleep 4\n: > '%2'\n")
                                             .arg(out, done)
                                             .toUtf8());
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    theSettings.cmdIncomingCall = script;
    theSettings.denyIncoming = QStringLiteral("all");
    SippPeer call;
    // Run without waiting, as the call must remain undecided while the OPTIONS request is sent.
    // The refusal rule is set too, which shows that the command runs first and the rules follow.
    ASSERT_TRUE(call.run(QStringLiteral("uac_invite_refused.xml"), freeUdpPort(), static_cast<quint16>(port),
                         keys(QStringLiteral("a$(touch,pwned)"))));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(out); }, 10000));
    SippPeer options;
    runSipp(options, QStringLiteral("options_uac.xml"), {});
    EXPECT_EQ(options.exitCode(), 0) << options.output().toStdString();
    // The OPTIONS run has completed and the end marker is still absent, so the answer came within
    // the script's 4 s. Raising the peer's run time near that value would make this check
    // unreliable.
    EXPECT_FALSE(QFile::exists(done)) << "SIP processing waited for the command";
    EXPECT_TRUE(call.running()) << "the rules ran before the command ended";
    ASSERT_TRUE(waitFor([&] { return !call.running(); }, 15000));
    EXPECT_TRUE(call.messages().contains(QStringLiteral("SIP/2.0 486 Denied"))) << call.messages().toStdString();
    // Read only after the call has ended, because the file exists from the moment the shell opens
    // it, before its content is written. The leading 1 is the argument count, and the unchanged
    // "$(...)" shows that no shell expanded the caller's name.
    EXPECT_EQ(QString::fromUtf8(readFile(out)), QStringLiteral("1|a$(touch,pwned)|"));
    EXPECT_FALSE(QFile::exists(QStringLiteral("pwned")));
}

TEST_F(CallControlTest, HostileInviteAndAFloodLeaveTheProgramAnswering)
{
    theSettings.autoAnswer = QStringLiteral("header");
    SippPeer hostile;
    runSipp(hostile, QStringLiteral("uac_hostile_invite.xml"),
            {QStringLiteral("-key"), QStringLiteral("caller"), QStringLiteral("mallory")});
    EXPECT_EQ(hostile.exitCode(), 0) << hostile.output().toStdString();
    // An answer-after that fits no number is no request: the call rang.
    EXPECT_TRUE(hostile.messages().contains(QStringLiteral("SIP/2.0 180 Ringing")));
    EXPECT_TRUE(hostile.messages().contains(QStringLiteral("SIP/2.0 487")));

    // A flood of INVITEs, bounded: every one gets its refusal. (The rate stays
    // below what the library's socket table takes: each call holds its media
    // sockets until half a second after its end.)
    theSettings.denyIncoming = QStringLiteral("all");
    SippPeer flood;
    // sipp starts 20 calls per second (-r) with at most 4 open at once (-l), 100 in total. That
    // takes at least about 5 s, well inside the 30 s limit below. The later count must be exactly
    // 100, so a lost or doubled refusal fails the test.
    ASSERT_TRUE(flood.run(QStringLiteral("uac_invite_refused.xml"), freeUdpPort(), static_cast<quint16>(port),
                          keys(QStringLiteral("flood")) + QStringList{QStringLiteral("-r"), QStringLiteral("20"),
                                                                      QStringLiteral("-l"), QStringLiteral("4")},
                          100));
    ASSERT_TRUE(waitFor([&] { return !flood.running(); }, 30000));
    EXPECT_EQ(flood.exitCode(), 0) << flood.output().toStdString();
    EXPECT_EQ(flood.messages().count(QStringLiteral("SIP/2.0 486 Denied")), 100);
    EXPECT_TRUE(waitFor([] { return callCount() == 0; }, 5000));
    // A plain request after the flood shows that the engine still answers and has not merely
    // finished the queue of calls.
    SippPeer options;
    runSipp(options, QStringLiteral("options_uac.xml"), {});
    EXPECT_EQ(options.exitCode(), 0);
}

// The caller cancels while the incoming-call command's rules still run on
// their own thread, and the windows handle the call's end before the rules
// hand them the call (the gap widened here): the call is never shown, and
// nothing reads its record after it was freed.
TEST_F(CallControlTest, CallerCancellingWhileTheCommandsRulesRunIsNeverShown)
{
    const QString script = fx.home.write(QStringLiteral("incoming.sh"), "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    theSettings.cmdIncomingCall = script;
    // Atomic because the thread running the rules reads it while the window's handler sets it. The
    // counter beside it needs no such protection, as the handler and the polling condition use it
    // on the test's own thread.
    std::atomic<bool> endHandled{false};
    int incomingHandled = 0;
    window->setMessageHandler(UWM_CALL_STATE, [&](WindowMessageEvent &e) {
        auto *c = dynamic_cast<CallMessageEvent *>(&e);
        const bool ending = c && SnapshotOf(*c).state == CALL_DISCONNECTED;
        CallControlUi::instance().OnCallStateMessage(e);
        // Set after the normal handling, not before, so the rules are released only when the
        // window has completely dealt with the end of the call.
        if (ending)
            endHandled = true;
    });
    window->setMessageHandler(UWM_INCOMING_CALL, [&](WindowMessageEvent &e) {
        CallControlUi::instance().OnIncomingCallMessage(e);
        ++incomingHandled;
    });
    // Holds the rules back until the window has handled the end, which makes the rare order of
    // events happen in each run. The loop gives up after 1000 steps of 10 ms, about 10 s, so a
    // missing end message fails the test and does not hang it.
    IncomingRulesGapForTests() = [&](pjsua_call_id) {
        for (int i = 0; i < 1000 && !endHandled; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    SippPeer caller;
    runSipp(caller, QStringLiteral("uac_invite_cancel_at_once.xml"), keys(QStringLiteral("carol")));
    EXPECT_EQ(caller.exitCode(), 0) << caller.messages().toStdString();
    // The incoming-call message does still reach the window, after the end of the call. Waiting
    // for it matters: a ringing count of 0 checked earlier would say nothing about how the late
    // message is treated.
    EXPECT_TRUE(waitFor([&] { return incomingHandled == 1; }, 10000));
    EXPECT_TRUE(endHandled);
    EXPECT_EQ(CallControlUi::instance().ringingCount(), 0);
    EXPECT_EQ(callCount(), 0);
    EXPECT_TRUE(waitFor([] { return LiveCallContextCount() == 0; }, 5000));
    // The hook is a global function holding a reference to endHandled, so the threads that may
    // call it must finish before it is cleared, and it must be cleared before the variable goes
    // out of scope. That is also why this body uses only EXPECT: a fatal assertion would return
    // early and leave the hook set.
    WaitForIncomingCommandThreads(5000);
    IncomingRulesGapForTests() = nullptr;
}
