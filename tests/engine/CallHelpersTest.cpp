// The call helpers on real calls to several sample UAs: hang-ups by kind,
// conference join, leave and end, a shared conference recording, local tones
// and the device refresh.
#include <cstdio>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>

#include "SipEngineFixture.h"
#include "engine/CallContext.h"
#include "engine/CallHelpers.h"
#include "engine/Recording.h"
#include "engine/SoundDevices.h"
#include "engine/Tones.h"
#include "settings/SettingsStore.h"

using namespace zt::test;

namespace {

// Incoming calls ring (180) until the test acts on them.
void ringIncoming(pjsua_acc_id, pjsua_call_id callId, pjsip_rx_data *)
{
    pjsua_call_answer(callId, 180, nullptr, nullptr);
}

// Runs the helpers on a live engine and replaces their hooks with lists of call ids, so a test can
// see which calls a helper reported.
class CallHelpersTest : public SipEngineFixture
{
protected:
    void SetUp() override
    {
        // The base comes first, and the hooks are in place before the engine runs, since each test
        // calls startEngine itself.
        SipEngineFixture::SetUp();
        SipEngine::Hooks hooks;
        hooks.callbacks.on_incoming_call = &ringIncoming;
        SipEngine::instance().setHooks(hooks);
        CallHelperHooks helperHooks;
        helperHooks.endOfCall = [this](const pjsua_call_info &info, CallContext *) { ended << info.id; };
        helperHooks.updateCallTab = [this](pjsua_call_id id) { updated << id; };
        helperHooks.answerCall = [this](pjsua_call_id id) { answered << id; };
        SetCallHelperHooks(helperHooks);
    }
    void TearDown() override
    {
        // The hooks are global and capture this fixture, so they are cleared before it goes away.
        SetCallHelperHooks({});
        SipEngineFixture::TearDown();
        // What the engine did, for a failure that comes only now and then.
        if (HasFailure() && config.enableLog)
            std::fprintf(stderr, "the engine's log:\n%s\n", readFile(config.logFile).constData());
    }

    // The configuration stays in a member because tests need it later, for the port a peer has to
    // dial and as the base for a changed copy.
    bool startEngine()
    {
        config = freePortConfig();
        config.audioCodecs = QStringLiteral("PCMU/8000/1");
        config.enableLog = true;
        config.logFile = home.file(QStringLiteral("engine.log"));
        return start(config);
    }
    bool waitMedia(pjsua_call_id id, pjsua_call_media_status status)
    {
        return waitFor([&] { return callInfo(id).media_status == status; }, 8000);
    }
    bool waitGone(pjsua_call_id id)
    {
        return waitFor([&] { return callInfo(id).state == PJSIP_INV_STATE_DISCONNECTED; }, 8000);
    }
    // A call without a record counts as not being a member. The flag is read under the record's
    // lock, as it is written in setMember.
    bool inConference(pjsua_call_id id)
    {
        CallContext *record = FindCallContext(id);
        if (!record)
            return false;
        std::lock_guard guard(record->lock);
        return record->inConference;
    }
    // Creates the record if the call has none yet. It only sets the flag; connecting the audio is
    // left to JoinConference.
    void setMember(pjsua_call_id id)
    {
        CallContext *record = GetOrCreateCallContext(id);
        std::lock_guard guard(record->lock);
        record->inConference = true;
    }

    EngineConfig config;
    // Ids in the order the hooks reported them. Comparing a whole list also catches a call
    // reported twice or by mistake.
    QList<pjsua_call_id> ended;
    QList<pjsua_call_id> updated;
    QList<pjsua_call_id> answered;
};

} // namespace

