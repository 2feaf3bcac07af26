// The main window's call actions: pickup by feature code, the shortcut
// buttons' actions, the preview before a video answer and the media keys, with
// the real engine, the offscreen main window and sipp on 127.0.0.1.
#include <functional>

#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>

#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTreeWidget>

#include "CallEngine.h"
#include "MainDlgFixture.h"
#include "core/HttpRequest.h"
#include "engine/AnswerCall.h"
#include "engine/CallControl.h"
#include "engine/EngineState.h"
#include "engine/SipEngine.h"
#include "lists/Contacts.h"
#include "lists/ListsHost.h"
#include "platform/MediaKeys.h"
#include "settings/IniFile.h"
#include "settings/Shortcut.h"
#include "support/PeerProcess.h"
#include "support/SessionBus.h"
#include "ui/CListCtrl_SortItemsEx.h"
#include "ui/Dialer.h"
#include "ui/MainDlgActions.h"
#include "ui/MainDlgCalls.h"
#include "ui/MessagesDlg.h"
#include "ui/Preview.h"
#include "ui/Transfer.h"

using namespace zt::test;
using namespace Qt::StringLiterals;

namespace {

// The type doubles as the label and is stored as given, so a test can also pass a misspelt or
// unknown type.
Shortcut shortcut(const QString &type, const QString &number, const QString &number2 = {}, bool ringing = false)
{
    Shortcut s;
    s.label = type;
    s.type = type;
    s.number = number;
    s.number2 = number2;
    s.ringing = ringing;
    return s;
}

// A capture device (a camera, or the library's own test pattern).
bool hasVideoSource()
{
    const unsigned count = pjsua_vid_dev_count();
    for (unsigned i = 0; i < count; ++i) {
        pjmedia_vid_dev_info info;
        // The direction is a set of bits, so a device that both captures and renders counts as
        // well. A device whose information cannot be read is passed over.
        if (pjsua_vid_dev_get_info(static_cast<pjmedia_vid_dev_index>(i), &info) == PJ_SUCCESS
            && (info.dir & PJMEDIA_DIR_CAPTURE))
            return true;
    }
    return false;
}

// The cast to int lets the count be compared with plain integer literals without mixing signed and
// unsigned values.
int callCount()
{
    return static_cast<int>(pjsua_call_get_count());
}

// The first INVITE's request line in a sipp message log ("INVITE sip:… SIP/2.0").
QString inviteLine(const QString &messages)
{
    // The multiline option lets ^ match at the start of any line of the log, and the match stops
    // before the line ending. With no INVITE in the log the result is an empty string, which then
    // fails the comparison in the caller.
    static const QRegularExpression line(QStringLiteral("^INVITE [^\\r\\n]*"), QRegularExpression::MultilineOption);
    return line.match(messages).captured(0);
}

// The first message of a log that begins with `start`, up to the next one.
QString messageStartingWith(const QString &messages, const QString &start)
{
    const qsizetype from = messages.indexOf(start);
    if (from < 0)
        return {};
    // The log separates its messages with a line of dashes. The last message has none after it,
    // and a length of -1 then takes everything to the end.
    const qsizetype to = messages.indexOf(QStringLiteral("-----------"), from);
    return messages.mid(from, to < 0 ? -1 : to - from);
}

// Base of the tests that need a live engine. Setup fixes the settings, makes the window, redirects
// message boxes into a list and starts the engine. The helpers start a sipp peer, place a call to
// it and wait until both sides agree on the state. Tests run with one call at a time, and several
// helpers depend on that.
class ActionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Settings that could answer, forward or refuse a call by themselves are given fixed
        // values, so that each call in a test does only what the test asks for.
        theSettings.singleMode = true;
        theSettings.callWaiting = true;
        theSettings.autoAnswer = QString();
        theSettings.forwarding = QString();
        theSettings.denyIncoming = QString();
        theSettings.localDTMF = false;
        theSettings.enableLocalAccount = true;
        theSettings.enableFeatureCodeCP = false;
        theSettings.enableFeatureCodeBT = false;
        theSettings.enableFeatureCodeAT = false;
        theSettings.featureCodeCP = QStringLiteral("*8");
        theSettings.disableVideo = false;
        theSettings.DTMFMethod = 3; // SIP INFO, so the peer sees the digits
        // Runs after the defaults and before the window exists, so a derived fixture can override
        // a setting and the window is already built with it.
        if (prepare)
            prepare();
        window = fx.makeWindow();
        // Texts are collected instead of shown, since a modal box would wait for a user who is not
        // there. Tests read them back from boxes.
        MessagesDlg::hooks().messageBox = [this](const QString &text) {
            boxes.append(text);
            return 0;
        };
        port = StartCallEngine();
        // A port of 0 means that the engine did not start. A fatal failure here skips the test
        // body but not TearDown.
        ASSERT_NE(port, 0);
        ASSERT_NE(theMessagesDlg, nullptr);
    }

    void TearDown() override
    {
        // The engine is stopped while the window still exists, and the window goes afterwards.
        StopCallEngine();
        window.reset();
    }

    // A peer that refuses one INVITE with 486; its address for `user`.
    QString busyPeer(SippPeer &sipp, const QString &user)
    {
        const quint16 peerPort = freeUdpPort();
        // EXPECT and not ASSERT, because an ASSERT needs a function that returns void. A peer that
        // failed to start shows up again when the test waits for it.
        EXPECT_TRUE(sipp.run(QStringLiteral("invite_busy_uas.xml"), peerPort, 0));
        return QStringLiteral("sip:%1@127.0.0.1:%2").arg(user).arg(peerPort);
    }

    // Waits for the refused call to be over at both ends.
    static void waitForBusyPeer(SippPeer &sipp)
    {
        // An ASSERT in this helper ends the helper and not the test that called it. The peer's log
        // is printed on failure, as it tells how far the scenario got.
        ASSERT_TRUE(waitFor([&] { return !sipp.running(); }, 10000)) << sipp.messages().toStdString();
        EXPECT_EQ(sipp.exitCode(), 0) << sipp.messages().toStdString();
        // The peer can finish before the engine has let go of its call. Waiting for zero calls
        // lets the next case start from a clean count.
        ASSERT_TRUE(waitFor([] { return callCount() == 0; }, 5000));
    }

    // Calls a peer that answers (the scenario's own) from a tab of the call
    // window and waits until the call is that tab's and confirmed; -1 when not.
    int placeAnsweredCall(SippPeer &sipp, const QString &scenario, const QString &user)
    {
        const quint16 peerPort = freeUdpPort();
        // The peer must be listening before the call is placed. If it cannot start, the
        // short-circuit means no call is made.
        if (!sipp.run(scenario, peerPort, 0)
            || !window->PlaceCall(QStringLiteral("sip:%1@127.0.0.1:%2").arg(user).arg(peerPort), false, false))
            return -1;
        int callId = -1;
        const bool up = waitFor(
            [&] {
                // The call being confirmed is not enough: the tab must also carry its id, because
                // the shortcut actions tested afterwards work on the call of the current tab.
                const MessagesTab *tab = theMessagesDlg->GetTabRecord(-1);
                return (callId = confirmedCall()) != -1 && tab && tab->callId == callId;
            },
            10000);
        // The lambda stores an id even when the tab does not match yet, so after a timeout callId
        // may hold a real call. Returning -1 then keeps the caller from using it.
        return up ? callId : -1;
    }

    // Gives an id when exactly one call exists, it is confirmed and its audio is active. With two
    // calls it gives -1 instead of picking one, so a leftover call makes the wait time out.
    static int confirmedCall()
    {
        pjsua_call_id ids[4];
        // Goes in as the capacity of the array and comes back as the number of ids filled in.
        unsigned count = 4;
        if (pjsua_enum_calls(ids, &count) != PJ_SUCCESS || count != 1)
            return -1;
        pjsua_call_info i;
        return pjsua_call_get_info(ids[0], &i) == PJ_SUCCESS && i.state == PJSIP_INV_STATE_CONFIRMED
                       && i.media_status == PJSUA_CALL_MEDIA_ACTIVE
                   ? ids[0]
                   : -1;
    }

    // Besides the engine's single call it requires that the call control counts one ringing call.
    // A test therefore does not answer before the user interface has taken the call up.
    static int ringingCall()
    {
        pjsua_call_id ids[4];
        unsigned count = 4;
        if (pjsua_enum_calls(ids, &count) != PJ_SUCCESS || count != 1
            || CallControlUi::instance().ringingCount() != 1)
            return -1;
        return ids[0];
    }

    // Declared before the window and so destroyed after it, which keeps the fixture in place for
    // as long as the window lives.
    MainDlgFixture fx;
    // Empty unless a derived fixture fills it in before calling SetUp of this class.
    std::function<void()> prepare;
    std::unique_ptr<CmainDlg> window;
    int port = 0;
    QStringList boxes;
};

} // namespace

