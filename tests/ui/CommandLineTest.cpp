// Command texts and links through the main window with a real engine: what
// each text asks for, the account switches, and a call request held while the
// account registers with a slow sipp registrar.
#include <gtest/gtest.h>

#include <QFile>
#include <QStringDecoder>
#include <QTabBar>

#include "MainDlgFixture.h"
#include "engine/EngineState.h"
#include "engine/SipAddress.h"
#include "support/PeerProcess.h"
#include "ui/CLevelsSliderCtrl.h"
#include "ui/CommandLine.h"
#include "ui/Dialer.h"
#include "ui/MessagesDlg.h"

using namespace zt::test;

namespace {

// Replaces the command actions with recorders, so a test compares the strings in `done` with what
// a text should set off, and no call or message goes out. Fill theSettings and write the accounts
// first, then call start(), then run().
struct CommandLineFixture : MainDlgFixture
{
    std::unique_ptr<CmainDlg> window;
    QStringList done;

    CommandLineFixture()
    {
        theSettings.sourcePort = freeUdpPort();
        // The actions live in one object shared by the whole program. The recorders capture
        // `this`, so they must not outlive the fixture.
        CommandLineActions &a = commandLineActions();
        a.hold = [this] { done << QStringLiteral("hold"); };
        a.transfer = [this](const QString &n) { done << QStringLiteral("transfer:") + n; };
        a.dtmf = [this](const QString &d) { done << QStringLiteral("dtmf:") + d; };
        a.dialerControl = [this](const QString &c) { done << QStringLiteral("dialer:") + c; };
        a.sendMessage = [this](const QString &n, const QString &t) { done << QStringLiteral("im:%1:%2").arg(n, t); };
        a.addDialed = [this](const QString &n) { done << QStringLiteral("dialed:") + n; };
        a.placeCall = [this](const QString &n) { done << QStringLiteral("call:") + n; };
    }
    // The window goes first, while the recorders it may still call exist. The shared actions and
    // the password are then emptied, so the next test inherits neither dangling lambdas nor an old
    // password.
    ~CommandLineFixture()
    {
        window.reset();
        commandLineActions() = {};
        commandLinePassword = QString();
    }

    // The commands are installed before AfterCreate, which may already carry out a request. A
    // failed ASSERT leaves only this function; the calling test runs on.
    void start()
    {
        window = makeWindow();
        InstallCommandLine(*window);
        window->AfterCreate();
        ASSERT_TRUE(engineState().sipStarted);
    }

    // Returns just what this one text set off before RunCommandLine came back. A request that is
    // held and carried out later lands in `done` after the return, so tests of held requests read
    // `done` themselves.
    QStringList run(const QString &text)
    {
        done.clear();
        RunCommandLine(*window, text);
        return done;
    }
};

// A dialled number leaves two entries in this order: Call("100") is "dialed:100", then "call:100".
QStringList Call(const QString &n)
{
    return {QStringLiteral("dialed:") + n, QStringLiteral("call:") + n};
}

// The settings file is UTF-16LE, two bytes for each plain letter, so a search for "accountId=2" in
// the raw bytes would find nothing. It is decoded first.
QString IniText()
{
    const QByteArray bytes = readFile(theSettings.iniFile);
    auto decode = QStringDecoder(QStringDecoder::Utf16LE);
    return decode(bytes);
}

} // namespace

