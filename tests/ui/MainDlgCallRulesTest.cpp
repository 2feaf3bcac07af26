// The call road's rules that reach beyond the call itself: the dialer's
// recording toggle and volume sliders, the holds of the other calls when a
// call starts, automatic recording, the call-event commands, and placing a
// call without any account. The real engine with the call-control callbacks,
// the main window with its call/chat window and dialer (offscreen), and sipp
// as the peer on 127.0.0.1.
#include <cmath>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>

#include "CallEngine.h"
#include "MainDlgFixture.h"
#include "engine/AnswerCall.h"
#include "engine/CallContext.h"
#include "engine/CallControl.h"
#include "engine/EngineState.h"
#include "engine/SoundPlayer.h"
#include "engine/Tones.h"
#include "engine/WindowMessages.h"
#include "engine/Recording.h"
#include "engine/SipEngine.h"
#include "support/PeerProcess.h"
#include "ui/CLevelsSliderCtrl.h"
#include "ui/Dialer.h"
#include "ui/MainDlgCalls.h"
#include "ui/MessagesDlg.h"
#include "ui/MessagesTab.h"

using namespace zt::test;

namespace {

class CallRulesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetCallSettings();
        theSettings.AC = false;
        theSettings.autoRecording = false;
        theSettings.recordingButton = true;
        theSettings.volumeOutput = 30;
        for (LockedString *command :
             {&theSettings.cmdIncomingCall, &theSettings.cmdCallRing, &theSettings.cmdOutgoingCall,
              &theSettings.cmdCallAnswer, &theSettings.cmdCallAnswerVideo, &theSettings.cmdCallStart,
              &theSettings.cmdCallBusy, &theSettings.cmdCallEnd})
            *command = QString();
    }

    // The window and the engine; a test sets what it needs first.
    void start()
    {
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

    // A sipp server on a port of its own and a call placed to it.
    int callPeer(SippPeer &sipp, const QString &scenario)
    {
        const quint16 peerPort = freeUdpPort();
        if (!sipp.run(scenario, peerPort, 0))
            return -1;
        return MakeCallTo(QStringLiteral("<sip:peer@127.0.0.1:%1>").arg(peerPort), false, QString());
    }

    static int stateOf(int callId)
    {
        pjsua_call_info info;
        return pjsua_call_get_info(callId, &info) == PJ_SUCCESS ? static_cast<int>(info.state) : -1;
    }

    static int mediaOf(int callId)
    {
        pjsua_call_info info;
        return pjsua_call_get_info(callId, &info) == PJ_SUCCESS ? static_cast<int>(info.media_status) : -1;
    }

    static bool confirmedWithAudio(int callId)
    {
        return stateOf(callId) == PJSIP_INV_STATE_CONFIRMED && mediaOf(callId) == PJSUA_CALL_MEDIA_ACTIVE;
    }

    static int callCount() { return static_cast<int>(pjsua_call_get_count()); }

    // The level the call's audio is played at (1.0: untouched).
    static float speakerLevelOf(int callId)
    {
        const pjsua_conf_port_id slot = pjsua_call_get_conf_port(callId);
        pjsua_conf_port_info info;
        if (slot == PJSUA_INVALID_ID || pjsua_conf_get_port_info(slot, &info) != PJ_SUCCESS)
            return -1.0f;
        return info.rx_level_adj;
    }

    MainDlgFixture fx;
    std::unique_ptr<CmainDlg> window;
    int port = 0;
};

} // namespace