TEST_F(ActionsTest, PickupDialsTheFeatureCodeInFrontOfTheUserPartOnlyWhenItIsOn)
{
    struct Case
    {
        const char *name;
        bool enabled;
        const char *code;
        bool result;
    };
    const Case cases[] = {
        {"code on", true, "*8", true},
        {"code off", false, "*8", false},
        {"code empty", true, "", false},
    };
    for (const Case &c : cases) {
        theSettings.enableFeatureCodeCP = c.enabled;
        theSettings.featureCodeCP = QString::fromLatin1(c.code);
        SippPeer sipp;
        const QString target = busyPeer(sipp, QStringLiteral("200"));
        // The result tells whether a call was placed, not whether it was answered: the peer
        // refuses with 486 and the expected result is still true.
        EXPECT_EQ(window->PickupCall(target), c.result) << c.name;
        if (!c.result) {
            // Nothing was dialled: no call exists, not even a failed one.
            EXPECT_EQ(callCount(), 0) << c.name;
            continue;
        }
        waitForBusyPeer(sipp);
        EXPECT_EQ(inviteLine(sipp.messages()), QStringLiteral("INVITE %1 SIP/2.0").arg(target).replace(
                                                   QStringLiteral("sip:200@"), QStringLiteral("sip:*8200@")))
            << c.name << sipp.messages().toStdString();
    }

    // The contacts page's "Call Pickup" on a ringing contact goes the same way.
    theSettings.enableFeatureCodeCP = true;
    // A code other than *8 shows that the current setting is used and not a built-in value.
    theSettings.featureCodeCP = QStringLiteral("**");
    SippPeer sipp;
    const QString target = busyPeer(sipp, QStringLiteral("201"));
    Contacts *contacts = window->contacts();
    Contact c;
    c.name = QStringLiteral("Ringing Rita");
    // The contact's number is the peer's own address, so the pickup call lands at the peer started
    // above.
    c.number = target;
    ASSERT_TRUE(contacts->AddOrUpdate(c, false, true, nullptr, {}, false));
    // Marks the contact as ringing. The update finds it by the same address that was stored as its
    // number.
    contacts->PresenceUpdate(target, 4, true, {}, true);
    // Also guards the next line, where topLevelItem(0) would be null in an empty list.
    ASSERT_EQ(contacts->list()->topLevelItemCount(), 1);
    contacts->list()->topLevelItem(0)->setSelected(true);
    contacts->OnCallPickup();
    waitForBusyPeer(sipp);
    EXPECT_TRUE(inviteLine(sipp.messages()).startsWith(QStringLiteral("INVITE sip:**201@127.0.0.1:")))
        << sipp.messages().toStdString();
}