TEST_F(CallHelpersTest, HangUpsByKindLeaveRingingAndHeldCallsAsAsked)
{
    LinePeer first;
    LinePeer second;
    LinePeer caller;
    ASSERT_TRUE(first.run(freeUdpPort(), {QStringLiteral("--auto-answer=200")}));
    ASSERT_TRUE(second.run(freeUdpPort(), {QStringLiteral("--auto-answer=200")}));
    // This peer gets no auto-answer option because it only places a call.
    ASSERT_TRUE(caller.run(freeUdpPort(), {}));
    ASSERT_TRUE(startEngine());

    // With no calls at all the helpers report that there was nothing to do.
    EXPECT_FALSE(AnswerAnyRingingCall());
    EXPECT_FALSE(HangUpAllCalls(false));

    const pjsua_call_id active = callAndWaitConfirmed(first.uri());
    const pjsua_call_id held = callAndWaitConfirmed(second.uri());
    ASSERT_NE(active, -1);
    ASSERT_NE(held, -1);
    ASSERT_EQ(pjsua_call_set_hold(held, nullptr), PJ_SUCCESS);
    SipEngine::Wake();
    ASSERT_TRUE(waitMedia(held, PJSUA_CALL_MEDIA_LOCAL_HOLD));

    // The peer is driven by typed commands: m asks for a new call, and the next line is the
    // address to dial.
    caller.send(QStringLiteral("m"));
    caller.send(QStringLiteral("sip:phone@127.0.0.1:%1").arg(config.sourcePort));
    pjsua_call_id ringing = -1;
    ASSERT_TRUE(waitFor(
        [&] {
            pjsua_call_id ids[4];
            unsigned count = 4;
            pjsua_enum_calls(ids, &count);
            for (unsigned i = 0; i < count; ++i) {
                const pjsua_call_info info = callInfo(ids[i]);
                // The incoming call is told apart by its role, and the early state shows that the
                // 180 from ringIncoming has gone out. The other two calls are outgoing.
                if (info.role == PJSIP_ROLE_UAS && info.state == PJSIP_INV_STATE_EARLY)
                    ringing = ids[i];
            }
            return ringing != -1;
        },
        8000));

    // The hook only notes the id and does not answer, so the call keeps ringing for the checks
    // below.
    EXPECT_TRUE(AnswerAnyRingingCall());
    EXPECT_EQ(answered, QList<pjsua_call_id>{ringing});

    // With true the held call is spared. Only the active one ends, and it alone is reported
    // through endOfCall.
    EXPECT_TRUE(HangUpAllCalls(true));
    EXPECT_TRUE(waitGone(active));
    EXPECT_EQ(callInfo(held).state, PJSIP_INV_STATE_CONFIRMED);
    EXPECT_EQ(callInfo(ringing).state, PJSIP_INV_STATE_EARLY);
    EXPECT_EQ(ended, QList<pjsua_call_id>{active});

    // With false the held call goes too, but a ringing call is left alone in both modes; ending it
    // is the job of RejectRingingCalls.
    EXPECT_TRUE(HangUpAllCalls(false));
    EXPECT_TRUE(waitGone(held));
    EXPECT_EQ(callInfo(ringing).state, PJSIP_INV_STATE_EARLY);
    EXPECT_FALSE(HangUpAllCalls(false)) << "only the ringing call is left";

    EXPECT_TRUE(RejectRingingCalls());
    EXPECT_TRUE(waitGone(ringing));
    EXPECT_FALSE(RejectRingingCalls());
}

