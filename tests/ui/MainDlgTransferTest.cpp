// Transfers and the rest of a call's road end to end: the real engine with
// the call-control callbacks, the main window and its call/chat window
// (offscreen), and sipp or the pjsua sample UA as peers on 127.0.0.1.
#include <cmath>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTextDocument>

#include "CallEngine.h"
#include "MainDlgFixture.h"
#include "engine/AnswerCall.h"
#include "engine/CallContext.h"
#include "engine/CallControl.h"
#include "engine/EngineState.h"
#include "engine/IncomingCallState.h"
#include "engine/SipEngine.h"
#include "engine/SoundPlayer.h"
#include "lists/CallLogEntry.h"
#include "lists/Calls.h"
#include "support/PeerProcess.h"
#include "ui/CListCtrl_SortItemsEx.h"
#include "ui/MainDlgCalls.h"
#include "ui/MessagesDlg.h"
#include "ui/MessagesTab.h"

using namespace zt::test;

namespace {

// Gives each test a main window, the call-control side joined to it and a running engine listening
// on port. The peers are separate processes, so what they do is seen only through their message
// logs, their exit codes and the library's own list of calls.
class CallRoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetCallSettings();
        // The window comes before the engine, so that the callbacks of a call find their receiver
        // from the first moment on.
        window = fx.makeWindow();
        CallControlUi::instance().Install(window.get());
        port = StartCallEngine();
        // Port 0 means that the engine did not start. A fatal failure in SetUp skips the test
        // body, while TearDown still runs.
        ASSERT_NE(port, 0);
    }

    void TearDown() override
    {
        // The engine goes first, as its threads may still send to the window while calls are being
        // ended.
        StopCallEngine();
        window.reset();
    }

    // Runs sipp as the calling side, from a free port of its own towards the engine's port. Peers
    // that are to be called are started directly with 0 in place of the target port.
    bool startClient(SippPeer &sipp, const QString &scenario, const QStringList &args)
    {
        return sipp.run(scenario, freeUdpPort(), static_cast<quint16>(port), args);
    }

    // Turns each pair into sipp's three arguments for a scenario variable: {"caller", "rita"}
    // becomes -key, caller, rita, and the scenario then uses the value wherever it names [caller].
    static QStringList keys(std::initializer_list<std::pair<const char *, QString>> values)
    {
        QStringList args;
        for (const auto &[name, value] : values)
            args << QStringLiteral("-key") << QString::fromLatin1(name) << value;
        return args;
    }

    // Counts the library's calls, including those not yet answered. The tests wait for 0 as the
    // sign that a call has been let go completely.
    static int callCount() { return static_cast<int>(pjsua_call_get_count()); }

    // Holds copies, because the strings in a pjsua_call_info point into that structure and would
    // not outlive the function that filled it.
    struct CallSeen
    {
        int id;
        int state;
        QString sipCallId;
    };

    // The call whose remote address holds `remote`.
    static std::optional<CallSeen> callTo(const QString &remote)
    {
        pjsua_call_id ids[PJSUA_MAX_CALLS];
        // Goes in as the room in the array and comes back as the number of calls written to it.
        unsigned count = PJSUA_MAX_CALLS;
        if (pjsua_enum_calls(ids, &count) != PJ_SUCCESS)
            return std::nullopt;
        for (unsigned i = 0; i < count; ++i) {
            pjsua_call_info info;
            // A call can end between the listing and this query. The query then fails and the call
            // is passed over. The library's strings carry a length and need not end in a zero
            // byte, hence slen.
            if (pjsua_call_get_info(ids[i], &info) == PJ_SUCCESS
                && QString::fromUtf8(info.remote_info.ptr, info.remote_info.slen).contains(remote))
                return CallSeen{info.id, static_cast<int>(info.state),
                                QString::fromUtf8(info.call_id.ptr, info.call_id.slen)};
        }
        return std::nullopt;
    }

    // Returns -1 for a call that is gone, which equals no call state, so a wait for a certain
    // state simply goes on until its limit.
    static int stateOf(int callId)
    {
        pjsua_call_info info;
        return pjsua_call_get_info(callId, &info) == PJ_SUCCESS ? static_cast<int>(info.state) : -1;
    }

    // As stateOf, but for the audio: active, held from this side or held by the peer. A confirmed
    // call may be in any of these, so the hold tests need both functions.
    static int mediaOf(int callId)
    {
        pjsua_call_info info;
        return pjsua_call_get_info(callId, &info) == PJ_SUCCESS ? static_cast<int>(info.media_status) : -1;
    }

    // The plain text of the conversation of the tab whose number holds `number`.
    static QString conversation(const QString &number)
    {
        if (!theMessagesDlg)
            return {};
        for (int i = 0; i < theMessagesDlg->TabCount(); ++i) {
            const MessagesTab *tab = theMessagesDlg->GetTabRecord(i);
            if (!tab->number.contains(number))
                continue;
            // Index -1 gives the tab now shown. Its text is read from the chat view itself; for
            // the other tabs the stored HTML is used.
            if (tab == theMessagesDlg->GetTabRecord(-1))
                return theMessagesDlg->chat()->toPlainText();
            // Turned into plain text, so that a search works alike for shown and hidden tabs and
            // does not trip over markup.
            QTextDocument doc;
            doc.setHtml(tab->rtf);
            return doc.toPlainText();
        }
        return {};
    }

    std::optional<CallLogEntry> logEntry(const QString &number) const { return CallLogEntryFor(*window, number); }

    // Declared before the window and so destroyed after it: the settings and folders of the
    // fixture stay in place for as long as the window may use them.
    MainDlgFixture fx;
    std::unique_ptr<CmainDlg> window;
    int port = 0;
};

} // namespace

