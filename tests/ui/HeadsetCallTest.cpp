// The headset in the real program: the main window starts the engine with
// headset support on, a scripted device behind the program's own device
// interface, and sipp on 127.0.0.1 as the caller and the called party.
#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QRegularExpression>

#include "MainDlgFixture.h"
#include "core/Headset.h"
#include "engine/EngineState.h"
#include "engine/WindowMessages.h"
#include "support/PeerProcess.h"
#include "support/ScriptedHid.h"
#include "ui/Dialer.h"

using namespace zt::test;
using namespace zt::test::descriptors;
using namespace Qt::StringLiterals;

namespace {

// Lamps of the test headset's report 2: off-hook with on-line, ring, mute.
constexpr char kOffHookLamps = 0x09;
constexpr char kRingLamp = 0x02;
constexpr char kMuteLamp = 0x04;

int callsOfState(pjsip_inv_state state)
{
    pjsua_call_id ids[PJSUA_MAX_CALLS];
    unsigned count = PJ_ARRAY_SIZE(ids);
    int n = 0;
    pjsua_call_info info;
    if (pjsua_enum_calls(ids, &count) == PJ_SUCCESS)
        for (unsigned i = 0; i < count; ++i)
            n += pjsua_call_get_info(ids[i], &info) == PJ_SUCCESS && info.state == state;
    return n;
}

struct HeadsetCallTest : ::testing::Test
{
    MainDlgFixture fx;
    ScriptedHidDevices devices;
    std::unique_ptr<CmainDlg> window;
    quint16 port = 0;

    void start()
    {
        theSettings.accountId = 0;
        theSettings.enableLocalAccount = true;
        theSettings.sourcePort = port = freeUdpPort();
        theSettings.updatesInterval = u"never"_s;
        theSettings.singleMode = true;
        theSettings.callWaiting = true;
        theSettings.autoAnswer = QString();
        theSettings.forwarding = QString();
        theSettings.localDTMF = false;
        theSettings.headsetSupport = true;
        window = fx.makeWindow();
        window->AfterCreate();
        ASSERT_TRUE(engineState().sipStarted.load());
    }
    void TearDown() override { window.reset(); }

    // The lamps of the last report written to the device, -1 when none was.
    static int lamps(const ScriptedHidState &s)
    {
        return s.written.isEmpty() || s.written.last().size() < 2 ? -1 : s.written.last()[1];
    }
};

} // namespace

