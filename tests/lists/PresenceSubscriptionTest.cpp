// Presence subscriptions with the real engine against pjproject's sample UA:
// one buddy (one SUBSCRIBE) per address however many contacts watch it, the
// peer's presence reaching the contacts, and the buddy going with the last
// contact that watches it.
#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTreeWidget>

#include "engine/EngineConfig.h"
#include "engine/EngineState.h"
#include "engine/Presence.h"
#include "engine/SipEngine.h"
#include "lists/Contacts.h"
#include "lists/ContactsPresence.h"
#include "settings/Shortcut.h"
#include "settings/SettingsStore.h"
#include "support/PeerProcess.h"
#include "tests/lists/ListsTestSupport.h"
#include "ui/CListCtrl_SortItemsEx.h"

using namespace zt::test;
using namespace Qt::Literals::StringLiterals;

namespace {

class PresenceEngine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        theSettings.accountId = 0;
        theSettings.singleMode = true;
        FillPresenceCallbacks(SipEngine::instance().hooks().callbacks);
        EngineConfig config;
        config.accountId = 1; // not the local mode: no fixed ports
        config.sourcePort = freeUdpPort();
        config.updatesInterval = QStringLiteral("never");
        ASSERT_TRUE(SipEngine::instance().Start(config) && engineState().sipStarted.load());
        ASSERT_EQ(pjsua_acc_add_local(engineState().udpTransportId.load(), PJ_TRUE, &account), PJ_SUCCESS);
        PresenceHooks hooks;
        hooks.registeredOnce = [] { return true; };
        hooks.selectAccount = [this](const QString &address, int *id, QString *target) {
            *id = account;
            *target = address;
            return true;
        };
        hooks.stillWatched = [this](const QString &address) {
            return AddressStillWatched(address, contacts.get());
        };
        hooks.postBuddyState = [this](int id) {
            QMetaObject::invokeMethod(qApp, [this, id] { onBuddyState(id); }, Qt::QueuedConnection);
        };
        hooks.buddyStateNow = [this](int id) { onBuddyState(id); };
        hooks.balloon = [this](const QString &title, const QString &text) { balloons.append(title + u'|' + text); };
        SetPresenceHooks(hooks);
    }
    void TearDown() override
    {
        contacts.reset();
        DeleteAllBuddies();
        SetPresenceHooks({});
        SipEngine::instance().Stop();
        SipEngine::instance().setHooks({});
    }

    // What the main window's UWM_BUDDY_STATE handler does.
    void onBuddyState(int id)
    {
        BuddyPresence presence;
        if (!ReadBuddyPresence(id, presence) || !contacts)
            return;
        ++notices;
        contacts->PresenceUpdate(presence.address, presence.image, presence.ringing, presence.note, false);
    }

    // SUBSCRIBE requests the peer has received (its log is line-buffered).
    static int Subscribes(PjsuaPeer &peer)
    {
        static const QRegularExpression rx(u"RX \\d+ bytes Request msg SUBSCRIBE"_s);
        return static_cast<int>(peer.output().count(rx));
    }

    pjsua_acc_id account = PJSUA_INVALID_ID;
    std::unique_ptr<PagesHome> pages;
    std::unique_ptr<Contacts> contacts;
    QStringList balloons;
    int notices = 0;
};

Contact Watching(const QString &name, const QString &number)
{
    Contact c;
    c.name = name;
    c.number = number;
    c.presence = true;
    return c;
}

} // namespace