TEST_F(CallRoadTest, ReferFromThePeerIsAcceptedCarriedOutAndReportedToItByNotify)
{
    // Lets the incoming call be answered by what its own headers ask for, so that the transfer can
    // begin without a hand on this side.
    theSettings.autoAnswer = QStringLiteral("header");
    PjsuaPeer third;
    // A port found free may be taken by another test before the peer binds it.
    bool up = false;
    for (int attempt = 0; attempt < 3 && !up; ++attempt)
        up = third.run(freeUdpPort(), {QStringLiteral("--auto-answer=200")});
    ASSERT_TRUE(up) << third.output().toStdString();
    const QString target = third.uri(QStringLiteral("third"));
    SippPeer caller;
    // The ACK of our hold re-INVITE may come in the same moment as a NOTIFY,
    // in either order; sipp would take the second for unexpected. Such
    // messages are let through here and looked at below.
    ASSERT_TRUE(startClient(caller, QStringLiteral("uac_refer_transfer.xml"),
                            keys({{"caller", QStringLiteral("paula")}, {"target", target}})
                                + QStringList{QStringLiteral("-default_behaviors"), QStringLiteral("all,-abortunexp")}));

    // The new call to the Refer-To target, answered by the third party.
    ASSERT_TRUE(waitFor(
        [&] {
            // Only this side can have placed this call: the peer's REFER named the address, and
            // the third party just answers.
            const auto call = callTo(QStringLiteral("third@127.0.0.1"));
            return call && call->state == PJSIP_INV_STATE_CONFIRMED;
        },
        15000))
        << caller.messages().toStdString() << third.output().toStdString();
    ASSERT_TRUE(waitFor([&] { return !caller.running(); }, 15000)) << caller.messages().toStdString();
    // An exit code of 0 means that sipp went through its scenario to the end, so it covers the
    // steps that are not searched for in the log below.
    EXPECT_EQ(caller.exitCode(), 0) << caller.output().toStdString() << caller.messages().toStdString();
    const QString m = caller.messages();
    EXPECT_TRUE(m.contains(QStringLiteral("SIP/2.0 202 Accepted"))) << m.toStdString();
    // The transfer's progress reached the transferring party: an early
    // "100 Trying" and the target's "200 OK" as sipfrag bodies.
    EXPECT_TRUE(m.contains(QStringLiteral("Content-Type: message/sipfrag"))) << m.toStdString();
    // The line may be written to the log with either line ending, so both are accepted.
    EXPECT_TRUE(m.contains(QStringLiteral("SIP/2.0 100 Trying\r\n")) || m.contains(QStringLiteral("SIP/2.0 100 Trying\n")))
        << m.toStdString();
    EXPECT_TRUE(m.contains(QStringLiteral("Subscription-State: terminated"))) << m.toStdString();
    // Picks the first word after each such report. For "ACK sip:..." that is ACK, the one message
    // allowed out of turn; a stray BYE or NOTIFY would fail the test by its name.
    static const QRegularExpression unexpected(QStringLiteral("Unexpected UDP message received:\\s+(\\S+)"));
    for (auto it = unexpected.globalMatch(m); it.hasNext();)
        EXPECT_EQ(it.next().captured(1), QStringLiteral("ACK")) << m.toStdString();
    // The transferring party's tab says where the call went.
    const QString line = QStringLiteral("Call Transfer: third@127.0.0.1:%1").arg(third.port());
    EXPECT_TRUE(waitFor([&] { return conversation(QStringLiteral("paula@")).contains(line); }, 5000))
        << conversation(QStringLiteral("paula@")).toStdString();

    // Fetched once more for its id, which is needed after the hang-up too, to see that the record
    // under it is gone.
    const auto call = callTo(QStringLiteral("third@127.0.0.1"));
    ASSERT_TRUE(call.has_value());
    HangUpCallById(call->id);
    ASSERT_TRUE(waitFor([] { return callCount() == 0; }, 10000));
    EXPECT_EQ(FindCallContext(call->id), nullptr);
    const auto entry = logEntry(QStringLiteral("third@127.0.0.1"));
    ASSERT_TRUE(entry.has_value());
    // The call came about through the peer's request, but it was placed from here and is therefore
    // logged as outgoing.
    EXPECT_EQ(entry->type, CallLogEntry::Outgoing);
}

TEST_F(CallRoadTest, ReferOnACallThatStillRingsIsDeclinedAndStartsNothing)
{
    SippPeer caller;
    // The target is a port just found free, where no peer of this test listens. A call placed
    // there by mistake would still show in the call count.
    ASSERT_TRUE(startClient(caller, QStringLiteral("uac_refer_early.xml"),
                            keys({{"caller", QStringLiteral("quinn")},
                                  {"target", QStringLiteral("sip:third@127.0.0.1:%1").arg(freeUdpPort())}})));
    ASSERT_TRUE(waitFor([&] { return caller.messages().contains(QStringLiteral("SIP/2.0 603 Decline")); }, 10000))
        << caller.messages().toStdString();
    // The one call is the ringing one. It must survive the declined transfer, which is checked by
    // its state further down.
    EXPECT_EQ(callCount(), 1) << "a REFER on a ringing call placed a call";
    // The window learns of a call through its message queue, later than the library, so its count
    // is waited for even though the call already exists.
    ASSERT_TRUE(waitFor([] { return CallControlUi::instance().ringingCount() == 1; }, 5000));
    const auto ringing = callTo(QStringLiteral("quinn@"));
    ASSERT_TRUE(ringing.has_value());
    EXPECT_EQ(ringing->state, PJSIP_INV_STATE_EARLY);
    // Declined from here; the peer takes its 486.
    PostMessageToMainWindow(UWM_ANSWER_CALL, ringing->id, -486);
    ASSERT_TRUE(waitFor([&] { return !caller.running(); }, 10000)) << caller.messages().toStdString();
    EXPECT_EQ(caller.exitCode(), 0) << caller.output().toStdString() << caller.messages().toStdString();
    EXPECT_TRUE(caller.messages().contains(QStringLiteral("SIP/2.0 486 Busy Here")));
    EXPECT_TRUE(waitFor([] { return callCount() == 0; }, 5000));
    // Declined here: logged as missed, but no missed-call mark.
    ASSERT_TRUE(waitFor([&] { return logEntry(QStringLiteral("quinn@127.0.0.1")).has_value(); }, 5000));
    EXPECT_EQ(logEntry(QStringLiteral("quinn@127.0.0.1"))->type, CallLogEntry::Missed);
    EXPECT_FALSE(window->missedCallMark);
}

TEST_F(CallRoadTest, OwnTransferShowsTheRefusalThenTheProgressAndHangsUpAfterSuccess)
{
    SippPeer peer;
    const quint16 peerPort = freeUdpPort();
    // The peer waits to be called, so it gets a port to listen on and 0 for the port of a target.
    ASSERT_TRUE(peer.run(QStringLiteral("uas_transferred.xml"), peerPort, 0));
    const int callId = MakeCallTo(QStringLiteral("<sip:peer@127.0.0.1:%1>").arg(peerPort), false, QString());
    ASSERT_GE(callId, 0);
    ASSERT_TRUE(waitFor([&] { return stateOf(callId) == PJSIP_INV_STATE_CONFIRMED; }, 10000))
        << peer.messages().toStdString();
    // The window must have opened the tab and tied it to this call first, because the transfers
    // below are started from the tab and not by call id.
    ASSERT_TRUE(waitFor([&] { return theMessagesDlg && theMessagesDlg->GetTabRecord(-1)
                                     && theMessagesDlg->GetTabRecord(-1)->callId == callId; },
                        5000));
    const QString tabNumber = QStringLiteral("peer@127.0.0.1");

    // The peer refuses the first REFER: the failure is shown, the call stays.
    ASSERT_TRUE(theMessagesDlg->CallAction(0, QStringLiteral("sip:first@127.0.0.1"), -1));
    ASSERT_TRUE(waitFor([&] { return conversation(tabNumber).contains(QStringLiteral("Call Transfer: Decline")); },
                        10000))
        << conversation(tabNumber).toStdString() << peer.messages().toStdString();
    // Only a transfer reported as successful ends the call. After a refusal the two parties must
    // still be connected, and the second attempt depends on it.
    EXPECT_EQ(stateOf(callId), PJSIP_INV_STATE_CONFIRMED);

    // The second is accepted; its NOTIFYs are shown and the final 200 ends the call.
    ASSERT_TRUE(theMessagesDlg->CallAction(0, QStringLiteral("sip:second@127.0.0.1"), -1));
    // The peer's scenario ends with the call, so its exit shows that the hang-up after the final
    // NOTIFY reached it.
    ASSERT_TRUE(waitFor([&] { return !peer.running(); }, 15000)) << peer.messages().toStdString();
    EXPECT_EQ(peer.exitCode(), 0) << peer.output().toStdString() << peer.messages().toStdString();
    const QString m = peer.messages();
    EXPECT_TRUE(m.contains(QStringLiteral("Refer-To: <sip:second@127.0.0.1>"))) << m.toStdString();
    EXPECT_TRUE(m.contains(QStringLiteral("BYE sip:"))) << m.toStdString();
    ASSERT_TRUE(waitFor([] { return callCount() == 0; }, 5000));
    const QString text = conversation(tabNumber);
    // These lines are compared letter for letter with what the window writes, spelling included.
    for (const char *line : {"Call Transfer: Accepted", "Call Transfer: Ringing", "Call Transfer: OK [Final]",
                             "Call transfered successfully, disconnecting call"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(line))) << line << "\n" << text.toStdString();
    // Compares the first places of both lines. A missing line would give -1, but the loop above
    // has already reported that case.
    EXPECT_LT(text.indexOf(QStringLiteral("Call Transfer: Ringing")), text.indexOf(QStringLiteral("OK [Final]")))
        << text.toStdString();
    EXPECT_EQ(FindCallContext(callId), nullptr);
}