// Without an active account the local account carries every request out at once.
TEST(CommandLineTest, ParseTable)
{
    CommandLineFixture f;
    theSettings.enableLocalAccount = true;
    f.start();
    // A request made before the local account is in the library would be held and not carried out,
    // and the first rows would fail.
    ASSERT_TRUE(waitFor([] { return engineState().localAccountId >= 0; }, 5000));

    // An encoded space stays in the number, while a plain one ends it and starts a message:
    // "tel:+1%20555%20123" dials "+1 555 123", but "100 hello there" sends "hello there" to 100.
    // The case of sip, tel, callto, dialpad and dial does not matter; velx and its commands must
    // be in lower case, or the text is dialled.
    struct Case
    {
        const char *text;
        // An empty list means that no recorder was called, as for "velx:answer" with no call to
        // answer.
        QStringList expected;
    } const cases[] = {
        {"tel:+1%20555%20123", Call(QStringLiteral("+1 555 123"))},
        {"sip://100/", Call(QStringLiteral("100"))},
        {"CALLTO:100", Call(QStringLiteral("100"))},
        {"Sip:101", Call(QStringLiteral("101"))},
        {"dialpad:102", Call(QStringLiteral("102"))},
        {"DiAl:103", Call(QStringLiteral("103"))},
        {"tel:%2B49%2030", Call(QStringLiteral("+49 30"))},
        {"sip:alice@127.0.0.1", Call(QStringLiteral("alice@127.0.0.1"))},
        // One scheme only: the second stays part of the number.
        {"tel:sip:104", Call(QStringLiteral("sip:104"))},
        {"  \"sip:105\"  ", Call(QStringLiteral("105"))},
        {"\"106\"", Call(QStringLiteral("106"))},
        {"\"\"", {}},
        {"   ", {}},
        {"100 hello there", {QStringLiteral("im:100:hello there")}},
        {"sip:100   see you  ", {QStringLiteral("im:100:see you")}},
        {"100 ", Call(QStringLiteral("100"))},
        {"velx:hold", {QStringLiteral("hold")}},
        {"VELX:hold", Call(QStringLiteral("VELX:hold"))},
        {"velx:transfer_200", {QStringLiteral("transfer:200")}},
        {"velx:transfer_", {}},
        {"velx:micmute", {QStringLiteral("dialer:micmute")}},
        {"velx:speakunmute", {QStringLiteral("dialer:speakunmute")}},
        {"velx:micmuteclick", {QStringLiteral("dialer:micmuteclick")}},
        {"velx:speakdown", {QStringLiteral("dialer:speakdown")}},
        {"velx:answer", {}},
        {"velx:hangupall", {}},
        {"velx:", {}},
        {"velx:300", Call(QStringLiteral("300"))},
        {"velx:sip:301", Call(QStringLiteral("301"))},
        {"velx:Hold", Call(QStringLiteral("Hold"))},
        {"/dtmf:12*#", {QStringLiteral("dtmf:12*#")}},
        {"/dtmf:", {}},
        {"/transfer:500", {QStringLiteral("transfer:500")}},
        {"/transfer:", {}},
        {"sip:/transfer:501", {QStringLiteral("transfer:501")}},
        {"/answer", {}},
        {"/hangupall", {}},
        {"/hangupincoming", {}},
        {"/hangupcalling", {}},
        // Other switches are numbers.
        {"/answer now", {QStringLiteral("im:/answer:now")}},
        {"/hold", Call(QStringLiteral("/hold"))},
        // No usable account number: the switch goes, the rest is dialled.
        {"/account:x 107", Call(QStringLiteral("107"))},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(f.run(QString::fromUtf8(c.text)), c.expected) << c.text;
        // An empty `done` could also mean a request that was parked for later; the empty pending
        // text rules that out.
        EXPECT_TRUE(f.window->pendingCommandLine.isEmpty()) << c.text;
    }

    // A second instance's command line runs at once and answers 0.
    f.done.clear();
    EXPECT_EQ(f.window->OnCopyData(1, QStringLiteral("sip:100")), 0);
    EXPECT_EQ(f.done, Call(QStringLiteral("100")));

    // A request brings the window forward on its first tab; "minimize" hides it.
    f.window->SelectTab(2);
    f.run(QStringLiteral("108"));
    EXPECT_EQ(f.window->tabControl()->currentIndex(), 0);
    EXPECT_TRUE(f.window->isVisible());
    f.run(QStringLiteral("velx:minimize"));
    EXPECT_FALSE(f.window->isVisible());
}

// The switch counts only when it stands at the start of the text. Behind a scheme, in whatever
// case, the text is a link and the stored password stays empty.
TEST(CommandLineTest, PasswordOnlyFromOwnCommandLine)
{
    CommandLineFixture f;
    theSettings.enableLocalAccount = true;
    f.start();

    for (const char *link : {"sip:/password:evil", "velx:/password:evil", "TEL:/password:evil"}) {
        EXPECT_EQ(f.run(QString::fromUtf8(link)), QStringList()) << link;
        EXPECT_EQ(commandLinePassword.value(), QString()) << link;
    }
    // The password runs to the end of the text, so its space is kept and " cret" is not taken for
    // a message.
    EXPECT_EQ(f.run(QStringLiteral("/password:s3 cret")), QStringList());
    EXPECT_EQ(commandLinePassword.value(), QStringLiteral("s3 cret"));
}