// Automatic recording into folders that do not exist yet, nested or relative
// (beside the program), and into one that cannot be made: that failure is
// told to the user, once however often it recurs.
TEST_F(CallRulesTest, RecordingsMakeTheirFolderAndAFailureIsToldOnce)
{
    const QString blocker = fx.home.write(QStringLiteral("a-file"), "x");
    struct Case
    {
        const char *name;
        QString setting;
        QString folder; // where the file must be; empty: nowhere
    };
    const Case cases[] = {
        {"nested", fx.home.file(QStringLiteral("deep/er/Recordings")), fx.home.file(QStringLiteral("deep/er/Recordings"))},
        {"relative", QStringLiteral("Recordings"), QDir(theSettings.exeFolder).filePath(QStringLiteral("Recordings"))},
        {"under a file", blocker + QStringLiteral("/Recordings"), QString()},
    };
    QStringList told;
    theSettings.autoRecording = true;
    theSettings.recordingFormat = QStringLiteral("wav");
    start();
    CmainDlg::messageBoxAnswer = [&](const QString &text) {
        told.append(text);
        return 0x00000400; // OK
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        theSettings.recordingPath = c.setting;
        SippPeer sipp;
        const int callId = callPeer(sipp, QStringLiteral("uas_answer_wait_bye.xml"));
        ASSERT_GE(callId, 0);
        ASSERT_TRUE(waitFor([&] { return confirmedWithAudio(callId); }, 10000)) << sipp.output().toStdString();
        CallContext *record = FindCallContext(callId);
        ASSERT_NE(record, nullptr);
        if (!c.folder.isEmpty()) {
            EXPECT_TRUE(waitFor([&] {
                std::lock_guard guard(record->lock);
                return record->recorderId != -1;
            }, 5000));
            EXPECT_EQ(QDir(c.folder).entryList(QDir::Files).size(), 1);
        } else {
            // A balloon where the notification area has the icon, else a box.
            const auto tell = [&] {
                if (!window->lastBalloonText().isEmpty() && !told.contains(window->lastBalloonText()))
                    told.append(window->lastBalloonText());
                return told.size();
            };
            EXPECT_TRUE(waitFor([&] { return tell() > 0; }, 5000));
            // The same failure again is not told a second time.
            window->TrayBalloon({}, {}, 0);
            StartCallRecording(record);
            waitFor([] { return false; }, 300);
            ASSERT_EQ(tell(), 1);
            EXPECT_TRUE(told[0].contains(blocker)) << told[0].toStdString();
        }
        HangUpCallById(callId);
        ASSERT_TRUE(waitFor([&] { return !sipp.running(); }, 10000)) << sipp.output().toStdString();
        ASSERT_TRUE(waitFor([] { return callCount() == 0; }, 5000));
    }
    EXPECT_EQ(told.size(), 1);
}

TEST_F(CallRulesTest, DialerRecordToggleAndSpeakerLevelFollowTheCallAndItIsRecordedAutomatically)
{
    const QString folder = fx.home.file(QStringLiteral("recordings"));
    theSettings.autoRecording = true;
    theSettings.recordingPath = folder;
    theSettings.recordingFormat = QStringLiteral("wav");
    start();
    Dialer *dialer = theDialer();
    ASSERT_NE(dialer, nullptr);
    QAbstractButton *rec = dialer->button(Dialer::IDC_REC);
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(dialer->speakerSlider()->value(), 30);
    EXPECT_FALSE(rec->isEnabled());

    SippPeer sipp;
    const int callId = callPeer(sipp, QStringLiteral("uas_answer_wait_bye.xml"));
    ASSERT_GE(callId, 0);
    ASSERT_TRUE(waitFor([&] { return confirmedWithAudio(callId); }, 10000)) << sipp.output().toStdString();
    // The toggle is usable while the call lasts, and the call's audio plays
    // at the slider's level rather than at full volume.
    EXPECT_TRUE(waitFor([&] { return rec->isEnabled(); }, 5000));
    EXPECT_TRUE(waitFor([&] { return std::fabs(speakerLevelOf(callId) - 0.3f) < 0.01f; }, 5000))
        << speakerLevelOf(callId);
    CallContext *record = FindCallContext(callId);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(waitFor([&] {
        std::lock_guard guard(record->lock);
        return record->recorderId != -1;
    }, 5000));
    // A second of the call, so that the recording holds sound.
    ASSERT_TRUE(waitFor([&] {
        pjsua_call_info info;
        return pjsua_call_get_info(callId, &info) == PJ_SUCCESS && info.connect_duration.sec >= 1;
    }, 5000));

    HangUpCallById(callId);
    ASSERT_TRUE(waitFor([&] { return !sipp.running(); }, 10000)) << sipp.output().toStdString();
    EXPECT_EQ(sipp.exitCode(), 0) << sipp.messages().toStdString();
    ASSERT_TRUE(waitFor([] { return callCount() == 0; }, 5000));
    EXPECT_TRUE(waitFor([&] { return !rec->isEnabled(); }, 5000));
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.wav")}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << files.join(u' ').toStdString();
    EXPECT_GT(QFile(folder + u'/' + files.first()).size(), 44) << "only a header was written";
}

