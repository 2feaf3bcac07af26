// The headset's choice of device, its hook table, its lamps and its buttons,
// through a scripted device behind the program's own device interface.
#include <gtest/gtest.h>

#include "core/Headset.h"
#include "support/ScriptedHid.h"
#include "support/TestSupport.h"

using namespace zt::test;
using namespace zt::test::descriptors;

namespace {

// The headset with its actions counted; closed again afterwards.
struct HeadsetFixture : ::testing::Test
{
    ScriptedHidDevices devices;
    Headset &hs = Headset::instance();
    QStringList done;
    bool polling = false;
    bool ringingPopup = true;

    void SetUp() override
    {
        HeadsetActions &a = hs.actions();
        a.answerOldestRingin = [this] {
            done << QStringLiteral("answer");
            return ringingPopup;
        };
        a.declineNewestRingin = [this] {
            done << QStringLiteral("decline");
            return ringingPopup;
        };
        a.dialerCall = [this] { done << QStringLiteral("dial"); };
        a.redial = [this] { done << QStringLiteral("redial"); };
        a.hangUpAll = [this] { done << QStringLiteral("hang up"); };
        a.setMicrophoneMute = [this](bool m) { done << (m ? QStringLiteral("mute") : QStringLiteral("unmute")); };
        a.pollTimer = [this](bool on) { polling = on; };
        hs.SetCallState(false, false);
        hs.SetMute(false);
    }
    void TearDown() override
    {
        hs.Stop();
        hs.SetCallState(false, false);
        hs.SetMute(false);
        hs.actions() = {};
    }
    // One input report handed to the device, and the poll tick that reads it.
    void press(ScriptedHidState &s, const QByteArray &report)
    {
        s.inputs.append(report);
        hs.PollTimerProc();
    }
};

} // namespace

TEST(HeadsetTables, HookRows)
{
    struct Row
    {
        bool newOff, lastOff, active, ringing;
        HookEvent event;
    };
    const Row rows[] = {
        {true, false, true, false, HookEvent::None},
        {true, false, true, true, HookEvent::None},
        {true, false, false, true, HookEvent::Answer},
        {true, false, false, false, HookEvent::Dial},
        {true, true, true, true, HookEvent::RejectDuringCall},
        {true, true, false, true, HookEvent::RejectDuringCall},
        {true, true, true, false, HookEvent::None},
        {false, true, true, false, HookEvent::EndCall},
        {false, true, true, true, HookEvent::EndCall},
        {false, true, false, true, HookEvent::None},
        {false, false, false, true, HookEvent::RejectIncoming},
        {false, false, true, true, HookEvent::RejectIncoming},
        {false, false, false, false, HookEvent::None},
    };
    for (const Row &r : rows)
        EXPECT_EQ(HeadsetHookRow(r.newOff, r.lastOff, r.active, r.ringing), r.event)
            << r.newOff << r.lastOff << r.active << r.ringing;
}

TEST(HeadsetTables, LampReportsFromTheCallState)
{
    HeadsetLampReports all;
    all.hasOnLine = all.hasOffHook = all.hasRing = all.hasMute = true;
    all.onLine = all.offHook = all.ring = 2;
    all.mute = 5;
    HeadsetLampReports ringOnly;
    ringOnly.hasRing = true;
    ringOnly.ring = 0; // a device whose reports carry no id
    struct Case
    {
        const char *name;
        const HeadsetLampReports &reports;
        bool offHook, ring, mute;
        quint16 usage, usage2;
        QList<LampReport> expected;
    };
    const Case cases[] = {
        {"everything, all on", all, true, true, true, 0, 0, {{2, {0x2A, 0x17, 0x18}}, {5, {0x09}}}},
        {"everything, all off", all, false, false, false, 0, 0, {{2, {}}, {5, {}}}},
        {"off-hook: its report, with ring in it too", all, true, true, false, 0x17, 0, {{2, {0x2A, 0x17, 0x18}}}},
        {"off-hook and ring: one report", all, false, true, false, 0x17, 0x18, {{2, {0x18}}}},
        {"mute alone", all, true, false, true, 0x09, 0, {{5, {0x09}}}},
        {"ring lamp in report 0", ringOnly, false, true, false, 0x18, 0, {{0, {0x18}}}},
        {"no mute lamp: nothing", ringOnly, false, false, true, 0x09, 0, {}},
        {"no off-hook lamp: nothing", ringOnly, true, false, false, 0x17, 0, {}},
    };
    for (const Case &c : cases) {
        const QList<LampReport> got = HeadsetLamps(c.reports, c.offHook, c.ring, c.mute, c.usage, c.usage2);
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (int i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].reportId, c.expected[i].reportId) << c.name;
            EXPECT_EQ(got[i].usages, c.expected[i].usages) << c.name;
        }
    }
}