// Each case runs one shortcut with no call up and checks all possible effects, including those
// that must not happen. A case that names an invited user ends after the INVITE is checked; the
// others go on to the dialog and the tabs.
TEST_F(ActionsTest, ShortcutTypesWithoutACallDialChatOrOpenTheTransferDialog)
{
    // What each shortcut leads to: the user part of the INVITE a peer sees
    // (empty: no call), a video offer, a chat tab, the transfer dialog.
    struct Case
    {
        const char *name;
        Shortcut s;      // "@" in a number stands for a peer's host and port
        bool second;     // the button asks for the second number
        bool pickup;     // the pickup code is on
        const char *invitedUser;
        bool video;
        int dialogAction; // -1 none
        const char *chatUser;
    };
    const Case cases[] = {
        {"call", shortcut(u"call"_s, u"sip:300@"_s), false, true, "300", false, -1, nullptr},
        {"call on a ringing lamp picks up", shortcut(u"call"_s, u"sip:301@"_s, {}, true), false, true, "*8301",
         false, -1, nullptr},
        {"call on a ringing lamp without pickup dials", shortcut(u"call"_s, u"sip:302@"_s, {}, true), false,
         false, "302", false, -1, nullptr},
        {"second number when asked", shortcut(u"call"_s, u"sip:303@"_s, u"sip:304@"_s), true, false, "304",
         false, -1, nullptr},
        {"first number when the second is empty", shortcut(u"call"_s, u"sip:305@"_s), true, false, "305", false,
         -1, nullptr},
        {"video", shortcut(u"video"_s, u"sip:306@"_s), false, false, "306", true, -1, nullptr},
        {"message", shortcut(u"message"_s, u"sip:chat@"_s), false, false, "", false, -1, "chat"},
        {"transfer without a number", shortcut(u"transfer"_s, {}), false, false, "", false, 0, nullptr},
        {"attended transfer without a number", shortcut(u"attendedTransfer"_s, {}), false, false, "", false, 1,
         nullptr},
        {"conference without a number", shortcut(u"conference"_s, {}), false, false, "", false, 2, nullptr},
        {"transfer with a number needs a call", shortcut(u"transfer"_s, u"sip:309@"_s), false, false, "", false, -1,
         nullptr},
        {"conference with a number needs a call", shortcut(u"conference"_s, u"sip:310@"_s), false, false, "", false,
         -1, nullptr},
        {"type names are exact", shortcut(u"Call"_s, u"sip:307@"_s), false, false, "", false, -1, nullptr},
        {"unknown type", shortcut(u"dial"_s, u"sip:308@"_s), false, false, "", false, -1, nullptr},
    };
    for (const Case &c : cases) {
        theSettings.enableFeatureCodeCP = c.pickup;
        // A transfer dialog left by the previous case would be mistaken for one opened by this
        // case. Closing may take effect later, hence the wait for it to be gone.
        if (Transfer *open = OpenTransferDialog())
            open->close();
        ASSERT_TRUE(waitFor([] { return OpenTransferDialog() == nullptr; }, 2000));
        SippPeer sipp;
        const QString peer = busyPeer(sipp, QStringLiteral("x")).section(u'@', 1);
        Shortcut s = c.s;
        s.number.replace(u'@', u'@' + peer);
        s.number2.replace(u'@', u'@' + peer);
        // Tabs of earlier cases may still be open, so the check below looks at the difference and
        // not at the total.
        const int tabsBefore = theMessagesDlg->TabCount();

        RunShortcutAction(s, c.second);

        const QString invited = QString::fromLatin1(c.invitedUser);
        if (!invited.isEmpty()) {
            waitForBusyPeer(sipp);
            const QString m = sipp.messages();
            EXPECT_EQ(inviteLine(m), QStringLiteral("INVITE sip:%1@%2 SIP/2.0").arg(invited, peer))
                << c.name << m.toStdString();
            // In a session description port 0 stands for a stream that is not in use, so a port
            // that begins with 1 to 9 is what counts as a video offer.
            EXPECT_EQ(m.contains(QRegularExpression(QStringLiteral("m=video [1-9]"))), c.video)
                << c.name << m.toStdString();
            continue;
        }
        EXPECT_EQ(callCount(), 0) << c.name;
        Transfer *dialog = OpenTransferDialog();
        if (c.dialogAction == -1) {
            EXPECT_EQ(dialog, nullptr) << c.name;
        } else {
            ASSERT_NE(dialog, nullptr) << c.name;
            EXPECT_EQ(dialog->action, c.dialogAction) << c.name;
            // The dialog was opened with no call to transfer, which is recorded as -1.
            EXPECT_EQ(dialog->callId, -1) << c.name;
        }
        if (c.chatUser) {
            ASSERT_EQ(theMessagesDlg->TabCount(), tabsBefore + 1) << c.name;
            const MessagesTab *tab = theMessagesDlg->GetTabRecord(-1);
            ASSERT_NE(tab, nullptr);
            // The tab keeps the address without its scheme, so sip:chat@host is expected to begin
            // with chat@.
            EXPECT_TRUE(tab->number.startsWith(QString::fromLatin1(c.chatUser) + u'@')) << tab->number.toStdString();
            EXPECT_EQ(tab->callId, -1);
        } else {
            EXPECT_EQ(theMessagesDlg->TabCount(), tabsBefore) << c.name;
        }
    }
}