TEST_F(CallRoadTest, IncomingCallRingsIsAnsweredHeldBothWaysEndsAndIsLoggedWithItsRecordFreed)
{
    SippPeer caller;
    ASSERT_TRUE(startClient(caller, QStringLiteral("uac_full_call.xml"), keys({{"caller", QStringLiteral("rita")}})));
    ASSERT_TRUE(waitFor([] { return CallControlUi::instance().ringingCount() == 1; }, 10000))
        << caller.messages().toStdString();
    const auto ringing = callTo(QStringLiteral("rita@"));
    ASSERT_TRUE(ringing.has_value());
    const int callId = ringing->id;
    // The peer's log is written by another process and may lag behind the window, so even a reply
    // already sent is waited for.
    EXPECT_TRUE(waitFor([&] { return caller.messages().contains(QStringLiteral("SIP/2.0 180 Ringing")); }, 5000));
    EXPECT_FALSE(window->ringinDialogs.isEmpty());
    PostMessageToMainWindow(UWM_ANSWER_CALL, callId, 0);
    ASSERT_TRUE(waitFor([&] { return stateOf(callId) == PJSIP_INV_STATE_CONFIRMED; }, 10000))
        << caller.messages().toStdString();
    EXPECT_TRUE(waitFor([&] { return window->ringinDialogs.isEmpty(); }, 5000));
    // The value compared is the Call-ID from the SIP messages, not the library's call number,
    // which is reused for later calls.
    EXPECT_EQ(LastAnsweredCallId(), ringing->sipCallId);
    EXPECT_TRUE(waitFor([] { return CallControlUi::instance().keepAwakeOn(); }, 5000));

    // The caller holds and resumes: audio stays connected meanwhile.
    const QString tab = QStringLiteral("rita@127.0.0.1");
    ASSERT_TRUE(waitFor([&] { return conversation(tab).contains(QStringLiteral("Call on Remote Hold")); }, 10000))
        << conversation(tab).toStdString() << caller.messages().toStdString();
    ASSERT_TRUE(waitFor([&] {
        const QString text = conversation(tab);
        // The first "Call is Active" has to stand after the hold line. While it is missing its
        // place is -1, which is smaller, so the wait goes on.
        return text.indexOf(QStringLiteral("Call is Active")) > text.indexOf(QStringLiteral("Call on Remote Hold"));
    }, 10000)) << conversation(tab).toStdString();
    ASSERT_TRUE(waitFor([&] { return mediaOf(callId) == PJSUA_CALL_MEDIA_ACTIVE; }, 5000));

    // Our hold, then the resume. The library takes them only once the
    // caller's last re-INVITE is over (its ACK may still be on the way).
    ASSERT_NE(theMessagesDlg, nullptr);
    ASSERT_EQ(theMessagesDlg->GetTabRecord(-1)->callId, callId);
    // The condition itself asks for the hold. It is tried again while the library refuses and ends
    // with the first success, so a single hold goes out.
    ASSERT_TRUE(waitFor([&] { return pjsua_call_set_hold(callId, nullptr) == PJ_SUCCESS; }, 5000));
    // The hold went straight to the library and not through the engine's own functions, so the
    // engine is woken by hand. The resume below does the same.
    SipEngine::Wake();
    ASSERT_TRUE(waitFor([&] { return mediaOf(callId) == PJSUA_CALL_MEDIA_LOCAL_HOLD; }, 10000))
        << caller.messages().toStdString();
    ASSERT_TRUE(waitFor([&] { return conversation(tab).contains(QStringLiteral("Call on Local Hold")); }, 5000));
    // Retried for the same reason as the hold: the library turns a new re-INVITE away while the
    // one before is still being settled.
    ASSERT_TRUE(waitFor([&] { return pjsua_call_reinvite(callId, PJSUA_CALL_UNHOLD, nullptr) == PJ_SUCCESS; }, 5000));
    SipEngine::Wake();
    ASSERT_TRUE(waitFor([&] { return mediaOf(callId) == PJSUA_CALL_MEDIA_ACTIVE; }, 10000))
        << caller.messages().toStdString();
    ASSERT_TRUE(waitFor([&] {
        const QString text = conversation(tab);
        // The caller's own resume has already left one "Call is Active" above the local hold.
        // Therefore the last such line is compared, where a search from the start would find the
        // old one.
        return text.lastIndexOf(QStringLiteral("Call is Active")) > text.indexOf(QStringLiteral("Call on Local Hold"));
    }, 5000)) << conversation(tab).toStdString();

    // The caller's BYE ends it; the peer checked every offer and answer.
    ASSERT_TRUE(waitFor([&] { return !caller.running(); }, 15000)) << caller.messages().toStdString();
    EXPECT_EQ(caller.exitCode(), 0) << caller.output().toStdString() << caller.messages().toStdString();
    ASSERT_TRUE(waitFor([] { return callCount() == 0; }, 5000));
    EXPECT_TRUE(waitFor([] { return !CallControlUi::instance().keepAwakeOn(); }, 5000));
    EXPECT_EQ(FindCallContext(callId), nullptr);
    // The tab stays open after the call, with -1 in place of the call's number, so its text can
    // still be read.
    EXPECT_TRUE(waitFor([&] { return theMessagesDlg->GetTabRecord(-1)->callId == -1; }, 5000));
    const auto entry = logEntry(tab);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->type, CallLogEntry::Incoming);
    // The call lasted through two holds and two resumes, so a duration of 0 would mean that the
    // time was not taken from the answer to the end.
    EXPECT_GE(entry->duration, 1);
    EXPECT_EQ(entry->callId, ringing->sipCallId);
    EXPECT_FALSE(window->missedCallMark);
}