TEST_F(HeadsetFixture, TheLastHeadsetOrHandsetIsChosenElseTheFirstTelephonyDevice)
{
    struct Device
    {
        quint16 page, usage;
    };
    struct Case
    {
        const char *name;
        QList<Device> listed;
        int opened; // -1 none
    };
    const Case cases[] = {
        {"second of usage headset", {{0x0B, 0x01}, {0x0B, 0x05}}, 1},
        {"last of two headsets", {{0x0B, 0x05}, {0x0C, 0x01}, {0x0B, 0x04}}, 2},
        {"a telephony device of another usage", {{0x01, 0x06}, {0x0B, 0x07}}, 1},
        {"first of two other telephony devices", {{0x0B, 0x07}, {0x0B, 0x01}}, 0},
        {"no telephony device", {{0x01, 0x06}, {0x0C, 0x01}}, -1},
    };
    int node = 0;
    for (const Case &c : cases) {
        devices.list.clear();
        QList<std::shared_ptr<ScriptedHidState>> states;
        for (int i = 0; i < c.listed.size(); ++i)
            states << devices.add(QByteArray("/dev/hidraw") + QByteArray::number(node++), c.listed[i].page,
                                  c.listed[i].usage, c.listed[i].page == 0x0B ? headset() : keyboard());
        hs.Open();
        EXPECT_EQ(hs.isOpen(), c.opened != -1) << c.name;
        EXPECT_EQ(polling, c.opened != -1) << c.name;
        for (int i = 0; i < states.size(); ++i)
            EXPECT_EQ(states[i]->opens, i == c.opened ? 1 : 0) << c.name << " device " << i;
        hs.Close(true);
        EXPECT_FALSE(polling) << c.name;
    }
}

TEST_F(HeadsetFixture, DevicesThatCannotServeLeaveTheHeadsetClosed)
{
    const auto refused = devices.add("/dev/hidraw0", 0x0B, 0x05, headset());
    refused->refuseOpen = true;
    hs.Open();
    EXPECT_FALSE(hs.isOpen());

    devices.list.clear();
    const auto broken = devices.add("/dev/hidraw1", 0x0B, 0x05, headset().left(20));
    hs.Open();
    EXPECT_EQ(broken->opens, 1);
    EXPECT_FALSE(hs.isOpen());
    EXPECT_FALSE(polling);

    // Listed as telephony, but its descriptor has no such collection.
    devices.list.clear();
    devices.add("/dev/hidraw2", 0x0B, 0x05, keyboard());
    hs.Open();
    EXPECT_FALSE(hs.isOpen());
}