// The steps build on each other: the active account goes from 1 to 2 and back to 1, and the later
// checks rely on 1 still being active.
TEST(CommandLineTest, AccountSwitches)
{
    CommandLineFixture f;
    // Two accounts without a server: usable as soon as they are in the library.
    MainDlgFixture::writeAccount(1, QStringLiteral("One"), QStringLiteral("alice"), QStringLiteral("127.0.0.1"));
    MainDlgFixture::writeAccount(2, QStringLiteral("Two"), QStringLiteral("bob"), QStringLiteral("127.0.0.1"));
    // accountId names the active account and theSettings.account holds its data; both are set
    // before the engine starts with them.
    theSettings.accountId = 1;
    ASSERT_TRUE(theSettings.ReadAccount(1, theSettings.account));
    f.start();

    // A link never switches the account.
    for (const char *link : {"sip:100 /account:2", "velx:/account:2", "tel:/account:2 100"}) {
        EXPECT_EQ(f.run(QString::fromUtf8(link)), QStringList()) << link;
        EXPECT_EQ(theSettings.accountId, 1) << link;
    }

    // The id, the loaded account, the settings file and the window title must all follow the
    // switch.
    EXPECT_EQ(f.run(QStringLiteral("/account:2")), QStringList());
    EXPECT_EQ(theSettings.accountId, 2);
    EXPECT_EQ(theSettings.account.username, QStringLiteral("bob"));
    EXPECT_TRUE(IniText().contains(QStringLiteral("accountId=2"))) << "saved";
    EXPECT_EQ(f.window->windowTitle(), QStringLiteral("ZUNTA Teb - Two"));

    // Switch and number work in one text: account 1 is ready within the same call, so 200 is
    // dialled and not parked.
    EXPECT_EQ(f.run(QStringLiteral("/account:1 200")), Call(QStringLiteral("200")));
    EXPECT_EQ(theSettings.accountId, 1);

    // No stored account 9: nothing at all.
    EXPECT_EQ(f.run(QStringLiteral("/account:9 300")), QStringList());
    EXPECT_EQ(theSettings.accountId, 1);

    // A new password for account 2 (not active): stored protected, nothing dialled.
    EXPECT_EQ(f.run(QStringLiteral("/account:2 /password:n3w pw")), QStringList());
    // Account 2 is not the active one, so theSettings.account does not show its password; it is
    // read from the store again.
    SipAccount two;
    ASSERT_TRUE(theSettings.ReadAccount(2, two));
    EXPECT_EQ(two.password, QStringLiteral("n3w pw"));
    // ReadAccount gives the password back in plain text, but the file must not contain it that
    // way.
    EXPECT_FALSE(IniText().contains(QStringLiteral("n3w pw")));
    EXPECT_EQ(theSettings.accountId, 1);

    // A link cannot do the same.
    EXPECT_EQ(f.run(QStringLiteral("sip:/account:2 /password:evil")), QStringList());
    ASSERT_TRUE(theSettings.ReadAccount(2, two));
    EXPECT_EQ(two.password, QStringLiteral("n3w pw"));

    // The active account's new password is read again and the account re-added.
    EXPECT_EQ(f.run(QStringLiteral("/account:1 /password:pw1")), QStringList());
    EXPECT_EQ(theSettings.account.password, QStringLiteral("pw1"));
    EXPECT_TRUE(waitFor([] { return engineState().sipAccountId >= 0; }, 5000));
}