// In-band digits silence the microphone only while they play into the call:
// afterwards the user is heard again at the dialer's level.
TEST_F(CallRulesTest, MicrophoneComesBackAfterInBandDigits)
{
    theSettings.volumeInput = 80;
    start();
    theSettings.DTMFMethod = 1; // in-band
    SippPeer sipp;
    const int callId = callPeer(sipp, QStringLiteral("uas_answer_wait_bye.xml"));
    ASSERT_GE(callId, 0);
    ASSERT_TRUE(waitFor([&] { return confirmedWithAudio(callId); }, 10000)) << sipp.output().toStdString();
    const auto microphoneLevel = [] {
        pjsua_conf_port_info info;
        return pjsua_conf_get_port_info(0, &info) == PJ_SUCCESS ? info.rx_level_adj : -1.0f;
    };
    ASSERT_GT(microphoneLevel(), 0.0f);
    SendDtmfDigits(QStringLiteral("12"), callId);
    EXPECT_EQ(microphoneLevel(), 0.0f);
    // Two digits of 210 ms, then a clean-up tick of 800 ms.
    EXPECT_TRUE(waitFor([&] { return microphoneLevel() > 0.0f; }, 4000)) << microphoneLevel();
    HangUpCallById(callId);
    ASSERT_TRUE(waitFor([&] { return !sipp.running(); }, 10000)) << sipp.output().toStdString();
    ASSERT_TRUE(waitFor([] { return callCount() == 0; }, 5000));
}

// A new call puts the other connected calls on hold as it starts, unless
// calls are merged automatically in multi-call mode.
TEST_F(CallRulesTest, StartingACallHoldsTheConnectedOneUnlessCallsAreMergedAutomatically)
{
    struct Case
    {
        const char *name;
        bool autoConference;
        const char *firstPeer;
        int firstMedia; // the first call's media once the second is connected
    };
    const Case cases[] = {
        {"held", false, "uas_answer_hold_bye.xml", PJSUA_CALL_MEDIA_LOCAL_HOLD},
        {"merged", true, "uas_answer_wait_bye.xml", PJSUA_CALL_MEDIA_ACTIVE},
    };
    theSettings.singleMode = false;
    start();
    for (const Case &c : cases) {
        theSettings.AC = c.autoConference;
        SippPeer first;
        const int a = callPeer(first, QString::fromLatin1(c.firstPeer));
        ASSERT_GE(a, 0) << c.name;
        ASSERT_TRUE(waitFor([&] { return confirmedWithAudio(a); }, 10000)) << c.name << first.output().toStdString();
        SippPeer second;
        const int b = callPeer(second, QStringLiteral("uas_answer_wait_bye.xml"));
        ASSERT_GE(b, 0) << c.name;
        ASSERT_TRUE(waitFor([&] { return confirmedWithAudio(b); }, 10000)) << c.name << second.output().toStdString();
        EXPECT_TRUE(waitFor([&] { return mediaOf(a) == c.firstMedia; }, 10000))
            << c.name << " media " << mediaOf(a) << first.messages().toStdString();
        if (c.autoConference) {
            EXPECT_EQ(first.messages().count(QStringLiteral("INVITE sip:")), 1)
                << "the first call was re-invited" << first.messages().toStdString();
            // ...and the two were merged into one conference.
            for (const int call : {a, b}) {
                CallContext *record = FindCallContext(call);
                ASSERT_NE(record, nullptr);
                EXPECT_TRUE(waitFor([&] {
                    std::lock_guard guard(record->lock);
                    return record->inConference;
                }, 5000)) << call;
            }
        }
        HangUpCallById(b);
        HangUpCallById(a);
        ASSERT_TRUE(waitFor([&] { return !first.running() && !second.running(); }, 15000)) << c.name;
        EXPECT_EQ(first.exitCode(), 0) << c.name << first.output().toStdString() << first.messages().toStdString();
        EXPECT_EQ(second.exitCode(), 0) << c.name << second.output().toStdString();
        ASSERT_TRUE(waitFor([] { return callCount() == 0; }, 5000)) << c.name;
    }
}