TEST_F(HeadsetFixture, OpenWritesEveryLampAndCloseSwitchesThemOff)
{
    const auto s = devices.add("/dev/hidraw0", 0x0B, 0x05, headset());
    s->inputs << bytes({1, 0x01}) << bytes({1, 0x04}); // queued before the open: stale
    hs.SetCallState(true, false);
    hs.SetMute(true);
    hs.Open();
    ASSERT_TRUE(hs.isOpen());
    EXPECT_TRUE(s->inputs.isEmpty());
    // Off-hook, mute and on-line in report 2.
    ASSERT_EQ(s->written, QList<QByteArray>{bytes({2, 0x0D})});
    hs.Open(); // already open: nothing more
    EXPECT_EQ(s->opens, 1);

    s->written.clear();
    hs.SetCallState(true, true);
    hs.SetCallState(true, true); // no change, no report
    hs.SetMute(false);
    EXPECT_EQ(s->written, (QList<QByteArray>{bytes({2, 0x0F}), bytes({2, 0x0B})}));

    s->written.clear();
    hs.Close(true);
    EXPECT_EQ(s->written, QList<QByteArray>{bytes({2, 0x00})});
    EXPECT_FALSE(hs.offHook());
    EXPECT_FALSE(hs.ring());
    EXPECT_FALSE(polling);
}

TEST_F(HeadsetFixture, AbsoluteHookSwitchAnswersDialsEndsAndConfirmsRejects)
{
    const auto s = devices.add("/dev/hidraw0", 0x0B, 0x05, headset());
    hs.Open();
    ASSERT_TRUE(hs.isOpen());

    // Idle, off-hook: a call to the dialer's number.
    press(*s, bytes({1, 0x01}));
    EXPECT_EQ(done, QStringList{QStringLiteral("dial")});
    hs.SetCallState(true, false);
    // On-hook with a call: it ends.
    press(*s, bytes({1, 0x00}));
    EXPECT_EQ(done.last(), QStringLiteral("hang up"));
    hs.SetCallState(false, false);

    // Ringing: off-hook answers.
    done.clear();
    hs.SetCallState(false, true);
    press(*s, bytes({1, 0x01}));
    EXPECT_EQ(done, QStringList{QStringLiteral("answer")});
    hs.SetCallState(true, false);

    // A second call rings during the call: one report off-hook arms, a
    // second one declines the newest.
    done.clear();
    hs.SetCallState(true, true);
    press(*s, bytes({1, 0x01}));
    EXPECT_TRUE(done.isEmpty());
    press(*s, bytes({1, 0x01}));
    EXPECT_EQ(done, QStringList{QStringLiteral("decline")});
}

TEST_F(HeadsetFixture, ToggleHookSwitchAnswersThenEndsAndAStrayReportDeclinesNothing)
{
    const auto s = devices.add("/dev/hidraw0", 0x0B, 0x05, headset(true));
    hs.Open();
    ASSERT_TRUE(hs.isOpen());
    hs.SetCallState(false, true);
    press(*s, bytes({1, 0x01}));
    EXPECT_EQ(done, QStringList{QStringLiteral("answer")});
    hs.SetCallState(true, false);
    // A report without the hook switch (its release) changes nothing.
    press(*s, bytes({1, 0x00}));
    EXPECT_EQ(done.size(), 1);
    press(*s, bytes({1, 0x01}));
    EXPECT_EQ(done.last(), QStringLiteral("hang up"));
    hs.SetCallState(false, false);

    // Ringing while idle: one on-hook report is stray, the second declines.
    done.clear();
    hs.SetCallState(false, true);
    press(*s, bytes({1, 0x00}));
    EXPECT_TRUE(done.isEmpty());
    press(*s, bytes({1, 0x00}));
    EXPECT_EQ(done, QStringList{QStringLiteral("decline")});
}

