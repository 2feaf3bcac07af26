// The microphone level on a real sound server (a private PulseAudio with null
// devices, reached through the library's ALSA back end): the level reaches the
// capture volume once a call's audio runs, from this thread, never from the
// sound device's open on the thread that answers.
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>

#include "CallEngine.h"
#include "MainDlgFixture.h"
#include "engine/AnswerCall.h"
#include "support/PeerProcess.h"
#include "support/SoundServer.h"
#include "ui/CLevelsSliderCtrl.h"
#include "ui/Dialer.h"

using namespace zt::test;

namespace {

// The default source's volume in percent, -1 when pactl gives none.
int captureVolume(PrivateSoundServer &server)
{
    static const QRegularExpression percent(QStringLiteral("(\\d+)%"));
    const auto m = percent.match(server.pactlOutput({QStringLiteral("get-source-volume"), QStringLiteral("@DEFAULT_SOURCE@")}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

int onlyCall()
{
    pjsua_call_id ids[4];
    unsigned count = 4;
    return pjsua_enum_calls(ids, &count) == PJ_SUCCESS && count == 1 ? ids[0] : -1;
}

bool confirmed(int callId)
{
    pjsua_call_info info;
    return callId >= 0 && pjsua_call_get_info(callId, &info) == PJ_SUCCESS
           && info.state == PJSIP_INV_STATE_CONFIRMED;
}

// Waits without running this thread's event loop: the engine's own threads
// go on, the main window's messages wait.
template<typename Pred>
bool waitWithoutEvents(Pred pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

TEST(CallMicrophoneLevelTest, LevelReachesTheDeviceFromTheWindowAfterEachOpenNotInsideIt)
{
    PrivateSoundServer server;
    ASSERT_TRUE(server.ok) << QString::fromUtf8(server.server.readAll()).toStdString();
    ASSERT_TRUE(server.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                              QStringLiteral("source_name=zt_microphone")}));
    ASSERT_TRUE(server.pactl({QStringLiteral("set-default-source"), QStringLiteral("zt_microphone")}));
    ASSERT_EQ(captureVolume(server), 100);

    MainDlgFixture fx;
    ResetCallSettings();
    theSettings.autoAnswer = QStringLiteral("all");
    theSettings.volumeInput = 40;
    auto window = fx.makeWindow();
    CallControlUi::instance().Install(window.get());
    const int port = StartCallEngine();
    ASSERT_NE(port, 0);

    const auto call = [&](SippPeer &sipp) {
        ASSERT_TRUE(sipp.run(QStringLiteral("uac_answered_until_bye.xml"), freeUdpPort(), static_cast<quint16>(port),
                             {QStringLiteral("-key"), QStringLiteral("caller"), QStringLiteral("ivan"),
                              QStringLiteral("-key"), QStringLiteral("extra"), QStringLiteral("X-Nothing: 0")}));
        // Answered at once by the engine's thread, while this one is held.
        ASSERT_TRUE(waitWithoutEvents([] { return confirmed(onlyCall()) && pjsua_snd_is_active(); }, 10000))
            << sipp.output().toStdString();
    };
    const auto hangUp = [&](SippPeer &sipp) {
        HangUpCallById(onlyCall());
        ASSERT_TRUE(waitFor([&] { return !sipp.running() && pjsua_call_get_count() == 0; }, 10000));
        // The library closes an idle sound device after a second.
        ASSERT_TRUE(waitFor([] { return !pjsua_snd_is_active(); }, 10000));
    };

    // The first call: the device opened for it carries no volume of ours;
    // the call's media state, on this thread, sets it.
    {
        SippPeer sipp;
        call(sipp);
        EXPECT_EQ(captureVolume(server), 100);
        EXPECT_TRUE(waitFor([&] { return captureVolume(server) == 40; }, 10000)) << captureVolume(server);
        hangUp(sipp);
    }
    // Changed meanwhile by another program, and the slider moved while no
    // device is open: nothing opens one for it.
    ASSERT_TRUE(server.pactl({QStringLiteral("set-source-volume"), QStringLiteral("@DEFAULT_SOURCE@"),
                              QStringLiteral("90%")}));
    Dialer *dialer = theDialer();
    ASSERT_NE(dialer, nullptr);
    dialer->microphoneSlider()->setValue(60);
    EXPECT_EQ(theSettings.volumeInput, 60);
    EXPECT_FALSE(pjsua_snd_is_active());
    EXPECT_EQ(captureVolume(server), 90);
    // The next call's device opens at the sound system's own volume, and the
    // new level follows once the window has the call's media state.
    {
        SippPeer sipp;
        call(sipp);
        EXPECT_EQ(captureVolume(server), 90) << "the device open applied a volume on the answering thread";
        EXPECT_TRUE(waitFor([&] { return captureVolume(server) == 60; }, 10000)) << captureVolume(server);
        hangUp(sipp);
    }
    // The same level again: a reopened device still gets it.
    ASSERT_TRUE(server.pactl({QStringLiteral("set-source-volume"), QStringLiteral("@DEFAULT_SOURCE@"),
                              QStringLiteral("90%")}));
    {
        SippPeer sipp;
        call(sipp);
        EXPECT_TRUE(waitFor([&] { return captureVolume(server) == 60; }, 10000)) << captureVolume(server);
        hangUp(sipp);
    }
    StopCallEngine();
    window.reset();
}