TEST_F(CallRoadTest, InviteWithBadSdpIsRefusedAndTheProgramGoesOnAnswering)
{
    theSettings.autoAnswer = QStringLiteral("header");
    // Each case fills two lines of the scenario's SDP and names the reply that must come back. A
    // body that cannot be read, or that has no media line, is refused with 400; a readable one
    // without a shared codec gets 488.
    struct Case
    {
        const char *name;
        const char *mline;
        const char *aline;
        const char *statusLine;
    };
    const Case cases[] = {
        {"port not a number", "m=audio notaport RTP/AVP 0", "a=rtpmap:0 PCMU/8000", "SIP/2.0 400 Bad SDP"},
        {"no codec in common", "m=audio 6000 RTP/AVP 98", "a=rtpmap:98 NOSUCH/8000", "SIP/2.0 488 Not Acceptable Here"},
        {"no media line", "a=sendrecv", "a=rtpmap:0 PCMU/8000", "SIP/2.0 400 Missing media in SDP"},
        {"broken line", "m=audio 6000 RTP/AVP 0", "garbage without an equals sign", "SIP/2.0 400 Bad SDP"},
    };
    // All cases go to the same engine one after another, so anything left over from one refusal
    // would show in the next case or in the good call at the end.
    for (const Case &c : cases) {
        SippPeer caller;
        ASSERT_TRUE(startClient(caller, QStringLiteral("uac_bad_sdp_invite.xml"),
                                keys({{"caller", QStringLiteral("sam")},
                                      {"mline", QString::fromLatin1(c.mline)},
                                      {"aline", QString::fromLatin1(c.aline)}})));
        ASSERT_TRUE(waitFor([&] { return !caller.running(); }, 15000)) << c.name;
        EXPECT_EQ(caller.exitCode(), 0) << c.name << caller.messages().toStdString();
        EXPECT_TRUE(caller.messages().contains(QString::fromLatin1(c.statusLine)))
            << c.name << caller.messages().toStdString();
        EXPECT_TRUE(waitFor([] { return callCount() == 0; }, 5000)) << c.name;
        // The refusal comes before the window has anything to ring for.
        EXPECT_EQ(CallControlUi::instance().ringingCount(), 0) << c.name;
    }
    // Still answering: a good call is answered and ended as usual.
    SippPeer good;
    // This call carries the header that the "header" setting looks for, so it must be answered
    // without further help.
    ASSERT_TRUE(startClient(good, QStringLiteral("uac_invite_answered.xml"),
                            keys({{"caller", QStringLiteral("sam")}, {"extra", QStringLiteral("X-AUTOANSWER: true")}})));
    ASSERT_TRUE(waitFor([&] { return !good.running(); }, 15000));
    EXPECT_EQ(good.exitCode(), 0) << good.messages().toStdString();
}

TEST_F(CallRoadTest, CallEndedBy481IsFreedAndEndsInTheWindowToo)
{
    // The states the window got, with their last status.
    const auto seen = std::make_shared<std::vector<std::pair<int, int>>>();
    // Takes the place of the handler that was there, so the message has to be passed on at the
    // end. Without that the window would not learn of the call's states, and the tab checks below
    // would fail.
    window->setMessageHandler(UWM_CALL_STATE, [seen](WindowMessageEvent &e) {
        if (auto *call = dynamic_cast<CallMessageEvent *>(&e)) {
            const CallSnapshot c = SnapshotOf(*call);
            seen->push_back({c.state, c.lastStatus});
        }
        CallControlUi::instance().OnCallStateMessage(e);
    });
    SippPeer peer;
    const quint16 peerPort = freeUdpPort();
    ASSERT_TRUE(peer.run(QStringLiteral("uas_answer_481.xml"), peerPort, 0));
    const int callId = MakeCallTo(QStringLiteral("<sip:peer@127.0.0.1:%1>").arg(peerPort), false, QString());
    ASSERT_GE(callId, 0);
    // The hold needs a connected call with running audio. Being confirmed is not enough, since the
    // media may become active a little later.
    ASSERT_TRUE(waitFor([&] {
        return stateOf(callId) == PJSIP_INV_STATE_CONFIRMED && mediaOf(callId) == PJSUA_CALL_MEDIA_ACTIVE;
    }, 10000));
    ASSERT_NE(FindCallContext(callId), nullptr);
    // OnHold works on the tab now shown, so that tab must be the one of this call.
    ASSERT_EQ(theMessagesDlg->GetTabRecord(-1)->callId, callId);
    // The peer has forgotten the call: the hold gets 481 and the call ends.
    theMessagesDlg->OnHold();
    ASSERT_TRUE(waitFor([] { return callCount() == 0; }, 15000)) << peer.messages().toStdString();
    EXPECT_TRUE(peer.messages().contains(QStringLiteral("SIP/2.0 481 Call/Transaction Does Not Exist")));
    EXPECT_EQ(FindCallContext(callId), nullptr);
    // Looks at the last state received, not at any of them: nothing may follow the end of the
    // call, and the status that goes with it must be the peer's 481.
    ASSERT_TRUE(waitFor([&] { return !seen->empty() && seen->back().first == CALL_DISCONNECTED; }, 5000));
    EXPECT_EQ(seen->back().second, 481);
    // The window let the call go: its tab, the keep-awake request, the count.
    EXPECT_TRUE(waitFor([&] { return theMessagesDlg->GetTabRecord(-1)->callId == -1; }, 5000));
    EXPECT_FALSE(CallControlUi::instance().keepAwakeOn());
    EXPECT_EQ(theMessagesDlg->CountActiveCalls(false), 0);
    const auto entry = logEntry(QStringLiteral("peer@127.0.0.1"));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->type, CallLogEntry::Outgoing);
}