namespace {

// A window made with one toggle shortcut in section Shortcuts that calls two
// peers in turn.
class ShortcutButtonTest : public ActionsTest
{
protected:
    void SetUp() override
    {
        prepare = [this] {
            theSettings.enableShortcuts = true;
            theSettings.shortcutsBottom = true;
            // Both the list in memory and the stored section are emptied, so that exactly one
            // button comes out, whatever was there before.
            shortcutList.clear();
            theSettings.ini().deleteSection(u"Shortcuts");
            theSettings.ini().writeString(
                u"Shortcuts", u"0"_s,
                FormatShortcut(shortcut(u"call"_s, u"sip:401@127.0.0.1:%1"_s.arg(ports[0]),
                                        u"sip:402@127.0.0.1:%1"_s.arg(ports[1]))));
        };
        // Comes last, because the base class runs prepare and then builds the window from what it
        // wrote.
        ActionsTest::SetUp();
    }
    // Chosen when the fixture is constructed, since the addresses go into the shortcut long before
    // the test starts the peers on these ports.
    const quint16 ports[2] = {freeUdpPort(), freeUdpPort()};
};

} // namespace

TEST_F(ShortcutButtonTest, ButtonsReachTheActionsThroughTheMainWindowAndAToggleAlternatesItsNumbers)
{
    Dialer *dialer = theDialer();
    ASSERT_NE(dialer, nullptr);
    ASSERT_EQ(dialer->shortcutButtons().size(), 1);
    QPushButton *button = dialer->shortcutButtons().first();
    ASSERT_TRUE(button->isCheckable());
    // The first click must call 401 on the first port and the second click 402 on the second port.
    // A button that did not alternate would leave the second peer waiting until the timeout.
    for (int i = 0; i < 2; ++i) {
        SippPeer sipp;
        ASSERT_TRUE(sipp.run(QStringLiteral("invite_busy_uas.xml"), ports[i], 0));
        button->click();
        // The first call has to be over before the second click, because the window is in
        // single-call mode.
        waitForBusyPeer(sipp);
        EXPECT_EQ(inviteLine(sipp.messages()), u"INVITE sip:40%1@127.0.0.1:%2 SIP/2.0"_s.arg(i + 1).arg(ports[i]))
            << sipp.messages().toStdString();
    }
}