// Three links arrive before the registrar has answered. There is room for one held text, so each
// replaces the one before, and only 300 is dialled in the end.
TEST(CommandLineTest, LinkHeldUntilRegisteredAndNewerReplacesIt)
{
    CommandLineFixture f;
    const quint16 port = freeUdpPort();
    SippPeer registrar;
    // The registrar listens before start(), so that the account's first REGISTER finds it.
    ASSERT_TRUE(registrar.run(QStringLiteral("registrar_delayed_200.xml"), port, 0));
    const QString server = QStringLiteral("127.0.0.1:%1").arg(port);
    // The last argument is the server to register with. Tests that leave it out get an account
    // that is usable without registering.
    MainDlgFixture::writeAccount(1, QStringLiteral("Work"), QStringLiteral("alice"), server, server);
    theSettings.accountId = 1;
    theSettings.enableLocalAccount = false;
    ASSERT_TRUE(theSettings.ReadAccount(1, theSettings.account));
    f.start();

    EXPECT_EQ(f.run(QStringLiteral("sip:100")), QStringList());
    // The text is held without its scheme: "sip:100" waits as "100", and "tel:200 hi" below as
    // "200 hi" with its message.
    EXPECT_EQ(f.window->pendingCommandLine, QStringLiteral("100"));
    EXPECT_EQ(f.run(QStringLiteral("tel:200 hi")), QStringList());
    EXPECT_EQ(f.window->pendingCommandLine, QStringLiteral("200 hi"));
    EXPECT_EQ(f.run(QStringLiteral("callto:300")), QStringList());
    EXPECT_EQ(f.window->pendingCommandLine, QStringLiteral("300"));

    // No run() from here on, since it would clear `done`. The held request is carried out from the
    // event loop that waitFor keeps going.
    EXPECT_TRUE(waitFor([&] { return !f.done.isEmpty(); }, 10000)) << registrar.output().toStdString();
    // `done` was last cleared before 300 was parked, so the exact match also shows that 100 and
    // 200 were dropped.
    EXPECT_EQ(f.done, Call(QStringLiteral("300")));
    EXPECT_EQ(f.window->statusText(), QStringLiteral("Online"));
    EXPECT_TRUE(f.window->pendingCommandLine.isEmpty());
    EXPECT_TRUE(registrar.waitForExit(10000));
}

// Without an active account: the local account calls; once it is gone the
// request is kept only while the local account is enabled.
TEST(CommandLineTest, NoAccountDropsOrHolds)
{
    CommandLineFixture f;
    theSettings.enableLocalAccount = false;
    theSettings.accountId = 0;
    f.start();
    // No account at all: the library still gets the local account.
    ASSERT_TRUE(waitFor([] { return engineState().localAccountId >= 0; }, 5000));
    EXPECT_EQ(f.run(QStringLiteral("100")), Call(QStringLiteral("100")));
    // Takes the local account out of the library, so the same "100" that was just dialled now
    // finds nothing to call with.
    f.window->StopSipStack();
    EXPECT_EQ(f.run(QStringLiteral("100")), QStringList());
    EXPECT_TRUE(f.window->pendingCommandLine.isEmpty());
    // The stack stays stopped and only the setting changes, so the setting alone decides between
    // dropping 100 and holding 101.
    theSettings.enableLocalAccount = true;
    EXPECT_EQ(f.run(QStringLiteral("101")), QStringList());
    EXPECT_EQ(f.window->pendingCommandLine, QStringLiteral("101"));
}