TEST_F(CallRoadTest, AutoAnswerAfterTheSetDelayTimesOneCallAtATime)
{
    theSettings.autoAnswer = QStringLiteral("all");
    // Long enough for a second call to come and go while the first is timed.
    theSettings.autoAnswerDelay = 4;
    QElapsedTimer clock;
    clock.start();
    SippPeer first;
    ASSERT_TRUE(startClient(first, QStringLiteral("uac_invite_answered.xml"),
                            keys({{"caller", QStringLiteral("tom")}, {"extra", QStringLiteral("X-Nothing: 0")}})));
    std::optional<CallSeen> timed;
    ASSERT_TRUE(waitFor([&] {
        timed = callTo(QStringLiteral("tom@"));
        // The call's number is set on the library's thread and is therefore read through an
        // atomic. Once it equals this call, the delay belongs to this call.
        return timed && incomingCallState().autoAnswerCallId.load() == timed->id;
    }, 10000));
    // The library thread asks for the timer through the window's queue.
    EXPECT_TRUE(waitFor([&] { return window->TimerActive(IDT_AUTO_ANSWER); }, 5000));

    // A second call while the timer runs rings, is not timed, and is
    // declined: its end leaves the first call's pending answer alone.
    SippPeer second;
    ASSERT_TRUE(startClient(second, QStringLiteral("uac_invite_declined.xml"), {}));
    std::optional<CallSeen> other;
    ASSERT_TRUE(waitFor([&] {
        // This scenario is started without variables, and the caller it names itself is alice.
        other = callTo(QStringLiteral("alice@"));
        // Two calls ring here: the one being timed rings as well until its delay is over.
        return other && CallControlUi::instance().ringingCount() == 2;
    }, 10000));
    // One call is timed at a time, so the newcomer must not take the place of the first.
    EXPECT_EQ(incomingCallState().autoAnswerCallId.load(), timed->id);
    PostMessageToMainWindow(UWM_ANSWER_CALL, other->id, -486);
    ASSERT_TRUE(waitFor([&] { return !second.running(); }, 10000)) << second.messages().toStdString();
    EXPECT_EQ(second.exitCode(), 0) << second.messages().toStdString();
    ASSERT_TRUE(waitFor([&] { return theMessagesDlg->TabCount() >= 1 && !callTo(QStringLiteral("alice@")); }, 5000));
    EXPECT_EQ(incomingCallState().autoAnswerCallId.load(), timed->id);
    EXPECT_TRUE(window->TimerActive(IDT_AUTO_ANSWER));

    ASSERT_TRUE(waitFor([&] { return !first.running(); }, 15000))
        << "timer " << window->TimerActive(IDT_AUTO_ANSWER) << " timed " << incomingCallState().autoAnswerCallId.load()
        << " state " << stateOf(timed->id) << "\n" << first.messages().toStdString();
    EXPECT_EQ(first.exitCode(), 0) << first.messages().toStdString();
    // Four seconds of delay, with 100 ms allowed for the inexactness of timers.
    EXPECT_GE(clock.elapsed(), 3900);
    const QString m = first.messages();
    EXPECT_TRUE(m.contains(QStringLiteral("SIP/2.0 180 Ringing"))) << m.toStdString();
    // With a 200 missing, its place would be -1 and the check would fail too, so this covers both
    // the answer and its order after the ringing.
    EXPECT_LT(m.indexOf(QStringLiteral("SIP/2.0 180 Ringing")), m.indexOf(QStringLiteral("SIP/2.0 200 OK")));
    EXPECT_EQ(incomingCallState().autoAnswerCallId.load(), -1);
    EXPECT_FALSE(window->TimerActive(IDT_AUTO_ANSWER));
    EXPECT_TRUE(waitFor([] { return callCount() == 0; }, 5000));
}

TEST_F(CallRoadTest, CancelledCallIsLoggedAsMissedWithItsReason)
{
    // Pairs what the caller gives as its reason with what the log must say. Without a Reason
    // header the text is "Canceled", with one the header's own text is used, and cause 200 becomes
    // "Answered Elsewhere" with a type other than missed.
    struct Case
    {
        const char *caller;
        const char *reasonHeader;
        const char *info;
        int type;
    };
    const Case cases[] = {
        {"vera", "X-No-Reason: 1", "Canceled", CallLogEntry::Missed},
        {"walt", "Reason: SIP;cause=487;text=\"Caller gave up\"", "Caller gave up", CallLogEntry::Missed},
        {"xena", "Reason: SIP;cause=200;text=\"Call completed elsewhere\"", "Answered Elsewhere", CallLogEntry::Other},
    };
    for (const Case &c : cases) {
        // Cleared for each round, so that the mark found below was set by this call and not by the
        // one before.
        window->missedCallMark = false;
        SippPeer caller;
        ASSERT_TRUE(startClient(caller, QStringLiteral("uac_ring_cancel_reason.xml"),
                                keys({{"caller", QString::fromLatin1(c.caller)},
                                      {"reason", QString::fromLatin1(c.reasonHeader)}})));
        ASSERT_TRUE(waitFor([&] { return !caller.running(); }, 15000)) << c.caller;
        EXPECT_EQ(caller.exitCode(), 0) << c.caller << caller.messages().toStdString();
        // 487 is the final reply to the INVITE that was cancelled; the CANCEL itself gets a reply
        // of its own.
        EXPECT_TRUE(caller.messages().contains(QStringLiteral("SIP/2.0 487 Request Terminated"))) << c.caller;
        const QString number = QString::fromLatin1(c.caller) + QStringLiteral("@127.0.0.1");
        // The entry can exist before its reason is filled in, so waiting for the entry alone could
        // catch it half done.
        ASSERT_TRUE(waitFor([&] { return logEntry(number) && !logEntry(number)->info.isEmpty(); }, 5000)) << c.caller;
        EXPECT_EQ(logEntry(number)->type, c.type) << c.caller;
        EXPECT_EQ(logEntry(number)->info, QString::fromLatin1(c.info)) << c.caller;
        EXPECT_TRUE(conversation(number).contains(QString::fromLatin1(c.info))) << c.caller
                                                                                 << conversation(number).toStdString();
        // A call that rang out unanswered marks the missed calls.
        EXPECT_TRUE(window->missedCallMark) << c.caller;
        EXPECT_TRUE(waitFor([] { return callCount() == 0; }, 5000)) << c.caller;
        EXPECT_EQ(CallControlUi::instance().ringingCount(), 0) << c.caller;
    }
}

namespace {

// Milliseconds from the first INVITE sipp sent to the first 200 it received
// for an INVITE, from the time stamps of its message log; -1 when absent.
double inviteTo200Ms(const QString &log)
{
    // One match is one logged message: groups 1 to 3 hold the time of day, 4 the direction, 5 the
    // first line of the message and 6 the rest, which runs up to the next line of dashes or the
    // end of the log.
    static const QRegularExpression block(QStringLiteral(
        "-{10,} \\d{4}-\\d\\d-\\d\\d (\\d\\d):(\\d\\d):(\\d\\d\\.\\d+)\\n(UDP message [a-z]+)[^\\n]*\\n+([^\\n]*)\\n([\\s\\S]*?)(?=\\n-{10,} |$)"));
    double sent = -1;
    for (auto it = block.globalMatch(log); it.hasNext();) {
        const auto m = it.next();
        // Milliseconds since midnight: 10:00:01.5 gives 36000000 + 0 + 1500 = 36001500.
        const double t = m.captured(1).toDouble() * 3600000 + m.captured(2).toDouble() * 60000
                         + m.captured(3).toDouble() * 1000;
        // Taken while no INVITE has been found yet, so a repeated one does not move the start. The
        // rest of a 200 is then searched for INVITE, as the answer to another request, such as a
        // BYE, must not count.
        if (sent < 0 && m.captured(5).startsWith(u"INVITE ") && m.captured(4).contains(u"sent"))
            sent = t;
        else if (sent >= 0 && m.captured(5).startsWith(u"SIP/2.0 200") && m.captured(6).contains(u" INVITE"))
            return t - sent;
    }
    // Below every minimum the callers ask for, so a call without an answer fails even a check
    // against 0.
    return -1;
}

// A WAV file of a 440 Hz tone: 16 kHz, mono, 16 bits.
QByteArray toneWav(int ms)
{
    // At 16 kHz there are 16 samples to a millisecond: 700 ms make 11200 samples, or 22400 bytes.
    const quint32 samples = 16 * static_cast<quint32>(ms);
    QByteArray data;
    for (quint32 i = 0; i < samples; ++i) {
        // A peak of 8000 is about a quarter of what 16 bits can hold, so no sample overflows.
        const auto v = static_cast<qint16>(8000 * std::sin(2 * M_PI * 440 * i / 16000.0));
        // The low byte comes first, as the WAV format stores its numbers.
        data.append(static_cast<char>(v & 0xff)).append(static_cast<char>((v >> 8) & 0xff));
    }
    // Writes a number as four bytes, lowest first: 16000, which is 0x3E80, becomes 80 3E 00 00.
    const auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = static_cast<char>((v >> (8 * i)) & 0xff);
        return b;
    };
    // The first two of the four bytes are the low half, which holds a 16-bit value completely.
    const auto le16 = [&le32](quint16 v) { return le32(v).left(2); };
    // The first size counts all that follows it: 36 bytes of header and the data, so 22436 for a
    // tone of 700 ms. The rate of 32000 bytes a second is 16000 samples of 2 bytes on one channel.
    return "RIFF" + le32(36 + data.size()) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(16000)
           + le32(32000) + le16(2) + le16(16) + "data" + le32(data.size()) + data;
}

} // namespace