TEST_F(ActionsTest, ShortcutsActOnTheCurrentCall)
{
    // DTMF digits, one INFO each.
    {
        SippPeer sipp;
        const int callId = placeAnsweredCall(sipp, QStringLiteral("uas_answer_info_bye.xml"), QStringLiteral("500"));
        ASSERT_NE(callId, -1) << sipp.messages().toStdString();
        RunShortcutAction(shortcut(u"dtmf"_s, u"19#"_s), false);
        // The digits go out one after the other, so hanging up right away could cut the row short.
        // The peer's log is watched until three signals are in it.
        ASSERT_TRUE(waitFor([&] { return sipp.messages().count(QStringLiteral("Signal=")) >= 3; }, 10000))
            << sipp.messages().toStdString();
        HangUpCallById(callId);
        ASSERT_TRUE(waitFor([&] { return !sipp.running(); }, 10000));
        EXPECT_EQ(sipp.exitCode(), 0) << sipp.messages().toStdString();
        const QString m = sipp.messages();
        const qsizetype one = m.indexOf(QStringLiteral("Signal=1"));
        const qsizetype nine = m.indexOf(QStringLiteral("Signal=9"));
        const qsizetype hash = m.indexOf(QStringLiteral("Signal=#"));
        // Looks at the first place of each digit in the log: 1 before 9 before #. A missing digit
        // gives -1, and that breaks the chain of comparisons as well.
        EXPECT_TRUE(one >= 0 && one < nine && nine < hash) << m.toStdString();
        // placeAnsweredCall below accepts exactly one call, so this one must be gone first.
        ASSERT_TRUE(waitFor([] { return callCount() == 0; }, 5000));
    }
    // Attended transfer in single-call mode is refused with its message;
    // a blind transfer sends the REFER to the prepared address.
    SippPeer sipp;
    const int callId =
        placeAnsweredCall(sipp, QStringLiteral("uas_answer_blind_refer_bye.xml"), QStringLiteral("501"));
    ASSERT_NE(callId, -1) << sipp.messages().toStdString();
    RunShortcutAction(shortcut(u"attendedTransfer"_s, u"sip:400@127.0.0.1"_s), false);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().startsWith(QStringLiteral("Attended transfer is not supported in single call mode.")));
    // The refused transfer must leave the call alone, as the blind transfer below still needs it.
    EXPECT_EQ(callCount(), 1);
    RunShortcutAction(shortcut(u"transfer"_s, u"sip:300@127.0.0.1"_s), false);
    // 202 is the peer's answer to the REFER. Hanging up before it arrives could end the scenario
    // in the middle.
    ASSERT_TRUE(waitFor([&] { return sipp.messages().contains(QStringLiteral("SIP/2.0 202 Accepted")); }, 10000))
        << sipp.messages().toStdString();
    HangUpCallById(callId);
    ASSERT_TRUE(waitFor([&] { return !sipp.running(); }, 10000));
    EXPECT_EQ(sipp.exitCode(), 0) << sipp.messages().toStdString();
}