// Each call event runs its command once, in the order of the call, with the
// caller's number as its last argument.
TEST_F(CallRulesTest, CallEventCommandsRunInTheOrderOfTheCallWithTheNumberAsArgument)
{
    const QString log = fx.home.file(QStringLiteral("events.txt"));
    const QString script = fx.home.write(QStringLiteral("event.sh"),
                                         QStringLiteral("#!/bin/sh\nprintf '%s %s\\n' \"$1\" \"$2\" >> '%1'\n")
                                             .arg(log)
                                             .toUtf8());
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const auto command = [&](const char *event) { return QStringLiteral("\"%1\" %2").arg(script, QLatin1String(event)); };
    theSettings.cmdCallRing = command("ring");
    theSettings.cmdOutgoingCall = command("out");
    theSettings.cmdCallAnswer = command("answer");
    theSettings.cmdCallAnswerVideo = command("video");
    theSettings.cmdCallStart = command("start");
    theSettings.cmdCallBusy = command("busy");
    theSettings.cmdCallEnd = command("end");
    start();
    const auto lines = [&] { return QString::fromUtf8(readFile(log)).split(u'\n', Qt::SkipEmptyParts); };

    // An incoming audio call, rung, answered and ended by the caller.
    SippPeer caller;
    ASSERT_TRUE(caller.run(QStringLiteral("uac_invite_answered.xml"), freeUdpPort(), static_cast<quint16>(port),
                           {QStringLiteral("-key"), QStringLiteral("caller"), QStringLiteral("kim"),
                            QStringLiteral("-key"), QStringLiteral("extra"), QStringLiteral("X-Nothing: 0")}));
    ASSERT_TRUE(waitFor([] { return CallControlUi::instance().ringingCount() == 1; }, 10000))
        << caller.output().toStdString();
    pjsua_call_id ids[4];
    unsigned count = 4;
    ASSERT_EQ(pjsua_enum_calls(ids, &count), PJ_SUCCESS);
    ASSERT_EQ(count, 1u);
    PostMessageToMainWindow(UWM_ANSWER_CALL, ids[0], 0);
    ASSERT_TRUE(waitFor([&] { return !caller.running(); }, 10000)) << caller.output().toStdString();
    EXPECT_EQ(caller.exitCode(), 0) << caller.messages().toStdString();
    ASSERT_TRUE(waitFor([&] { return lines().size() >= 4; }, 5000)) << lines().join(u'|').toStdString();
    EXPECT_EQ(lines(), (QStringList{QStringLiteral("ring kim"), QStringLiteral("answer kim"),
                                    QStringLiteral("start kim"), QStringLiteral("end kim")}));
    ASSERT_TRUE(waitFor([] { return callCount() == 0; }, 5000));

    // A call that offers video runs the video answer command as well, even
    // answered with audio only.
    QFile::remove(log);
    SippPeer video;
    ASSERT_TRUE(video.run(QStringLiteral("uac_invite_video.xml"), freeUdpPort(), static_cast<quint16>(port),
                          {QStringLiteral("-key"), QStringLiteral("caller"), QStringLiteral("lee")}));
    ASSERT_TRUE(waitFor([] { return CallControlUi::instance().ringingCount() == 1; }, 10000))
        << video.output().toStdString();
    count = 4;
    ASSERT_EQ(pjsua_enum_calls(ids, &count), PJ_SUCCESS);
    ASSERT_EQ(count, 1u);
    PostMessageToMainWindow(UWM_ANSWER_CALL, ids[0], 0);
    ASSERT_TRUE(waitFor([&] { return !video.running(); }, 10000)) << video.output().toStdString();
    EXPECT_EQ(video.exitCode(), 0) << video.messages().toStdString();
    ASSERT_TRUE(waitFor([&] { return lines().size() >= 5; }, 5000)) << lines().join(u'|').toStdString();
    EXPECT_EQ(lines(), (QStringList{QStringLiteral("ring lee"), QStringLiteral("answer lee"),
                                    QStringLiteral("video lee"), QStringLiteral("start lee"),
                                    QStringLiteral("end lee")}));
    ASSERT_TRUE(waitFor([] { return callCount() == 0; }, 5000));

    // An outgoing call refused busy by the other side.
    QFile::remove(log);
    SippPeer busy;
    ASSERT_GE(callPeer(busy, QStringLiteral("invite_busy_uas.xml")), 0);
    ASSERT_TRUE(waitFor([&] { return !busy.running(); }, 10000)) << busy.output().toStdString();
    ASSERT_TRUE(waitFor([] { return callCount() == 0; }, 5000));
    ASSERT_TRUE(waitFor([&] { return lines().size() >= 2; }, 5000)) << lines().join(u'|').toStdString();
    EXPECT_EQ(lines(), (QStringList{QStringLiteral("out peer"), QStringLiteral("busy peer")}));
}