TEST_F(CallRoadTest, AutomaticAnswerWithLocalToneWaitsForTheBeepOrGoesOnWithoutIt)
{
    theSettings.autoAnswer = QStringLiteral("all");
    // Together with the automatic answer this makes the program play a beep first and take the
    // call when the beep has ended.
    theSettings.localDTMF = true;
    const QByteArray wav = toneWav(700);
    struct Case
    {
        const char *caller;
        bool beepFile;
        double minMs; // the beep lasts 0.7 s
    };
    for (const Case &c : {Case{"yves", true, 600}, Case{"zoe", false, 0}}) {
        // The folder is shared by both rounds, so the file of the first has to go before the round
        // that is to run without one.
        QFile::remove(fx.home.file(QStringLiteral("app/ringing2.wav")));
        if (c.beepFile)
            fx.home.write(QStringLiteral("app/ringing2.wav"), wav);
        SippPeer caller;
        ASSERT_TRUE(startClient(caller, QStringLiteral("uac_invite_answered.xml"),
                                keys({{"caller", QString::fromLatin1(c.caller)},
                                      {"extra", QStringLiteral("X-Nothing: 0")}})));
        ASSERT_TRUE(waitFor([&] { return !caller.running(); }, 15000)) << c.caller;
        EXPECT_EQ(caller.exitCode(), 0) << c.caller << caller.messages().toStdString();
        const QString m = caller.messages();
        // Answered without ringing: the beep stands in for the ring.
        EXPECT_FALSE(m.contains(QStringLiteral("SIP/2.0 180 Ringing"))) << c.caller;
        // The beep of 700 ms must nearly pass before the answer, with 100 ms of slack. Without a
        // file the minimum is 0: the call must be answered although no sound will ever report its
        // end.
        EXPECT_GE(inviteTo200Ms(m), c.minMs) << c.caller << m.toStdString();
        // -1 means that no call is waiting for a beep to end, so a later sound cannot answer this
        // one again.
        EXPECT_EQ(window->beepCallId, -1) << c.caller;
        EXPECT_TRUE(waitFor([] { return callCount() == 0; }, 5000)) << c.caller;
    }
}

TEST_F(CallRoadTest, ASoundThatCutsTheBeepShortStillLetsTheCallBeAnswered)
{
    theSettings.autoAnswer = QStringLiteral("all");
    theSettings.localDTMF = true;
    // Much longer than the 2500 ms allowed below, so an answer within that time cannot have waited
    // for the whole beep.
    fx.home.write(QStringLiteral("app/ringing2.wav"), toneWav(3000));
    fx.home.write(QStringLiteral("app/ringing.wav"), toneWav(1000));
    SippPeer caller;
    ASSERT_TRUE(startClient(caller, QStringLiteral("uac_invite_answered.xml"),
                            keys({{"caller", QStringLiteral("yann")}, {"extra", QStringLiteral("X-Nothing: 0")}})));
    // The beep must be playing for this call before it can be cut short; a ringback sent earlier
    // would replace nothing.
    ASSERT_TRUE(waitFor([&] { return window->beepCallId != -1; }, 10000)) << caller.messages().toStdString();
    // A ringback tick of another call replaces the beep long before its end.
    CallControlUi::instance().PlayRingback();
    // Checked without waiting: the call is let go while the new sound is being started and not by
    // a later message.
    EXPECT_EQ(window->beepCallId, -1);
    ASSERT_TRUE(waitFor([&] { return !caller.running(); }, 15000));
    EXPECT_EQ(caller.exitCode(), 0) << caller.messages().toStdString();
    EXPECT_LT(inviteTo200Ms(caller.messages()), 2500) << caller.messages().toStdString();
    EXPECT_TRUE(waitFor([] { return callCount() == 0; }, 5000));
}

TEST_F(CallRoadTest, LateEndOfAReplacedSoundLeavesTheNewOnePlaying)
{
    fx.home.write(QStringLiteral("app/ringing2.wav"), toneWav(100));
    fx.home.write(QStringLiteral("app/ringtone.wav"), toneWav(2000));
    CallControlUi &ui = CallControlUi::instance();
    ui.PlayNotificationSound(SOUND_BEEP);
    ASSERT_TRUE(WavePlayerActive());
    // Each sound started gets a number of its own. The message about its end carries that number,
    // so the window can tell whose end it hears of.
    const int beep = WavePlayerGeneration();
    // The ring tone replaces the beep after the beep's end was posted.
    ui.PlayNotificationSound(SOUND_RINGTONE);
    ASSERT_TRUE(WavePlayerActive());
    // Plays the part of a message that was already in the queue when the sound was replaced: it
    // names the beep, which is no longer the current sound.
    PostMessageToMainWindow(UWM_PLAYER_EOF, beep);
    // Nothing is expected to happen, so there is no condition to wait for. The pause lets the
    // message arrive and also covers the 100 ms the beep would have lasted, while the ring tone of
    // 2000 ms is still far from its end.
    waitFor([] { return false; }, 300);
    EXPECT_TRUE(WavePlayerActive());
    // The end of the sound now playing, or a stop without one, still ends it.
    PostMessageToMainWindow(UWM_PLAYER_EOF, WavePlayerGeneration());
    EXPECT_TRUE(waitFor([] { return !WavePlayerActive(); }, 2000));
    ui.PlayNotificationSound(SOUND_RINGTONE);
    // Without a number the message is meant for whatever is playing at the time.
    PostMessageToMainWindow(UWM_PLAYER_EOF);
    EXPECT_TRUE(waitFor([] { return !WavePlayerActive(); }, 2000));
}