// Both cases answer the same video offer with the same arguments, so disableVideo alone decides
// between an answer with video and one with audio only.
TEST_F(ActionsTest, VideoAnswerShowsThePreviewAndAnswersAudioOnlyWhenVideoIsDisabled)
{
    struct Case
    {
        const char *name;
        bool disableVideo;
        bool videoAnswered;
    };
    const Case cases[] = {
        {"video disabled", true, false},
        {"video allowed", false, true},
    };
    for (const Case &c : cases) {
        theSettings.disableVideo = c.disableVideo;
        SippPeer sipp;
        // Here sipp is the caller and the engine's port the target, the other way round from the
        // tests above.
        ASSERT_TRUE(sipp.run(QStringLiteral("uac_invite_video.xml"), freeUdpPort(), static_cast<quint16>(port),
                             {QStringLiteral("-key"), QStringLiteral("caller"), QStringLiteral("vera")}));
        int callId = -1;
        // The id is stored inside the condition, so it belongs to the very check that ended the
        // wait.
        ASSERT_TRUE(waitFor([&] { return (callId = ringingCall()) != -1; }, 10000)) << c.name;
        CallControlUi::instance().OnAnswerCallMessage(callId, 1);
        // The preview comes with a video answer only; where the library has
        // no video source at all it fails quietly and the call is answered.
        if (c.videoAnswered && hasVideoSource()) {
            // Checked without waiting, so the preview has to be visible by the time the answering
            // call returns.
            ASSERT_NE(thePreview, nullptr) << c.name;
            EXPECT_TRUE(thePreview->isVisible()) << c.name;
        } else {
            EXPECT_EQ(thePreview, nullptr) << c.name;
        }
        // The test does not hang up: the scenario ends the call itself, and a longer wait leaves
        // it time for that.
        ASSERT_TRUE(waitFor([&] { return !sipp.running(); }, 15000)) << c.name << sipp.messages().toStdString();
        EXPECT_EQ(sipp.exitCode(), 0) << c.name << sipp.messages().toStdString();
        const QString answer = messageStartingWith(sipp.messages(), QStringLiteral("SIP/2.0 200 OK"));
        // Audio must be answered in both cases, or a call refused altogether could pass for one
        // without video.
        ASSERT_TRUE(answer.contains(QStringLiteral("m=audio "))) << c.name << answer.toStdString();
        // The offered video stream is answered, or declined with port 0.
        EXPECT_EQ(answer.contains(QRegularExpression(QStringLiteral("m=video [1-9]"))), c.videoAnswered)
            << c.name << answer.toStdString();
        ASSERT_TRUE(waitFor([] { return callCount() == 0; }, 5000)) << c.name;
        // The end of the last call closes the preview.
        EXPECT_TRUE(waitFor([] { return thePreview == nullptr; }, 2000)) << c.name;
    }
}

namespace {

// The session bus is chosen before anything in the process first asks for it.
class MediaKeysActionsTest : public ActionsTest
{
protected:
    void SetUp() override
    {
        if (withBus)
            bus = std::make_unique<PrivateSessionBus>();
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zt-test-session-bus");
        ActionsTest::SetUp();
    }
    // Read in SetUp, which runs after all constructors, so a derived fixture can change it in its
    // constructor.
    bool withBus = true;
    std::unique_ptr<PrivateSessionBus> bus;
};

class NoSessionBusTest : public MediaKeysActionsTest
{
protected:
    NoSessionBusTest() { withBus = false; }
};

} // namespace