// A call that rings alone rings with the chosen sound, or the program's
// ring tone; one that comes in while another call is connected gets the
// call-waiting beep instead (only with local tones on), never the ring.
TEST_F(CallRulesTest, RingingCallPlaysTheRingSoundAndAWaitingCallOnlyTheBeep)
{
    struct Case
    {
        const char *name;
        bool otherCall;
        bool localTones;
        const char *ringingSound;
        int sound; // -1: no sound started for the ringing call
    };
    const Case cases[] = {
        {"ring tone", false, false, "", SOUND_RINGTONE},
        {"chosen sound", false, true, "own-ring.wav", SOUND_FILE_LOOP},
        {"waiting, beep", true, true, "own-ring.wav", SOUND_BEEP},
        {"waiting, quiet", true, false, "", -1},
    };
    start();
    for (const Case &c : cases) {
        theSettings.localDTMF = c.localTones;
        theSettings.ringingSound = QString::fromLatin1(c.ringingSound);
        SippPeer first;
        int a = -1;
        if (c.otherCall) {
            a = callPeer(first, QStringLiteral("uas_answer_wait_bye.xml"));
            ASSERT_GE(a, 0) << c.name;
            ASSERT_TRUE(waitFor([&] { return confirmedWithAudio(a); }, 10000)) << c.name;
        }
        const int soundBefore = CallControlUi::instance().lastSoundKind();
        SippPeer caller;
        ASSERT_TRUE(caller.run(QStringLiteral("uac_invite_refused.xml"), freeUdpPort(), static_cast<quint16>(port),
                               {QStringLiteral("-key"), QStringLiteral("caller"), QStringLiteral("bea"),
                                QStringLiteral("-key"), QStringLiteral("extra"), QStringLiteral("X-Nothing: 0")}));
        ASSERT_TRUE(waitFor([] { return CallControlUi::instance().ringingCount() == 1; }, 10000))
            << c.name << caller.output().toStdString();
        EXPECT_EQ(CallControlUi::instance().lastSoundKind(), c.sound == -1 ? soundBefore : c.sound) << c.name;
        pjsua_call_id ids[4];
        unsigned count = 4;
        ASSERT_EQ(pjsua_enum_calls(ids, &count), PJ_SUCCESS);
        for (unsigned i = 0; i < count; ++i)
            if (ids[i] != a)
                DeclineCall(ids[i]);
        ASSERT_TRUE(waitFor([&] { return !caller.running(); }, 10000)) << c.name;
        EXPECT_TRUE(caller.messages().contains(QStringLiteral("SIP/2.0 486"))) << c.name;
        if (a >= 0) {
            HangUpCallById(a);
            ASSERT_TRUE(waitFor([&] { return !first.running(); }, 10000)) << c.name;
        }
        ASSERT_TRUE(waitFor([] { return callCount() == 0; }, 5000)) << c.name;
    }
}