TEST_F(CallHelpersTest, ConferenceJoinsSharesOneRecordingLeavesAndEndsTogether)
{
    LinePeer peers[3];
    for (LinePeer &peer : peers)
        ASSERT_TRUE(peer.run(freeUdpPort(), {QStringLiteral("--auto-answer=200")}));
    ASSERT_TRUE(startEngine());
    pjsua_call_id calls[3];
    for (int i = 0; i < 3; ++i) {
        calls[i] = callAndWaitConfirmed(peers[i].uri());
        ASSERT_NE(calls[i], -1);
        setMember(calls[i]);
    }
    // All three calls carry the member flag before the first join, so no join meets a half-marked
    // conference.
    for (pjsua_call_id id : calls)
        JoinConference(callInfo(id));
    // Looks in one direction only: whether b is among the listeners of a's port. Checking 0 to 1,
    // 1 to 2 and 2 to 0 therefore covers each pair once.
    const auto connected = [](pjsua_call_id a, pjsua_call_id b) {
        pjsua_conf_port_info info;
        if (pjsua_conf_get_port_info(pjsua_call_get_conf_port(a), &info) != PJ_SUCCESS)
            return false;
        for (unsigned i = 0; i < info.listener_cnt; ++i) {
            if (info.listeners[i] == pjsua_call_get_conf_port(b))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(waitFor([&] { return connected(calls[0], calls[1]) && connected(calls[1], calls[2])
                                     && connected(calls[2], calls[0]); },
                        3000));
    EXPECT_TRUE(updated.contains(calls[0]) && updated.contains(calls[1]) && updated.contains(calls[2]));

    // One file for the whole conference; the members share its recorder.
    theSettings.recordingFormat = QStringLiteral("wav");
    // Recording starts on one member only. The others must take over the same recorder id instead
    // of opening files of their own.
    StartCallRecording(FindCallContext(calls[1]));
    const int recorder = FindCallContext(calls[1])->recorderId;
    ASSERT_NE(recorder, -1);
    EXPECT_EQ(FindCallContext(calls[0])->recorderId, recorder);
    EXPECT_EQ(FindCallContext(calls[2])->recorderId, recorder);
    EXPECT_EQ(QDir(theSettings.recordingPath).entryList(QDir::Files).size(), 1);

    // Holding keeps the membership (suspend); leaving a three-party conference
    // clears only the leaver's flag and keeps the recording for the others.
    LeaveConference(callInfo(calls[2]), nullptr, true);
    EXPECT_TRUE(inConference(calls[2]));
    // A suspended member is off the recorder although its flag stays. That flag is what lets the
    // JoinConference below bring it back without marking it again.
    EXPECT_EQ(FindCallContext(calls[2])->recorderId, -1);
    EXPECT_EQ(FindCallContext(calls[0])->recorderId, recorder);
    JoinConference(callInfo(calls[2]));
    EXPECT_EQ(FindCallContext(calls[2])->recorderId, recorder) << "rejoining joins the recorder";
    LeaveConference(callInfo(calls[2]), nullptr, false);
    EXPECT_FALSE(inConference(calls[2]));
    EXPECT_TRUE(inConference(calls[0]));
    EXPECT_TRUE(inConference(calls[1]));
    // Both halves matter: the leaver is cut off, and the link between the two who stay must
    // survive.
    EXPECT_TRUE(waitFor([&] { return !connected(calls[2], calls[0]) && connected(calls[0], calls[1]); }, 3000));

    // Stopping through one member stops the shared recorder, so the other must not keep an id that
    // is no longer valid.
    StopCallRecording(FindCallContext(calls[0]), true);
    EXPECT_EQ(FindCallContext(calls[0])->recorderId, -1);
    EXPECT_EQ(FindCallContext(calls[1])->recorderId, -1);

    // Ending a confirmed member ends the conference; the third call, no longer
    // a member, stays up.
    EndCallAndConference(calls[0]);
    EXPECT_TRUE(waitGone(calls[0]));
    EXPECT_TRUE(waitGone(calls[1]));
    EXPECT_EQ(callInfo(calls[2]).state, PJSIP_INV_STATE_CONFIRMED);
}

TEST_F(CallHelpersTest, LeavingATwoCallConferenceEndsItForBoth)
{
    LinePeer peers[2];
    for (LinePeer &peer : peers)
        ASSERT_TRUE(peer.run(freeUdpPort(), {QStringLiteral("--auto-answer=200")}));
    ASSERT_TRUE(startEngine());
    pjsua_call_id calls[2];
    for (int i = 0; i < 2; ++i) {
        calls[i] = callAndWaitConfirmed(peers[i].uri());
        ASSERT_NE(calls[i], -1);
        setMember(calls[i]);
    }
    JoinConference(callInfo(calls[0]));
    // One call leaves but both flags must fall, because a conference with a single member is no
    // conference.
    LeaveConference(callInfo(calls[1]), nullptr, false);
    EXPECT_FALSE(inConference(calls[0]));
    EXPECT_FALSE(inConference(calls[1]));

    // Hold and resume: the held member comes back, the other call is held.
    HoldCallAndConference(callInfo(calls[0]));
    ASSERT_TRUE(waitMedia(calls[0], PJSUA_CALL_MEDIA_LOCAL_HOLD));
    // Taken after the hold is complete, so the information passed on shows the call as held. It is
    // a named variable because the function takes a pointer.
    const pjsua_call_info held = callInfo(calls[0]);
    ResumeCallHoldOthers(&held);
    EXPECT_TRUE(waitMedia(calls[0], PJSUA_CALL_MEDIA_ACTIVE));
    EXPECT_TRUE(waitMedia(calls[1], PJSUA_CALL_MEDIA_LOCAL_HOLD));

    // Zero is below the lowest score of 1, so a value that was never filled in fails the range
    // check.
    float mos = 0;
    EXPECT_TRUE(EstimateCallMos(FindCallContext(calls[0]), mos));
    EXPECT_GE(mos, 1.0f);
    EXPECT_LE(mos, 4.5f);
}

TEST_F(CallHelpersTest, LocalTonesOpenTheSoundDeviceOnlyWhileTheyPlay)
{
    ASSERT_TRUE(startEngine());
    theSettings.localDTMF = true;
    EXPECT_FALSE(pjsua_snd_is_active());
    // With -1 there is no call to send to, so the digits are only played locally.
    SendDtmfDigits(QStringLiteral("12"), -1);
    EXPECT_TRUE(LocalToneTimerRunning());
    EXPECT_TRUE(waitFor([] { return pjsua_snd_is_active() != 0; }, 2000));
    // Released at the first 5 s tick after the tones, then the library closes
    // the idle device after a second.
    EXPECT_TRUE(waitFor([] { return !LocalToneTimerRunning(); }, 7000));
    EXPECT_TRUE(waitFor([] { return !pjsua_snd_is_active(); }, 3000));

    theSettings.localDTMF = false;
    SendDtmfDigits(QStringLiteral("3"), -1);
    EXPECT_FALSE(LocalToneTimerRunning()) << "no local feedback with localDTMF off";
}

TEST_F(CallHelpersTest, DevicesAreFoundByNameAndReopenedOnTheirRole)
{
    ASSERT_TRUE(startEngine());
    pjmedia_aud_dev_info devices[64];
    unsigned count = PJ_ARRAY_SIZE(devices);
    ASSERT_EQ(pjsua_enum_aud_devs(devices, &count), PJ_SUCCESS);
    // The device list depends on the machine (ALSA plugins with no channels
    // may come first): take the first one that can both record and play,
    // which the null device always can.
    int index = -1;
    // The loop ends at the first match, because index is then no longer negative.
    for (unsigned i = 0; i < count && index < 0; ++i) {
        if (devices[i].input_count > 0 && devices[i].output_count > 0)
            index = int(i);
    }
    ASSERT_GE(index, 0) << "no sound device with input and output, not even the null device";
    const QString name = QString::fromUtf8(devices[index].name);

    // A copy, so the configuration the engine was started with stays as it is.
    EngineConfig named = config;
    named.audioInputDevice = name;
    named.audioOutputDevice = name;
    // The added space makes this name differ from the device by one character, so the lookup falls
    // back to -2, the default playback device in pjmedia.
    named.audioRingDevice = name + QLatin1Char(' ');
    FindSoundDeviceIds(named);
    EXPECT_EQ(engineState().captureDeviceId.load(), index);
    EXPECT_EQ(engineState().playbackDeviceId.load(), index);
    EXPECT_EQ(engineState().ringDeviceId.load(), -2) << "names compare exactly";
    EXPECT_EQ(FindVideoCaptureDevice(QStringLiteral("no such camera"), QString()), -1);
    named.audioRingDevice = name;
    FindSoundDeviceIds(named);
    EXPECT_EQ(engineState().ringDeviceId.load(), index);

    LinePeer peer;
    ASSERT_TRUE(peer.run(freeUdpPort(), {QStringLiteral("--auto-answer=200")}));
    const pjsua_call_id callId = callAndWaitConfirmed(peer.uri());
    ASSERT_NE(callId, -1);
    ASSERT_TRUE(waitFor([] { return pjsua_snd_is_active() != 0; }, 3000));
    // Start values that match neither index nor -2, so an id that was not written cannot pass for
    // a real one.
    int capture = -5;
    int playback = -5;
    ASSERT_EQ(pjsua_get_snd_dev(&capture, &playback), PJ_SUCCESS);
    ASSERT_NE(capture, index) << "the call must start on the default devices for the refresh to show";

    // The refresh reopens the devices the settings name, by name.
    RefreshDevices(named);
    EXPECT_TRUE(pjsua_snd_is_active());
    ASSERT_EQ(pjsua_get_snd_dev(&capture, &playback), PJ_SUCCESS);
    EXPECT_EQ(capture, index);
    EXPECT_EQ(playback, index);

    // A switch to another playback device takes effect; a forced one back too.
    SwitchPlaybackDevice(-2, false);
    // Only the playback side moves to the default device; the capture device must stay where the
    // refresh put it.
    ASSERT_EQ(pjsua_get_snd_dev(&capture, &playback), PJ_SUCCESS);
    EXPECT_EQ(playback, -2);
    EXPECT_EQ(capture, index);
    SwitchPlaybackDevice(index, true);
    ASSERT_EQ(pjsua_get_snd_dev(&capture, &playback), PJ_SUCCESS);
    EXPECT_EQ(playback, index);
    EXPECT_TRUE(pjsua_snd_is_active());
}

TEST_F(CallHelpersTest, PostDialDigitsGoOutGroupByGroup)
{
    LinePeer peer;
    ASSERT_TRUE(peer.run(freeUdpPort(), {QStringLiteral("--auto-answer=200")}));
    ASSERT_TRUE(startEngine());
    theSettings.DTMFMethod = 2;
    const pjsua_call_id callId = callAndWaitConfirmed(peer.uri());
    ASSERT_NE(callId, -1);
    {
        // The block releases the record's lock before the timer is started, since sending the
        // digits works on the same pendingDtmf.
        CallContext *record = GetOrCreateCallContext(callId);
        std::lock_guard guard(record->lock);
        // The commas split this into three groups: 123, an empty one and 45. The empty group sends
        // nothing but still costs time.
        record->pendingDtmf = QStringLiteral("123,,45");
    }
    QElapsedTimer clock;
    clock.start();
    StartPendingDtmfTimer(callId, 1000);
    // The timers run on this thread's event loop: wait with it running.
    const auto heard = [&](char digit) {
        // The output keeps everything the peer has printed. 3 and 5 each occur once and end their
        // group, so hearing one means that its group has gone out.
        return waitFor([&] { return peer.output().contains(QStringLiteral("Incoming DTMF on call 0: %1").arg(QLatin1Char(digit))); },
                       6000);
    };
    ASSERT_TRUE(heard('3')) << peer.output().toStdString();
    const qint64 firstGroup = clock.elapsed();
    ASSERT_TRUE(heard('5')) << peer.output().toStdString();
    const qint64 lastGroup = clock.elapsed();
    // 123 at 1000 ms, then 1600 ms, then 1000 ms for the empty group: 45 at 3600 ms.
    EXPECT_GE(firstGroup, 1000);
    // By the plan the gap is 3600 - 1000 = 2600 ms. The limit is lower because the first group may
    // be noticed late, which shortens the measured gap.
    EXPECT_GE(lastGroup - firstGroup, 2000);
    EXPECT_LT(lastGroup, 6000);
    CallContext *record = FindCallContext(callId);
    // Taken because pendingDtmf belongs to the shared record. Each group is removed as it is sent,
    // so nothing may be left after the last.
    std::lock_guard guard(record->lock);
    EXPECT_TRUE(record->pendingDtmf.isEmpty());
}