TEST_F(MediaKeysActionsTest, MediaKeysFollowTheSettingAndReachTheCallControl)
{
    ASSERT_FALSE(bus->address.isEmpty());
    const QString service = QStringLiteral("org.mpris.MediaPlayer2.zunta_teb");
    // A second connection with its own name acts as another program on the bus. What it sees is
    // what a desktop's media key handler would see.
    QDBusConnection other = QDBusConnection::connectToBus(bus->address, QStringLiteral("media-key-client"));
    ASSERT_TRUE(other.isConnected());
    // Asks the bus itself who owns the name instead of relying on the window's own state.
    const auto offered = [&] { return other.interface()->isServiceRegistered(service).value(); };

    theSettings.enableMediaButtons = false;
    window->UpdateMediaKeys();
    EXPECT_FALSE(offered());
    theSettings.enableMediaButtons = true;
    window->UpdateMediaKeys();
    // The pointer is tested first because the object does not exist while the setting is off.
    ASSERT_TRUE(window->mediaKeys() && window->mediaKeys()->registered());
    EXPECT_TRUE(offered());

    // Play without a ringing call: the dialer's number is called.
    SippPeer sipp;
    const QString target = busyPeer(sipp, QStringLiteral("600"));
    theDialer()->numberBox()->setEditText(target);
    theDialer()->UpdateCallButton(false, 0);
    // The call is asynchronous because the window answers it from the event loop of this same
    // test. A blocking call would hold up the loop that has to serve it.
    other.asyncCall(QDBusMessage::createMethodCall(service, QStringLiteral("/org/mpris/MediaPlayer2"),
                                                   QStringLiteral("org.mpris.MediaPlayer2.Player"),
                                                   QStringLiteral("Play")));
    waitForBusyPeer(sipp);
    EXPECT_TRUE(inviteLine(sipp.messages()).startsWith(QStringLiteral("INVITE sip:600@")))
        << sipp.messages().toStdString();

    theSettings.enableMediaButtons = false;
    window->UpdateMediaKeys();
    EXPECT_EQ(window->mediaKeys(), nullptr);
    // The name's release passes through the bus, so the other connection may see it a little later
    // than the window does.
    EXPECT_TRUE(waitFor([&] { return !offered(); }, 2000));
    // On again, and the window's end gives the name back.
    theSettings.enableMediaButtons = true;
    window->UpdateMediaKeys();
    ASSERT_TRUE(waitFor(offered, 2000));
    window.reset();
    EXPECT_TRUE(waitFor([&] { return !offered(); }, 2000));
    QDBusConnection::disconnectFromBus(QStringLiteral("media-key-client"));
}

// With the setting on but no bus, the object exists and reports that it is not registered, and no
// message box appears. Calls must work just as they do with a bus.
TEST_F(NoSessionBusTest, MediaKeysWithoutASessionBusAreQuietlyAbsent)
{
    theSettings.enableMediaButtons = true;
    QElapsedTimer clock;
    clock.start();
    window->UpdateMediaKeys();
    // Guards against an attempt that blocks the window until some long bus timeout runs out.
    EXPECT_LT(clock.elapsed(), 3000);
    ASSERT_NE(window->mediaKeys(), nullptr);
    EXPECT_FALSE(window->mediaKeys()->registered());
    EXPECT_TRUE(boxes.isEmpty());
    // Calls go on as before.
    SippPeer sipp;
    const QString target = busyPeer(sipp, QStringLiteral("601"));
    RunShortcutAction(shortcut(u"call"_s, target), false);
    waitForBusyPeer(sipp);
}