TEST_F(HeadsetCallTest, HookSwitchAnswersEndsAndDialsMuteMutesRedialRedialsAndTheLampsFollow)
{
    const auto s = devices.add("/dev/hidraw0", 0x0B, 0x05, headset());
    start();
    ASSERT_TRUE(Headset::instance().isOpen());
    EXPECT_TRUE(window->TimerActive(IDT_HEADSET_POLL));
    EXPECT_EQ(lamps(*s), 0);

    SippPeer caller;
    ASSERT_TRUE(caller.run(u"uac_answered_until_bye.xml"_s, freeUdpPort(), port,
                           {u"-key"_s, u"caller"_s, u"headset"_s, u"-key"_s, u"extra"_s, u"X-Test: 1"_s}));
    // The ring lamp's report reaches the device.
    ASSERT_TRUE(waitFor([&] { return lamps(*s) == kRingLamp; }, 10000)) << caller.messages().toStdString();
    ASSERT_FALSE(window->ringinDialogs.isEmpty());

    // Off-hook answers; the off-hook lamp replaces the ring lamp.
    s->inputs.append(bytes({1, 0x01}));
    ASSERT_TRUE(waitFor([&] { return callsOfState(PJSIP_INV_STATE_CONFIRMED) == 1; }, 10000))
        << caller.messages().toStdString();
    EXPECT_TRUE(waitFor([&] { return lamps(*s) == kOffHookLamps; }, 5000)) << lamps(*s);

    // Mute (a toggle) mutes the dialer's microphone and lights its lamp; the
    // dialer's own button takes it off again.
    Dialer *dialer = theDialer();
    ASSERT_NE(dialer, nullptr);
    ASSERT_FALSE(dialer->microphoneMuted());
    s->inputs.append(bytes({1, 0x03}));
    ASSERT_TRUE(waitFor([&] { return dialer->microphoneMuted(); }, 5000));
    EXPECT_EQ(lamps(*s), kOffHookLamps | kMuteLamp);
    dialer->button(Dialer::IDC_MUTE_INPUT)->click();
    EXPECT_FALSE(dialer->microphoneMuted());
    EXPECT_EQ(lamps(*s), kOffHookLamps);

    // On-hook ends the call: the caller gets its BYE.
    s->inputs.append(bytes({1, 0x00}));
    // (The peers are waited for with the event loop running: the poll reads on it.)
    ASSERT_TRUE(waitFor([&] { return !caller.running(); }, 10000)) << caller.messages().toStdString();
    EXPECT_EQ(caller.exitCode(), 0) << caller.messages().toStdString();
    ASSERT_TRUE(waitFor([] { return pjsua_call_get_count() == 0; }, 5000));
    EXPECT_TRUE(waitFor([&] { return lamps(*s) == 0; }, 5000)) << lamps(*s);

    // Redial calls the last number again.
    SippPeer called;
    const quint16 calledPort = freeUdpPort();
    ASSERT_TRUE(called.run(u"invite_busy_uas.xml"_s, calledPort, 0));
    theSettings.lastCallNumber = u"sip:again@127.0.0.1:%1"_s.arg(calledPort);
    ASSERT_TRUE(Headset::instance().isOpen());
    ASSERT_TRUE(window->TimerActive(IDT_HEADSET_POLL));
    s->inputs.append(bytes({1, 0x04}));
    ASSERT_TRUE(waitFor([&] { return !called.running(); }, 10000)) << called.messages().toStdString();
    EXPECT_EQ(called.exitCode(), 0) << called.messages().toStdString();
    EXPECT_TRUE(called.messages().contains(u"INVITE sip:again@127.0.0.1:%1"_s.arg(calledPort)))
        << called.messages().toStdString();
    ASSERT_TRUE(waitFor([] { return pjsua_call_get_count() == 0; }, 5000));

    // Off-hook with nothing ringing and no call calls the number in the dialer.
    SippPeer typed;
    const quint16 typedPort = freeUdpPort();
    ASSERT_TRUE(typed.run(u"invite_busy_uas.xml"_s, typedPort, 0));
    dialer->numberBox()->setEditText(u"sip:typed@127.0.0.1:%1"_s.arg(typedPort));
    s->inputs.append(bytes({1, 0x01}));
    ASSERT_TRUE(waitFor([&] { return !typed.running(); }, 10000)) << typed.messages().toStdString();
    EXPECT_EQ(typed.exitCode(), 0) << typed.messages().toStdString();
    EXPECT_TRUE(typed.messages().contains(u"INVITE sip:typed@127.0.0.1:%1"_s.arg(typedPort)))
        << typed.messages().toStdString();
}

TEST_F(HeadsetCallTest, WithoutADeviceNothingPollsAnArrivalOrADeviceRefreshOpensItAndTheEngineStopClosesIt)
{
    start();
    EXPECT_FALSE(Headset::instance().isOpen());
    EXPECT_FALSE(window->TimerActive(IDT_HEADSET_POLL));
    ASSERT_TRUE(devices.watched());

    const auto s = devices.add("/dev/hidraw4", 0x0B, 0x04, headset());
    devices.arrive();
    ASSERT_TRUE(waitFor([] { return Headset::instance().isOpen(); }, 5000));
    EXPECT_TRUE(window->TimerActive(IDT_HEADSET_POLL));
    EXPECT_EQ(lamps(*s), 0);

    // Gone: the poll finds out and stops; nothing polls again.
    s->gone = true;
    ASSERT_TRUE(waitFor([] { return !Headset::instance().isOpen(); }, 5000));
    EXPECT_FALSE(window->TimerActive(IDT_HEADSET_POLL));
    s->gone = false;
    devices.arrive();
    ASSERT_TRUE(waitFor([] { return Headset::instance().isOpen(); }, 5000));

    // Gone again and back without a notice: the device refresh after
    // system events finds it.
    s->gone = true;
    ASSERT_TRUE(waitFor([] { return !Headset::instance().isOpen(); }, 5000));
    s->gone = false;
    window->OnTimer(IDT_REFRESH_DEVICES);
    EXPECT_TRUE(Headset::instance().isOpen());
    EXPECT_EQ(s->opens, 3);

    window->StopSipStack();
    EXPECT_FALSE(Headset::instance().isOpen());
    EXPECT_FALSE(devices.watched());
    EXPECT_FALSE(window->TimerActive(IDT_HEADSET_POLL));
    EXPECT_EQ(lamps(*s), 0);
}