TEST_F(PresenceEngine, TwoContactsShareOneSubscriptionAndSeeThePeersPresence)
{
    // The peer's log comes through a pipe: have it flushed line by line, so
    // what it received can be waited for.
    const QByteArray stdbuf("/usr/libexec/coreutils/libstdbuf.so");
    if (QFile::exists(QString::fromLatin1(stdbuf))) {
        qputenv("LD_PRELOAD", stdbuf);
        qputenv("_STDBUF_O", "L");
    }
    PjsuaPeer peer;
    const bool started = peer.run(freeUdpPort(), {u"--log-level=5"_s, u"--app-log-level=5"_s});
    qunsetenv("LD_PRELOAD");
    qunsetenv("_STDBUF_O");
    ASSERT_TRUE(started);
    pages = std::make_unique<PagesHome>();
    pages->host.engineDialString = true;
    contacts = std::make_unique<Contacts>();
    ASSERT_TRUE(contacts->AddOrUpdate(Watching(u"Desk"_s, peer.uri()), true, false, nullptr, QString(), true));
    ASSERT_TRUE(contacts->AddOrUpdate(Watching(u"Desk again"_s, peer.uri()), true, true, nullptr, QString(), true));
    contacts->SubscribeAll();
    EXPECT_EQ(BuddyCount(), 1);
    const auto image = [this](int i) { return contacts->contactList()[static_cast<size_t>(i)]->image; };
    ASSERT_TRUE(waitFor([&] { return image(0) != Contacts::kNoPresence && image(1) != Contacts::kNoPresence; }, 10000))
        << peer.output().toStdString();
    EXPECT_TRUE(balloons.isEmpty());
    ASSERT_TRUE(waitFor([&] { return Subscribes(peer) >= 1; }, 5000));
    EXPECT_EQ(Subscribes(peer), 1);

    // The peer sets itself busy, then on the phone, then offline.
    const struct
    {
        const char *choice;
        int code;
        const char *note;
    } steps[] = {{"2", 3, "Busy"}, {"3", 5, "On the phone"}, {"7", 2, nullptr}};
    for (const auto &step : steps) {
        peer.send(u"T"_s);
        ASSERT_TRUE(peer.waitForOutput(u"Select status"_s));
        peer.send(QString::fromLatin1(step.choice));
        ASSERT_TRUE(waitFor([&] { return image(0) == step.code && image(1) == step.code; }, 10000))
            << step.choice << peer.output().toStdString();
        if (step.note) {
            EXPECT_EQ(contacts->contactList()[0]->info, QString::fromLatin1(step.note));
        }
    }
    EXPECT_EQ(Subscribes(peer), 1);

    // A third contact on the same address gets the current presence at once,
    // without a new SUBSCRIBE.
    contacts->AddOrUpdate(Watching(u"Third"_s, peer.uri()), true, true, nullptr, QString(), true);
    contacts->SubscribeAll();
    EXPECT_EQ(image(2), 2);
    EXPECT_EQ(BuddyCount(), 1);

    // The buddy stays while any contact watches the address.
    Contact off = *contacts->contactList()[0];
    off.presence = false;
    const QStringList presenceOnly{u"presence"_s};
    QTreeWidgetItem *desk = contacts->list()->findItems(u"Desk"_s, Qt::MatchExactly)[0];
    EXPECT_TRUE(contacts->UpdateFields(desk, contacts->contactList()[0].get(), off, &presenceOnly));
    EXPECT_EQ(BuddyCount(), 1);
    EXPECT_EQ(image(0), Contacts::kNoPresence);
    EXPECT_EQ(image(1), 2);
    // Switching it off for the number reaches every contact that has it.
    ASSERT_TRUE(contacts->AddOrUpdate(off, true, false, &presenceOnly, QString(), true));
    for (const auto &c : contacts->contactList())
        EXPECT_FALSE(c->presence) << c->name.toStdString();
    EXPECT_EQ(BuddyCount(), 0);
    // The last one ends the subscription: one more SUBSCRIBE, and no other.
    EXPECT_TRUE(waitFor([&] { return Subscribes(peer) == 2; }, 5000));
    peer.send(u"q"_s);
    ASSERT_TRUE(peer.waitForExit(10000));
    EXPECT_EQ(Subscribes(peer), 2);
}

TEST_F(PresenceEngine, ABusyLampAndAContactShareTheBuddy)
{
    PjsuaPeer peer;
    ASSERT_TRUE(peer.run(freeUdpPort()));
    pages = std::make_unique<PagesHome>();
    pages->host.engineDialString = true;
    contacts = std::make_unique<Contacts>();
    Shortcut lamp;
    lamp.label = u"Desk"_s;
    lamp.number = peer.uri();
    lamp.presence = true;
    shortcutList = {lamp};
    SubscribeBuddy(lamp.number);
    ASSERT_TRUE(contacts->AddOrUpdate(Watching(u"Desk"_s, peer.uri()), true, false, nullptr, QString(), true));
    EXPECT_EQ(BuddyCount(), 1);
    ASSERT_TRUE(waitFor([&] { return contacts->contactList()[0]->image != Contacts::kNoPresence; }, 10000));

    ClearShortcutList();
    EXPECT_TRUE(shortcutList.isEmpty());
    EXPECT_EQ(BuddyCount(), 1); // the contact still watches the number

    shortcutList = {lamp};
    Contact off = *contacts->contactList()[0];
    off.presence = false;
    const QStringList presenceOnly{u"presence"_s};
    contacts->AddOrUpdate(off, true, false, &presenceOnly, QString(), true);
    EXPECT_EQ(BuddyCount(), 1); // now the lamp keeps it
    ClearShortcutList();
    EXPECT_EQ(BuddyCount(), 0);
}

TEST_F(PresenceEngine, AnAddressTheLibraryRefusesShowsABalloon)
{
    pages = std::make_unique<PagesHome>();
    pages->host.engineDialString = true;
    contacts = std::make_unique<Contacts>();
    SubscribeBuddy(u"not a sip address"_s);
    EXPECT_EQ(BuddyCount(), 0);
    ASSERT_EQ(balloons.size(), 1);
    EXPECT_TRUE(balloons[0].startsWith(u"Presence Subscription\r\nnot a sip address|"_s));
    UnsubscribeBuddy(u"not a sip address"_s); // nothing to drop
}