// The three shortcut types whose meaning is this program's own: a program
// started with the second number as its one argument, a background GET, and
// a page opened in the browser.
TEST(ShortcutActionsTest, RunBatchCallUrlAndPopUrlStayWithinTheirSafeMeanings)
{
    TempHome home;
    const QString bin = home.path() + QStringLiteral("/bin");
    const QString record = home.file(QStringLiteral("record.txt"));
    const QByteArray writer =
        QStringLiteral("#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '%1.tmp' && mv '%1.tmp' '%1'\n").arg(record).toUtf8();
    const QString script = home.write(QStringLiteral("bin/stand-in.sh"), writer);
    const QString opener = home.write(QStringLiteral("bin/xdg-open"), writer);
    for (const QString &f : {script, opener})
        QFile::setPermissions(f, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", (bin + u':' + qEnvironmentVariable("PATH")).toUtf8());
    // This file would appear if a shell ever evaluated the $(touch ...) text of the table below.
    const QString pwned = home.file(QStringLiteral("pwned"));

    QTcpServer http;
    ASSERT_TRUE(http.listen(QHostAddress::LocalHost));
    QStringList requests;
    QObject::connect(&http, &QTcpServer::newConnection, &http, [&] {
        while (QTcpSocket *s = http.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::readyRead, s, [&requests, s] {
                const QByteArray head = s->readAll();
                // Keeps the request line alone, which holds the method, path and query that the
                // table compares.
                requests.append(QString::fromLatin1(head.left(head.indexOf("\r\n"))));
                // An empty 204 reply with the connection closed lets the client finish at once.
                s->write("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                s->disconnectFromHost();
            });
        }
    });
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(http.serverPort());

    struct Case
    {
        const char *name;
        Shortcut s;
        bool second;
        QString recorded; // what the stand-in program received; empty: not started
        QString request;  // the request line the server saw; empty: none
    };
    const Case cases[] = {
        {"program with the second number as one argument", shortcut(u"runBatch"_s, script, u"hello world"_s),
         false, u"1|hello world|"_s, {}},
        {"program without a second number", shortcut(u"runBatch"_s, script), false, u"0|"_s, {}},
        {"shell text stays one argument", shortcut(u"runBatch"_s, script, u"$(touch "_s + pwned + u");x"_s),
         false, u"1|$(touch "_s + pwned + u");x|"_s, {}},
        {"GET of the URL", shortcut(u"callURL"_s, base + u"/on?x=1"_s, base + u"/off"_s), false, {},
         u"GET /on?x=1 HTTP/1.1"_s},
        {"GET of the second URL", shortcut(u"callURL"_s, base + u"/on"_s, base + u"/off"_s), true, {},
         u"GET /off HTTP/1.1"_s},
        {"no GET for other schemes", shortcut(u"callURL"_s, u"file://"_s + record), false, {}, {}},
        {"no GET over ftp", shortcut(u"callURL"_s, u"ftp://127.0.0.1:%1/x"_s.arg(http.serverPort())), false, {},
         {}},
        {"web page in the browser", shortcut(u"popURL"_s, u"https://zunta-teb.example/page?a=1"_s), false,
         u"1|https://zunta-teb.example/page?a=1|"_s, {}},
        {"no browser for script links", shortcut(u"popURL"_s, u"javascript:alert(1)"_s), false, {}, {}},
        {"no browser for local files", shortcut(u"popURL"_s, u"file:///etc/passwd"_s), false, {}, {}},
    };
    for (const Case &c : cases) {
        // Both traces are cleared before each case, otherwise the result of the previous one could
        // satisfy the waits below.
        QFile::remove(record);
        requests.clear();
        RunShortcutAction(c.s, c.second);
        if (!c.recorded.isEmpty()) {
            ASSERT_TRUE(waitFor([&] { return QFile::exists(record); }, 5000)) << c.name;
            EXPECT_EQ(QString::fromUtf8(readFile(record)), c.recorded) << c.name;
        }
        if (!c.request.isEmpty()) {
            ASSERT_TRUE(waitFor([&] { return !requests.isEmpty(); }, 5000)) << c.name;
            // Compared as a whole list, so a repeated request already received fails the case as
            // well.
            EXPECT_EQ(requests, QStringList{c.request}) << c.name;
        }
        if (c.recorded.isEmpty() && c.request.isEmpty()) {
            // Give a wrongly started program or request time to show itself.
            waitFor([] { return false; }, 300);
            EXPECT_FALSE(QFile::exists(record)) << c.name;
            EXPECT_TRUE(requests.isEmpty()) << c.name;
        }
    }
    EXPECT_FALSE(QFile::exists(pwned));
    // The background requests have to be finished before the local server and the temporary home
    // go away at the end of the test.
    EXPECT_TRUE(waitFor([] { return HttpRequest::alive() == 0; }, 5000));
}

// The window offers the media keys from its start, and a settings change
// (which restarts the engine) takes them back.
TEST(MediaKeysStartTest, OfferedFromTheStartAndWithdrawnByARestartWithTheSettingOff)
{
    // Created before the window, so that the first use of the session bus in this test already
    // finds the private one.
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    MainDlgFixture fx;
    theSettings.sourcePort = freeUdpPort();
    theSettings.enableMediaButtons = true;
    std::unique_ptr<CmainDlg> window = fx.makeWindow();
    // Starts the engine and, with the setting on, registers the media keys. The test does not call
    // UpdateMediaKeys itself.
    window->AfterCreate();
    ASSERT_TRUE(engineState().sipStarted);
    ASSERT_NE(window->mediaKeys(), nullptr);
    EXPECT_TRUE(window->mediaKeys()->registered());

    // The changed setting has no effect by itself here: the stop and start that follow are what
    // apply it.
    theSettings.enableMediaButtons = false;
    window->StopSipStack();
    window->StartSipStack();
    ASSERT_TRUE(engineState().sipStarted);
    EXPECT_EQ(window->mediaKeys(), nullptr);
    window.reset();
}