// The answer key and the "/answer" command line answer the call that rings.
TEST_F(CallRulesTest, AnswerKeyAndAnswerCommandLineAnswerTheRingingCall)
{
    struct Case
    {
        const char *name;
        std::function<void(CmainDlg &)> answer;
    };
    const Case cases[] = {
        {"F2", [](CmainDlg &) { QTest::keyClick(static_cast<QWidget *>(theDialer()->numberBox()), Qt::Key_F2); }},
        {"/answer", [](CmainDlg &w) { EXPECT_EQ(w.OnCopyData(1, QStringLiteral("/answer")), 0); }},
    };
    start();
    for (const Case &c : cases) {
        SippPeer caller;
        ASSERT_TRUE(caller.run(QStringLiteral("uac_invite_answered.xml"), freeUdpPort(), static_cast<quint16>(port),
                               {QStringLiteral("-key"), QStringLiteral("caller"), QStringLiteral("max"),
                                QStringLiteral("-key"), QStringLiteral("extra"), QStringLiteral("X-Nothing: 0")}));
        ASSERT_TRUE(waitFor([] { return CallControlUi::instance().ringingCount() == 1; }, 10000))
            << c.name << caller.output().toStdString();
        c.answer(*window);
        ASSERT_TRUE(waitFor([&] { return !caller.running(); }, 10000)) << c.name << caller.messages().toStdString();
        EXPECT_EQ(caller.exitCode(), 0) << c.name << caller.messages().toStdString();
        EXPECT_TRUE(caller.messages().contains(QStringLiteral("SIP/2.0 200 OK"))) << c.name;
        ASSERT_TRUE(waitFor([] { return callCount() == 0; }, 5000)) << c.name;
    }
}