TEST_F(CallRoadTest, CallReplacedByAnotherPartyGetsItsOwnRecordAndTheOldOneEnds)
{
    theSettings.autoAnswer = QStringLiteral("header");
    SippPeer first;
    // The hold's ACK may cross the BYE; such messages are let through and
    // looked at below.
    const QStringList lenient{QStringLiteral("-default_behaviors"), QStringLiteral("all,-abortunexp")};
    ASSERT_TRUE(startClient(first, QStringLiteral("uac_replaced.xml"),
                            keys({{"caller", QStringLiteral("abel")}}) + lenient));
    std::optional<CallSeen> old;
    ASSERT_TRUE(waitFor([&] {
        old = callTo(QStringLiteral("abel@"));
        return old && old->state == PJSIP_INV_STATE_CONFIRMED;
    }, 10000)) << first.messages().toStdString();
    // Kept to compare addresses later. The record belongs to the call and may be freed with it, so
    // it must not be read through this pointer after the replacement.
    CallContext *oldRecord = FindCallContext(old->id);
    ASSERT_NE(oldRecord, nullptr);

    // The dialog to replace: this side's tag (To) and the caller's (From).
    const QString log = first.messages();
    // This side was called, so its tag stands in the To header of its replies. The tag ends at the
    // next semicolon or white space.
    const QString localTag =
        QRegularExpression(QStringLiteral("To: <sip:peer@[^>]*>;tag=([^;\\s]+)")).match(log).captured(1);
    const QString remoteTag =
        QRegularExpression(QStringLiteral("From: <sip:abel@127\\.0\\.0\\.1>;tag=([^;\\s]+)")).match(log).captured(1);
    // An empty tag would make a Replaces header that fits no dialog, and the test would then fail
    // later for a reason harder to see.
    ASSERT_FALSE(localTag.isEmpty());
    ASSERT_FALSE(remoteTag.isEmpty());
    SippPeer second;
    // The header names the dialog by Call-ID and both tags, as seen by the side that receives it:
    // to-tag is this program's own tag and from-tag that of the first caller.
    ASSERT_TRUE(startClient(second, QStringLiteral("uac_replaces.xml"),
                            keys({{"caller", QStringLiteral("bert")},
                                  {"replaces", QStringLiteral("%1;to-tag=%2;from-tag=%3")
                                                   .arg(old->sipCallId, localTag, remoteTag)}})));
    std::optional<CallSeen> replacing;
    ASSERT_TRUE(waitFor([&] {
        replacing = callTo(QStringLiteral("bert@"));
        return replacing && replacing->state == PJSIP_INV_STATE_CONFIRMED;
    }, 10000)) << second.messages().toStdString();
    CallContext *newRecord = FindCallContext(replacing->id);
    EXPECT_NE(newRecord, nullptr);
    // Both calls exist for a moment. A shared record would be freed with the old call and leave
    // the new one without any.
    EXPECT_NE(newRecord, oldRecord);

    // The replaced call ends; its tab said by whom it was replaced.
    ASSERT_TRUE(waitFor([&] { return !first.running(); }, 15000)) << first.messages().toStdString();
    EXPECT_EQ(first.exitCode(), 0) << first.messages().toStdString();
    // The same rule as in the transfer test: of the messages sipp did not expect, an ACK alone is
    // accepted.
    static const QRegularExpression unexpected(QStringLiteral("Unexpected UDP message received:\\s+(\\S+)"));
    for (auto it = unexpected.globalMatch(first.messages()); it.hasNext();)
        EXPECT_EQ(it.next().captured(1), QStringLiteral("ACK")) << first.messages().toStdString();
    EXPECT_TRUE(waitFor([&] { return conversation(QStringLiteral("abel@")).contains(QStringLiteral("Call Transfer: bert@")); },
                        5000))
        << conversation(QStringLiteral("abel@")).toStdString();
    ASSERT_TRUE(waitFor([&] { return !second.running(); }, 15000)) << second.messages().toStdString();
    EXPECT_EQ(second.exitCode(), 0) << second.messages().toStdString();
    // The new caller takes over a connected call, so it is answered at once and must not be sent
    // any ringing.
    EXPECT_FALSE(second.messages().contains(QStringLiteral("SIP/2.0 180")));
    ASSERT_TRUE(waitFor([] { return callCount() == 0; }, 5000));
    EXPECT_EQ(FindCallContext(old->id), nullptr);
    EXPECT_EQ(FindCallContext(replacing->id), nullptr);
    EXPECT_TRUE(waitFor([] { return !CallControlUi::instance().keepAwakeOn(); }, 5000));
}

TEST_F(CallRoadTest, SecondCallDuringACallBeepsWithLocalTonesInsteadOfRinging)
{
    struct Case
    {
        bool localDTMF;
        // The kind of sound expected for the waiting call. -1 means that the last sound must stay
        // the one that was played before.
        int soundWhileWaiting; // -1: none
    };
    for (const Case &c : {Case{true, SOUND_BEEP}, Case{false, -1}}) {
        theSettings.localDTMF = c.localDTMF;
        SippPeer first;
        ASSERT_TRUE(startClient(first, QStringLiteral("uac_replaced.xml"), keys({{"caller", QStringLiteral("carl")}})));
        // Alone, it rings with the ring tone; it is answered from here.
        std::optional<CallSeen> up;
        ASSERT_TRUE(waitFor([&] {
            up = callTo(QStringLiteral("carl@"));
            return up && CallControlUi::instance().ringingCount() == 1;
        }, 10000)) << first.messages().toStdString();
        EXPECT_EQ(CallControlUi::instance().lastSoundKind(), SOUND_RINGTONE);
        PostMessageToMainWindow(UWM_ANSWER_CALL, up->id, 0);
        ASSERT_TRUE(waitFor([&] { return stateOf(up->id) == PJSIP_INV_STATE_CONFIRMED; }, 10000));
        // The choice between ringing and beeping depends on whether the window already counts a
        // connected call, so the second caller is held back until it does.
        ASSERT_TRUE(waitFor([] { return theMessagesDlg->CountActiveCalls(false) == 1; }, 5000));

        const int before = CallControlUi::instance().lastSoundKind();
        // The last kind is still that of the first call's ring, so a beep for the waiting call
        // shows up as a change.
        ASSERT_EQ(before, SOUND_RINGTONE);
        SippPeer second;
        ASSERT_TRUE(startClient(second, QStringLiteral("uac_ring_cancel_reason.xml"),
                                keys({{"caller", QStringLiteral("dina")}, {"reason", QStringLiteral("X-No-Reason: 1")}})));
        // Once the second caller has its 180, its call has come through to the point where a sound
        // is due.
        ASSERT_TRUE(waitFor([&] { return second.messages().contains(QStringLiteral("SIP/2.0 180 Ringing")); }, 10000));
        // The waiting call never starts the ring sound.
        if (c.soundWhileWaiting == -1)
            EXPECT_EQ(CallControlUi::instance().lastSoundKind(), before) << c.localDTMF;
        else
            EXPECT_EQ(CallControlUi::instance().lastSoundKind(), c.soundWhileWaiting) << c.localDTMF;
        // The second caller cancels by itself, so the waiting call needs no action from here.
        ASSERT_TRUE(waitFor([&] { return !second.running(); }, 10000));
        EXPECT_EQ(stateOf(up->id), PJSIP_INV_STATE_CONFIRMED) << "the waiting call disturbed the connected one";

        // The first caller stays on the line until this side ends the call, which closes the round
        // and leaves no call for the next.
        HangUpCallById(up->id);
        ASSERT_TRUE(waitFor([&] { return !first.running(); }, 10000)) << first.messages().toStdString();
        EXPECT_EQ(first.exitCode(), 0) << first.messages().toStdString();
        ASSERT_TRUE(waitFor([] { return callCount() == 0; }, 5000));
    }
}