TEST_F(HeadsetFixture, RedialAndToggleMute)
{
    const auto s = devices.add("/dev/hidraw0", 0x0B, 0x05, headset());
    hs.Open();
    ASSERT_TRUE(hs.isOpen());
    press(*s, bytes({1, 0x04}));
    EXPECT_EQ(done, QStringList{QStringLiteral("redial")});

    // Mute pressed while muted: unmuted, and its lamp goes off.
    hs.SetMute(true);
    s->written.clear();
    done.clear();
    press(*s, bytes({1, 0x02}));
    EXPECT_EQ(done, QStringList{QStringLiteral("unmute")});
    EXPECT_FALSE(hs.mute());
    EXPECT_EQ(s->written, QList<QByteArray>{bytes({2, 0x00})});
    press(*s, bytes({1, 0x02}));
    EXPECT_EQ(done.last(), QStringLiteral("mute"));
    EXPECT_TRUE(hs.mute());
}

TEST_F(HeadsetFixture, HandsetWithoutReportIdsAndWithoutAMuteLamp)
{
    const auto s = devices.add("/dev/hidraw0", 0x0B, 0x04, handset());
    hs.SetCallState(false, true);
    hs.Open();
    ASSERT_TRUE(hs.isOpen());
    // Its one lamp, report 0, as hidraw takes it: the id byte 0 first.
    EXPECT_EQ(s->written, QList<QByteArray>{bytes({0, 0x01})});
    s->written.clear();
    hs.SetMute(true);
    EXPECT_TRUE(s->written.isEmpty());
    hs.SetMute(false);

    // Reports arrive without an id; the hook switch is a toggle in an array.
    press(*s, bytes({0x01}));
    EXPECT_EQ(done, QStringList{QStringLiteral("answer")});
    press(*s, bytes({0x0E}));
    EXPECT_EQ(done.mid(1), (QStringList{QStringLiteral("redial"), QStringLiteral("mute")}));
}

TEST_F(HeadsetFixture, OtherCollectionsReportsAreSkippedAndBrokenReportsIgnored)
{
    const auto s = devices.add("/dev/hidraw0", 0x0C, 0x01, comboHeadset());
    devices.add("/dev/hidraw0", 0x0B, 0x05, comboHeadset());
    hs.Open();
    ASSERT_TRUE(hs.isOpen());
    hs.SetCallState(false, true);
    // Volume keys, then the hook switch in the same tick.
    s->inputs << bytes({3, 0x01});
    press(*s, bytes({1, 0x01}));
    EXPECT_EQ(done, QStringList{QStringLiteral("answer")});
    EXPECT_TRUE(s->inputs.isEmpty());
    // A report too short for its fields does nothing.
    hs.SetCallState(true, false);
    press(*s, bytes({1}));
    EXPECT_EQ(done.size(), 1);
    EXPECT_TRUE(hs.isOpen());
}

TEST_F(HeadsetFixture, DeviceGoneMidCallClosesWithoutLampsAndAnArrivalOpensAgain)
{
    const auto s = devices.add("/dev/hidraw0", 0x0B, 0x05, headset());
    hs.SetCallState(true, false);
    hs.Start();
    ASSERT_TRUE(hs.isOpen());
    ASSERT_TRUE(devices.watched());
    s->written.clear();
    s->gone = true;
    hs.PollTimerProc();
    EXPECT_FALSE(hs.isOpen());
    EXPECT_FALSE(polling);
    EXPECT_TRUE(s->written.isEmpty());
    EXPECT_TRUE(hs.offHook()); // the call goes on

    // Plugged in again: opened once the nodes have settled, lamps as the call is.
    s->gone = false;
    devices.arrive();
    devices.arrive();
    EXPECT_FALSE(hs.isOpen());
    ASSERT_TRUE(waitFor([&] { return hs.isOpen(); }, 3000));
    EXPECT_EQ(s->opens, 2);
    EXPECT_EQ(s->written, QList<QByteArray>{bytes({2, 0x09})});
    EXPECT_TRUE(polling);

    // The engine stops: lamps off, no more watching.
    hs.Stop();
    EXPECT_FALSE(devices.watched());
    EXPECT_FALSE(hs.isOpen());
    EXPECT_EQ(s->written.last(), bytes({2, 0x00}));
}