// A call the user hangs up ends in its tab at once, with one closing line and
// one end command, although its end is reported again when it is gone.
TEST_F(CallRulesTest, CallHungUpByTheUserEndsInItsTabAtOnceAndOnlyOnce)
{
    const QString log = fx.home.file(QStringLiteral("ends.txt"));
    const QString script = fx.home.write(QStringLiteral("end.sh"),
                                         QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\n").arg(log).toUtf8());
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    theSettings.cmdCallEnd = script;
    start();
    SippPeer sipp;
    const int callId = callPeer(sipp, QStringLiteral("uas_answer_wait_bye.xml"));
    ASSERT_GE(callId, 0);
    ASSERT_TRUE(waitFor([&] { return confirmedWithAudio(callId); }, 10000)) << sipp.output().toStdString();
    ASSERT_NE(theMessagesDlg, nullptr);
    MessagesTab *tab = nullptr;
    for (int i = 0; i < theMessagesDlg->TabCount(); ++i)
        if (theMessagesDlg->GetTabRecord(i)->callId == callId)
            tab = theMessagesDlg->GetTabRecord(i);
    ASSERT_NE(tab, nullptr);
    // The windows have taken the answer and its audio in.
    ASSERT_TRUE(waitFor([&] { return tab->mediaStatus == MEDIA_ACTIVE && window->TimerActive(IDT_CALL_STATUS); },
                        5000));

    // A notice of the call taken before the hang-up and handled after it.
    auto before = NewCallInfoCopy();
    ASSERT_EQ(pjsua_call_get_info(callId, before.get()), PJ_SUCCESS);
    CallMessageEvent stale(UWM_CALL_MEDIA_STATE, std::move(before), FindCallContext(callId));

    HangUpCallById(callId);
    // Before anything of the library's comes back.
    EXPECT_EQ(tab->callId, -1);
    EXPECT_EQ(QString::fromUtf8(readFile(log)), QStringLiteral("peer\n"));
    CallControlUi::instance().OnCallMediaStateMessage(stale);
    EXPECT_EQ(tab->callId, -1) << "the ended call came back into its tab";

    ASSERT_TRUE(waitFor([&] { return !sipp.running(); }, 10000)) << sipp.output().toStdString();
    EXPECT_EQ(sipp.exitCode(), 0) << sipp.messages().toStdString();
    ASSERT_TRUE(waitFor([] { return callCount() == 0; }, 5000));
    ASSERT_TRUE(waitFor([&] { return FindCallContext(callId) == nullptr; }, 5000));
    EXPECT_EQ(QString::fromUtf8(readFile(log)), QStringLiteral("peer\n"));
    QString text;
    if (tab == theMessagesDlg->GetTabRecord(-1)) {
        text = theMessagesDlg->chat()->toPlainText();
    } else {
        QTextDocument doc;
        doc.setHtml(tab->rtf);
        text = doc.toPlainText();
    }
    EXPECT_EQ(text.count(QStringLiteral("Call Ended")), 1) << text.toStdString();
}

// In single-call mode, answering a waiting call hangs up the connected one,
// which ends in its tab once, and the answered call takes the window.
TEST_F(CallRulesTest, AnsweringAWaitingCallInSingleCallModeEndsTheConnectedOneOnce)
{
    start();
    SippPeer first;
    const int a = callPeer(first, QStringLiteral("uas_answer_wait_bye.xml"));
    ASSERT_GE(a, 0);
    ASSERT_TRUE(waitFor([&] { return confirmedWithAudio(a); }, 10000)) << first.output().toStdString();
    ASSERT_NE(theMessagesDlg, nullptr);
    ASSERT_TRUE(waitFor([&] {
        const MessagesTab *tab = theMessagesDlg->GetTabRecord(-1);
        return tab && tab->callId == a && tab->mediaStatus == MEDIA_ACTIVE;
    }, 5000));
    // The first call's tab, looked up afresh each time (tabs may go).
    const auto firstTab = [] () -> MessagesTab * {
        for (int i = 0; i < theMessagesDlg->TabCount(); ++i)
            if (theMessagesDlg->GetTabRecord(i)->number.startsWith(QStringLiteral("peer@")))
                return theMessagesDlg->GetTabRecord(i);
        return nullptr;
    };
    ASSERT_EQ(firstTab(), theMessagesDlg->GetTabRecord(-1));

    SippPeer caller;
    ASSERT_TRUE(caller.run(QStringLiteral("uac_invite_answered.xml"), freeUdpPort(), static_cast<quint16>(port),
                           {QStringLiteral("-key"), QStringLiteral("caller"), QStringLiteral("ned"),
                            QStringLiteral("-key"), QStringLiteral("extra"), QStringLiteral("X-Nothing: 0")}));
    ASSERT_TRUE(waitFor([] { return CallControlUi::instance().ringingCount() == 1; }, 10000))
        << caller.output().toStdString();
    pjsua_call_id ids[4];
    unsigned count = 4;
    ASSERT_EQ(pjsua_enum_calls(ids, &count), PJ_SUCCESS);
    int b = -1;
    for (unsigned i = 0; i < count; ++i)
        if (ids[i] != a)
            b = ids[i];
    ASSERT_GE(b, 0);
    PostMessageToMainWindow(UWM_ANSWER_CALL, b, 0);
    ASSERT_TRUE(waitFor([&] { return !first.running(); }, 10000)) << first.messages().toStdString();
    EXPECT_EQ(first.exitCode(), 0) << first.messages().toStdString();
    ASSERT_NE(firstTab(), nullptr);
    EXPECT_EQ(firstTab()->callId, -1);
    ASSERT_TRUE(waitFor([&] {
        const MessagesTab *tab = theMessagesDlg->GetTabRecord(-1);
        return tab && tab->callId == b;
    }, 5000));
    ASSERT_TRUE(waitFor([&] { return !caller.running(); }, 10000)) << caller.messages().toStdString();
    EXPECT_EQ(caller.exitCode(), 0) << caller.messages().toStdString();
    ASSERT_TRUE(waitFor([] { return callCount() == 0; }, 5000));
    MessagesTab *ended = firstTab();
    ASSERT_NE(ended, nullptr);
    QTextDocument doc;
    doc.setHtml(ended->rtf);
    const QString text = ended == theMessagesDlg->GetTabRecord(-1) ? theMessagesDlg->chat()->toPlainText()
                                                                  : doc.toPlainText();
    EXPECT_EQ(text.count(QStringLiteral("Call Ended")), 1) << text.toStdString();
}

// With no usable account and the local account off, a phone number makes
// account 1 the active account and goes out through it; without account 1
// the box tells why and the account editor opens on a new account, not on
// the local one.
TEST_F(CallRulesTest, PlacingWithoutAUsableAccountActivatesAccountOneOrOpensTheEditorOnANewOne)
{
    theSettings.enableLocalAccount = false;
    theSettings.accountId = 0;
    start();
    QStringList boxes;
    CmainDlg::messageBoxAnswer = [&boxes](const QString &text) {
        boxes.append(text);
        return 0x00400000;
    };
    QList<int> edited;
    window->hooks().editAccount = [&edited](int number, bool) { edited.append(number); };
    ASSERT_NE(theMessagesDlg, nullptr);

    // No account 1.
    EXPECT_FALSE(window->PlaceCall(QStringLiteral("123"), false, false));
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Account or credentials not found.")});
    EXPECT_EQ(edited, QList<int>{-1});
    EXPECT_EQ(theMessagesDlg->TabCount(), 0);
    EXPECT_EQ(theSettings.accountId, 0);

    // Account 1 (no server: nothing to register) reaches the called side.
    boxes.clear();
    edited.clear();
    SippPeer busy;
    const quint16 peerPort = freeUdpPort();
    ASSERT_TRUE(busy.run(QStringLiteral("invite_busy_uas.xml"), peerPort, 0));
    MainDlgFixture::writeAccount(1, QStringLiteral("Office"), QStringLiteral("me"),
                                 QStringLiteral("127.0.0.1:%1").arg(peerPort));
    EXPECT_TRUE(window->PlaceCall(QStringLiteral("123"), false, false));
    EXPECT_EQ(theSettings.accountId, 1);
    ASSERT_TRUE(waitFor([&] { return !busy.running(); }, 10000)) << busy.output().toStdString();
    EXPECT_TRUE(busy.messages().contains(QStringLiteral("INVITE sip:123@127.0.0.1:%1").arg(peerPort)))
        << busy.messages().toStdString();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
    EXPECT_TRUE(edited.isEmpty());
    ASSERT_TRUE(waitFor([] { return callCount() == 0; }, 5000));
    CmainDlg::messageBoxAnswer = [](const QString &) { return 0x00400000; };
}