TEST_F(CallRoadTest, CallBeyondTheConcurrentCallLimitIsRefused)
{
    // Ringing calls count towards the limit too: the two that fill it below are not answered.
    theSettings.maxConcurrentCalls = 2;
    SippPeer one;
    SippPeer two;
    ASSERT_TRUE(startClient(one, QStringLiteral("uac_ring_cancel.xml"), keys({{"caller", QStringLiteral("ella")}})));
    ASSERT_TRUE(startClient(two, QStringLiteral("uac_ring_cancel.xml"), keys({{"caller", QStringLiteral("finn")}})));
    // Both places must be taken before the third caller starts, or it could slip in ahead of one
    // of them.
    ASSERT_TRUE(waitFor([] { return CallControlUi::instance().ringingCount() == 2; }, 10000));
    SippPeer three;
    ASSERT_TRUE(startClient(three, QStringLiteral("uac_invite_refused.xml"),
                            keys({{"caller", QStringLiteral("gus")}, {"extra", QStringLiteral("X-Nothing: 0")}})));
    ASSERT_TRUE(waitFor([&] { return !three.running(); }, 10000));
    EXPECT_EQ(three.exitCode(), 0) << three.messages().toStdString();
    // The status line has its own wording, which tells this refusal from a user's decline, sent as
    // "486 Busy Here".
    EXPECT_TRUE(three.messages().contains(QStringLiteral("SIP/2.0 486 Active calls limit")))
        << three.messages().toStdString();
    EXPECT_EQ(CallControlUi::instance().ringingCount(), 2);
    ASSERT_TRUE(waitFor([&] { return !one.running() && !two.running(); }, 15000));
    EXPECT_EQ(one.exitCode(), 0);
    EXPECT_EQ(two.exitCode(), 0);
    // A call refused at the limit leaves no trace in the log.
    EXPECT_FALSE(logEntry(QStringLiteral("gus@")).has_value());
    EXPECT_TRUE(waitFor([] { return callCount() == 0; }, 5000));
}

TEST_F(CallRoadTest, AutoConferenceMergesEachNewCallWithoutHoldingTheOthers)
{
    // Both settings are needed for the merge: several calls side by side, and each new one joined
    // to those already there.
    theSettings.singleMode = false;
    theSettings.AC = true;
    theSettings.autoAnswer = QStringLiteral("header");
    SippPeer first;
    SippPeer second;
    ASSERT_TRUE(startClient(first, QStringLiteral("uac_replaced.xml"), keys({{"caller", QStringLiteral("hana")}})));
    std::optional<CallSeen> a;
    // The first call's audio must run before the second arrives, since the point of the test is
    // that this audio is left alone.
    ASSERT_TRUE(waitFor([&] {
        a = callTo(QStringLiteral("hana@"));
        return a && mediaOf(a->id) == PJSUA_CALL_MEDIA_ACTIVE;
    }, 10000));
    ASSERT_TRUE(startClient(second, QStringLiteral("uac_replaced.xml"), keys({{"caller", QStringLiteral("ivo")}})));
    std::optional<CallSeen> b;
    ASSERT_TRUE(waitFor([&] {
        b = callTo(QStringLiteral("ivo@"));
        return b && mediaOf(b->id) == PJSUA_CALL_MEDIA_ACTIVE;
    }, 10000));
    // Both calls hear each other through the bridge.
    const auto hears = [](int from, int to) {
        pjsua_call_info fi, ti;
        if (pjsua_call_get_info(from, &fi) != PJ_SUCCESS || pjsua_call_get_info(to, &ti) != PJ_SUCCESS)
            return false;
        pjsua_conf_port_info port;
        if (pjsua_conf_get_port_info(fi.conf_slot, &port) != PJ_SUCCESS)
            return false;
        for (unsigned i = 0; i < port.listener_cnt; ++i)
            if (port.listeners[i] == ti.conf_slot)
                return true;
        return false;
    };
    EXPECT_TRUE(waitFor([&] { return hears(a->id, b->id) && hears(b->id, a->id); }, 5000));
    // Nobody was put on hold for the new call.
    EXPECT_EQ(mediaOf(a->id), PJSUA_CALL_MEDIA_ACTIVE);
    // A hold would have gone to the first caller as an offer with a=sendonly. The log also shows a
    // hold that was already undone again, which the media state above would miss.
    EXPECT_FALSE(first.messages().contains(QStringLiteral("a=sendonly"))) << first.messages().toStdString();

    HangUpCallById(a->id);
    HangUpCallById(b->id);
    ASSERT_TRUE(waitFor([&] { return !first.running() && !second.running(); }, 10000));
    EXPECT_EQ(first.exitCode(), 0) << first.messages().toStdString();
    EXPECT_EQ(second.exitCode(), 0) << second.messages().toStdString();
    EXPECT_TRUE(waitFor([] { return callCount() == 0; }, 5000));
}

TEST_F(CallRoadTest, AssertedIdentityCountsOnlyOnCallsThroughTheSipAccount)
{
    theSettings.autoAnswer = QStringLiteral("header");
    // Two headers in one variable: the line break in the middle makes sipp send them as separate
    // lines.
    const QString extra = QStringLiteral("X-AUTOANSWER: true\r\nP-Asserted-Identity: <sip:boss@pbx.example>");
    // Carries one call through to its end and waits until the library has none left, so the next
    // call starts from a clean state.
    const auto call = [&](const QString &caller) {
        SippPeer sipp;
        EXPECT_TRUE(startClient(sipp, QStringLiteral("uac_invite_answered.xml"),
                                keys({{"caller", caller}, {"extra", extra}})));
        EXPECT_TRUE(waitFor([&] { return !sipp.running(); }, 15000));
        EXPECT_EQ(sipp.exitCode(), 0) << sipp.messages().toStdString();
        EXPECT_TRUE(waitFor([] { return callCount() == 0; }, 5000));
    };
    // Straight to this address (the local account): the header is the
    // caller's own claim and is not shown.
    call(QStringLiteral("mallory"));
    EXPECT_TRUE(waitFor([&] { return logEntry(QStringLiteral("mallory@127.0.0.1")).has_value(); }, 5000));
    EXPECT_FALSE(logEntry(QStringLiteral("boss@")).has_value());

    // Through the SIP account (the called user is its user): shown.
    pjsua_acc_config cfg;
    pjsua_acc_config_default(&cfg);
    // pj_str points at these bytes and does not copy them, so the array must live until the
    // account has been added.
    QByteArray id = QByteArrayLiteral("sip:peer@127.0.0.1");
    cfg.id = pj_str(id.data());
    pjsua_acc_id account = PJSUA_INVALID_ID;
    // Not made the default account; it gets the call because its user and host are those the
    // caller asks for.
    ASSERT_EQ(pjsua_acc_add(&cfg, PJ_FALSE, &account), PJ_SUCCESS);
    // Marks the new account as the SIP account. Until then a call arriving through it would not
    // count as coming from the provider's side.
    engineState().sipAccountId = account;
    call(QStringLiteral("nora"));
    EXPECT_TRUE(waitFor([&] { return logEntry(QStringLiteral("boss@pbx.example")).has_value(); }, 5000));
    // The asserted address takes the place of the caller's own in the log, so there must be no
    // second entry under the other name.
    EXPECT_FALSE(logEntry(QStringLiteral("nora@")).has_value());
    // The state is shared by the whole program, so it is set back for the tests that follow.
    engineState().sipAccountId = -1;
}