// Without actions of its own the commands reach the real dialer, and the call
// goes to the call window's place-call hook.
TEST(CommandLineTest, DefaultActionsReachTheDialer)
{
    // The plain fixture is used here, because CommandLineFixture would put its recorders in place
    // of the real actions.
    MainDlgFixture f;
    theSettings.sourcePort = freeUdpPort();
    theSettings.enableLocalAccount = true;
    commandLineActions() = {};
    QStringList placed;
    // The hook holds a reference to `placed`, so it has to be emptied before this test returns.
    MessagesDlg::hooks().placeCall = [&](const QString &n) { placed << n; };
    auto window = f.makeWindow();
    InstallCommandLine(*window);
    window->AfterCreate();
    Dialer *dialer = theDialer();
    ASSERT_TRUE(dialer);
    ASSERT_TRUE(waitFor([] { return engineState().localAccountId >= 0; }, 5000));

    // The rows run in order on one dialer, each starting from the state the last one left.
    // "micmute" sets, so twice is still muted; the "click" forms toggle, so "speakmuteclick" after
    // "speakmute" turns the speaker on again.
    struct Case
    {
        const char *command;
        // Both states are checked after each command, which shows that a microphone command leaves
        // the speaker alone and the other way round.
        bool micMuted, speakerMuted;
    } const cases[] = {
        {"velx:micmute", true, false},   {"velx:micmute", true, false},  {"velx:micunmute", false, false},
        {"velx:micmuteclick", true, false}, {"velx:speakmute", true, true}, {"velx:speakmuteclick", true, false},
        {"velx:micunmute", false, false},
    };
    for (const Case &c : cases) {
        RunCommandLine(*window, QString::fromUtf8(c.command));
        EXPECT_EQ(dialer->microphoneMuted(), c.micMuted) << c.command;
        EXPECT_EQ(dialer->speakerMuted(), c.speakerMuted) << c.command;
    }
    // The level must start above 0, or "speakdown" could not lower it.
    const int level = dialer->speakerSlider()->value();
    RunCommandLine(*window, QStringLiteral("velx:speakdown"));
    EXPECT_LT(dialer->speakerSlider()->value(), level);

    RunCommandLine(*window, QStringLiteral("tel:555%20123"));
    EXPECT_EQ(placed, QStringList{QStringLiteral("555 123")});
    // The newest number comes first in the list. value(0) gives an empty string for an empty list,
    // so a missing entry fails the check without a crash.
    EXPECT_EQ(dialer->dialedList().value(0), QStringLiteral("555 123"));
    // The window is destroyed while the hook and the actions are still set; both are emptied after
    // it.
    window.reset();
    MessagesDlg::hooks().placeCall = {};
    commandLineActions() = {};
}

// A link that starts the program with an account that has no server: the
// request parked while the account was not yet added is carried out once it is.
TEST(CommandLineTest, StartUpLinkIsDialledThroughAnAccountWithoutServer)
{
    // start() is not used, since the link has to be handed to makeWindow as the program's own
    // command text.
    CommandLineFixture f;
    MainDlgFixture::writeAccount(1, QStringLiteral("Office"), QStringLiteral("alice"), QStringLiteral("127.0.0.1:5999"));
    theSettings.accountId = 1;
    theSettings.enableLocalAccount = false;
    ASSERT_TRUE(theSettings.ReadAccount(1, theSettings.account));
    f.window = f.makeWindow(QStringLiteral("sip:100"));
    InstallCommandLine(*f.window);
    f.window->AfterCreate();
    ASSERT_TRUE(engineState().sipStarted);
    // Checked without run() or a wait: the parked request must have been carried out by the time
    // AfterCreate returns.
    EXPECT_EQ(f.done, Call(QStringLiteral("100")));
    EXPECT_TRUE(f.window->pendingCommandLine.isEmpty());
}

// "number text" sends the text as an instant message, and opens no tab.
TEST(CommandLineTest, NumberAndTextSendsTheMessageWithoutATab)
{
    MainDlgFixture f;
    theSettings.sourcePort = freeUdpPort();
    theSettings.enableLocalAccount = true;
    commandLineActions() = {};
    auto window = f.makeWindow();
    InstallCommandLine(*window);
    window->AfterCreate();
    ASSERT_TRUE(waitFor([] { return engineState().localAccountId >= 0; }, 5000));
    ASSERT_NE(theMessagesDlg, nullptr);
    SippPeer peer;
    const quint16 port = freeUdpPort();
    // The peer must be listening before the message goes out.
    ASSERT_TRUE(peer.run(QStringLiteral("uas_message_ok.xml"), port, 0));
    // The first plain space ends the address, port included, and the rest is the message.
    RunCommandLine(*window, QStringLiteral("sip:bob@127.0.0.1:%1 hello there").arg(port));
    ASSERT_TRUE(waitFor([&] { return !peer.running(); }, 10000)) << peer.output().toStdString();
    // sipp exits with 0 only when its scenario went through, so this covers the whole exchange and
    // the next check covers the text.
    EXPECT_EQ(peer.exitCode(), 0) << peer.messages().toStdString();
    EXPECT_TRUE(peer.messages().contains(QStringLiteral("hello there"))) << peer.messages().toStdString();
    EXPECT_EQ(theMessagesDlg->TabCount(), 0);
    window.reset();
    commandLineActions() = {};
}
