// Registration of the active account against real registrars on 127.0.0.1:
// sipp scenarios and Kamailio with digest authentication, through the real
// engine and the main window's status display.
#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTabBar>
#include <QTest>
#include <QUdpSocket>

#include "MainDlgFixture.h"
#include "engine/AccountRegistration.h"
#include "engine/EngineState.h"
#include "support/PeerProcess.h"

using namespace zt::test;

namespace {

// Splits the start in two, so that a test can change theSettings after setUpAccount() and before
// start() builds the window and the engine comes up.
struct RegistrationFixture : MainDlgFixture
{
    // Held by pointer because destroying it is the program's exit: tests reset it to see what
    // still goes out at that moment.
    std::unique_ptr<CmainDlg> window;
    // Pairs of account number and whether the password field should get the focus, in the order
    // they were asked for.
    QList<std::pair<int, bool>> editorRequests;

    // Account 1, active, registering with the server (empty: none).
    void setUpAccount(const QString &server, const QString &domain, const QString &password = QStringLiteral("secret"))
    {
        theSettings.sourcePort = freeUdpPort();
        theSettings.enableLocalAccount = false;
        SipAccount a;
        a.label = QStringLiteral("Work");
        a.username = QStringLiteral("alice");
        a.domain = domain;
        a.server = server;
        a.password = password;
        a.registerRefresh = 300;
        a.storeCredentials = true;
        theSettings.WriteAccount(1, a);
        theSettings.accountId = 1;
        // Reads the stored account back, so the test runs with what survived the storage. A failed
        // ASSERT leaves this helper but not the calling test.
        ASSERT_TRUE(theSettings.ReadAccount(1, theSettings.account));
    }

    void start()
    {
        window = makeWindow();
        // Set before AfterCreate(), so a request made during the start is recorded as well.
        window->hooks().editAccount = [this](int n, bool focusPassword) { editorRequests.append({n, focusPassword}); };
        window->AfterCreate();
        ASSERT_TRUE(engineState().sipStarted);
    }

    ~RegistrationFixture()
    {
        // Members are destroyed in reverse order, so editorRequests would go before the window,
        // whose hook still appends to it. The reset here turns that round.
        window.reset();
    }
};

QString Loopback(quint16 port)
{
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

} // namespace

TEST(AccountRegistrationTest, ChallengeThenOkShowsOnlineAndRemovalUnregisters)
{
    RegistrationFixture f;
    const quint16 port = freeUdpPort();
    SippPeer registrar;
    ASSERT_TRUE(registrar.run(QStringLiteral("registrar_401_200_unregister.xml"), port, 0));
    f.setUpAccount(Loopback(port), Loopback(port));
    int subscribed = 0;
    f.start();
    // Set after start(), so the count of 1 expected below belongs to the answered registration and
    // not to the start itself.
    f.window->hooks().subscribeContacts = [&] { ++subscribed; };

    EXPECT_EQ(f.window->windowTitle(), QStringLiteral("ZUNTA Teb - Work"));
    EXPECT_EQ(f.window->statusPaneText(), QStringLiteral("alice"));
    EXPECT_TRUE(waitFor([&] { return f.window->statusText() == QStringLiteral("Online"); }, 10000))
        << f.window->statusText().toStdString() << "\n" << registrar.output().toStdString()
        << registrar.messages().toStdString();
    // The same icon that StatusTextsWhileRegistered pairs with "Online".
    EXPECT_EQ(f.window->statusIconId(), 154);
    EXPECT_EQ(f.window->trayIconShown(), CmainDlg::kTrayIconId);
    EXPECT_EQ(subscribed, 1);
    EXPECT_TRUE(f.editorRequests.isEmpty());

    f.window->RemoveAccount();
    EXPECT_FALSE(SipAccountIsValid());
    // sipp ends by itself when its scenario is complete and returns 0 when the call went as
    // scripted, so the unregistration is proved by the peer and not by the window.
    ASSERT_TRUE(registrar.waitForExit(15000)) << registrar.output().toStdString();
    EXPECT_EQ(registrar.exitCode(), 0) << registrar.output().toStdString();
    const QString messages = registrar.messages();
    // The user name in this form belongs to a digest answer, so it shows that the challenge was
    // answered with credentials.
    EXPECT_TRUE(messages.contains(QStringLiteral("username=\"alice\""))) << messages.toStdString();
}

TEST(AccountRegistrationTest, QuittingAnswersTheChallengeToTheUnregistration)
{
    RegistrationFixture f;
    const quint16 port = freeUdpPort();
    SippPeer registrar;
    ASSERT_TRUE(registrar.run(QStringLiteral("registrar_401_200_unregister_401_200.xml"), port, 0));
    f.setUpAccount(Loopback(port), Loopback(port));
    f.start();
    // The registration has to stand before the window goes; otherwise there would be nothing to
    // unregister.
    ASSERT_TRUE(waitFor([&] { return f.window->statusText() == QStringLiteral("Online"); }, 10000))
        << registrar.output().toStdString();
    f.window.reset(); // the stop, as at exit
    // Nothing can answer once the library has gone: the scenario ends only
    // if the authenticated unregistration went out before the stop returned.
    EXPECT_TRUE(registrar.waitForExit(3000)) << registrar.messages().toStdString();
    EXPECT_EQ(registrar.exitCode(), 0) << registrar.output().toStdString();
}

TEST(AccountRegistrationTest, ForbiddenWithRegistrarErrorShowsItAndAsksForTheEditor)
{
    RegistrationFixture f;
    const quint16 port = freeUdpPort();
    SippPeer registrar;
    ASSERT_TRUE(registrar.run(QStringLiteral("registrar_403_registrar_error.xml"), port, 0));
    f.setUpAccount(Loopback(port), Loopback(port));
    f.start();
    // A visible window leads to an editor request; RefusedRegistrations covers the hidden one,
    // which gets a balloon instead. The text expected next is the registrar's own, where a plain
    // 403 would show "Incorrect Password".
    ASSERT_TRUE(f.window->isVisible());
    EXPECT_TRUE(waitFor([&] { return f.window->statusText() == QStringLiteral("Account suspended"); }, 10000))
        << f.window->statusText().toStdString() << "\n" << registrar.output().toStdString();
    EXPECT_TRUE(waitFor([&] { return !f.editorRequests.isEmpty(); }, 10000));
    // Must stop the test when the list is empty, because first() needs an element.
    ASSERT_FALSE(f.editorRequests.isEmpty());
    EXPECT_EQ(f.editorRequests.first(), std::make_pair(1, true));
    EXPECT_TRUE(registrar.waitForExit(10000));
}

TEST(AccountRegistrationTest, EmptyServerSendsNoRegisterAndSubscribesAtOnce)
{
    RegistrationFixture f;
    // Stands at the address of the account's domain, so a request sent there by mistake would be
    // noticed. The closing check is expected to time out and takes its full 1.5 seconds.
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
    f.setUpAccount(QString(), Loopback(peer.localPort()));
    int subscribed = 0;
    // Done by hand instead of through start(), because the subscription happens inside
    // AfterCreate() and the hook has to be there before it.
    f.window = f.makeWindow();
    f.window->hooks().subscribeContacts = [&] { ++subscribed; };
    f.window->AfterCreate();
    ASSERT_TRUE(SipAccountIsValid());
    EXPECT_EQ(subscribed, 1);
    // Without a server there is no answer to wait for, so the account counts as registered from
    // the start although the status says "Idle".
    EXPECT_TRUE(f.window->registeredOnce);
    EXPECT_EQ(f.window->statusText(), QStringLiteral("Idle"));
    EXPECT_EQ(f.window->statusIconId(), 140);
    // Nothing reaches the account's domain: no REGISTER, no other request.
    EXPECT_FALSE(waitFor([&] { return peer.hasPendingDatagrams(); }, 1500));
}

TEST(AccountRegistrationTest, KamailioWithDigestAuthentication)
{
    const QString kamailio = kamailioProgram();
    if (kamailio.isEmpty())
        GTEST_SKIP() << "no kamailio";
    RegistrationFixture f;
    const quint16 port = freeUdpPort();
    QProcess registrar;
    // The registrar logs to its error stream, and merging puts that into what readAll() returns.
    registrar.setProcessChannelMode(QProcess::MergedChannels);
    const QString runDir = f.home.file(QStringLiteral("kamailio"));
    QDir().mkpath(runDir);
    registrar.setWorkingDirectory(runDir);
    // -D keeps the program in the foreground, so terminate() reaches the process that was started,
    // and -E sends its log to the error stream. Its runtime files go to a directory of this test.
    registrar.start(kamailio, {QStringLiteral("-f"), testDataFile(QStringLiteral("kamailio-registrar.cfg")),
                               QStringLiteral("-l"), QStringLiteral("udp:127.0.0.1:%1").arg(port),
                               QStringLiteral("-D"), QStringLiteral("-E"), QStringLiteral("-m"), QStringLiteral("32"),
                               QStringLiteral("-M"), QStringLiteral("8"), QStringLiteral("-Y"), runDir});
    ASSERT_TRUE(registrar.waitForStarted(5000));
    QString log;
    // Ready once the port is taken.
    ASSERT_TRUE(waitFor([&] {
        // Made anew in each round, so a bind that succeeds is given up again at once and the
        // registrar can still take the port.
        QUdpSocket probe;
        return !probe.bind(QHostAddress::LocalHost, port);
    }, 10000)) << QString::fromUtf8(registrar.readAll()).toStdString();

    f.setUpAccount(Loopback(port), Loopback(port), QStringLiteral("zt-secret"));
    f.start();
    EXPECT_TRUE(waitFor([&] { return f.window->statusText() == QStringLiteral("Online"); }, 10000))
        << f.window->statusText().toStdString() << "\n" << log.toStdString();
    EXPECT_EQ(f.window->statusIconId(), 154);

    // A wrong password: the registrar keeps refusing.
    f.window->RemoveAccount();
    // Changes the account in use and not the stored one; ActivateAccount() then registers with
    // this password.
    theSettings.account.password = QStringLiteral("wrong");
    f.window->hide(); // hidden: the user is told by a balloon
    f.window->ActivateAccount();
    EXPECT_TRUE(waitFor([&] { return f.window->statusText() == QStringLiteral("Incorrect Password"); }, 10000))
        << f.window->statusText().toStdString();
    EXPECT_EQ(f.window->statusIconId(), 153);
    EXPECT_EQ(f.window->lastBalloonText(), QStringLiteral("Incorrect Password"));

    // The right password again, then quit: the registrar challenges the
    // unregistration too, and it is answered before the engine goes.
    f.window->RemoveAccount();
    theSettings.account.password = QStringLiteral("zt-secret");
    f.window->ActivateAccount();
    EXPECT_TRUE(waitFor([&] { return f.window->statusText() == QStringLiteral("Online"); }, 10000))
        << f.window->statusText().toStdString();
    // The registrar has to be running still, since it takes part in the unregistration; it is
    // terminated after this.
    f.window.reset();
    registrar.terminate();
    if (!registrar.waitForFinished(5000))
        registrar.kill();
    // Read after the process has ended, so the last unregistration is in the log too.
    log += QString::fromUtf8(registrar.readAll());
    EXPECT_TRUE(log.contains(QStringLiteral("registrar: saved sip:alice@127.0.0.1"))) << log.toStdString();
    // Two unregistrations saved: the removal's while running and the quit's.
    EXPECT_EQ(log.count(QStringLiteral("registrar: saved sip:alice@127.0.0.1 expires=0")), 2) << log.toStdString();
}

TEST(AccountRegistrationTest, CopyDataWhileTheEngineRuns)
{
    RegistrationFixture f;
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
    f.setUpAccount(QString(), Loopback(peer.localPort()));
    f.start();
    QStringList ran;
    bool answer = true;
    // The hook's result comes back through OnCopyData(): true gives 1 and false gives 0, which the
    // first two calls check.
    f.window->hooks().runCommandLine = [&](const QString &line) {
        ran << line;
        return answer;
    };
    EXPECT_EQ(f.window->OnCopyData(1, QStringLiteral("sip:100@127.0.0.1")), 1);
    answer = false;
    EXPECT_EQ(f.window->OnCopyData(1, QStringLiteral("/answer")), 0);
    // Identifier 2 answers 0 at once and leaves the line to the event loop, so the list still has
    // two entries on the next line and three after the wait.
    EXPECT_EQ(f.window->OnCopyData(2, QStringLiteral("/hangupall")), 0);
    EXPECT_EQ(ran.size(), 2); // identifier 2 runs later
    // An identifier the window does not know is accepted with 1, but its line is not run: "/exit"
    // is missing from the final list.
    EXPECT_EQ(f.window->OnCopyData(7, QStringLiteral("/exit")), 1);
    EXPECT_EQ(f.window->OnCopyData(1, QString(), false), 1);
    EXPECT_TRUE(waitFor([&] { return ran.size() == 3; }, 10000));
    EXPECT_EQ(ran, QStringList({QStringLiteral("sip:100@127.0.0.1"), QStringLiteral("/answer"),
                                QStringLiteral("/hangupall")}));
}

TEST(AccountRegistrationTest, IdentityEscapesTheDisplayName)
{
    // Each name stands beside its expected form. Quotes and backslashes get a backslash in front,
    // line breaks are dropped because they would end the header line, and no name gives no quotes
    // at all.
    struct Case
    {
        const char16_t *name;
        const char16_t *quoted;
    } const cases[] = {
        {u"", u""},
        {u"Alice", u"\"Alice\""},
        {u"Bob \"The Builder\"", u"\"Bob \\\"The Builder\\\"\""},
        {u"back\\slash", u"\"back\\\\slash\""},
        {u"two\r\nlines", u"\"twolines\""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QuotedDisplayName(QString::fromUtf16(c.name)), QString::fromUtf16(c.quoted));

    MainDlgFixture f;
    SipAccount local;
    // Without a user name the address has no user part and no at sign; without a display name
    // nothing stands before the bracket.
    EXPECT_EQ(LocalAccountIdentity(local, QStringLiteral("192.0.2.7:5060")), QStringLiteral("<sip:192.0.2.7:5060>"));
    local.username = QStringLiteral("me");
    local.displayName = QStringLiteral("My \"Desk\"");
    EXPECT_EQ(LocalAccountIdentity(local, QStringLiteral("192.0.2.7:5060")),
              QStringLiteral("\"My \\\"Desk\\\"\" <sip:me@192.0.2.7:5060>"));
    // A domain of the account's own replaces the address passed in, port included.
    local.domain = QStringLiteral("desk.lan");
    EXPECT_EQ(LocalAccountIdentity(local, QStringLiteral("192.0.2.7:5060")),
              QStringLiteral("\"My \\\"Desk\\\"\" <sip:me@desk.lan>"));
}

TEST(AccountRegistrationTest, QuotedDisplayNameIsAcceptedByTheLibrary)
{
    RegistrationFixture f;
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
    f.setUpAccount(QString(), Loopback(peer.localPort()));
    // Set after setUpAccount(), which reads the stored account into theSettings.account and would
    // overwrite an earlier value.
    theSettings.account.displayName = QStringLiteral("Bob \"The\" \\Builder");
    f.start();
    // The account was added although its name holds quotes and a backslash.
    EXPECT_TRUE(SipAccountIsValid());
}

namespace {

// Registers account 1 against a sipp registrar that answers with the code.
void RegisterWithAnswer(RegistrationFixture &f, SippPeer &registrar, int code, const QString &reason,
                        bool hidden = false)
{
    // The peer belongs to the caller, because it has to go on running after this helper returns.
    const quint16 port = freeUdpPort();
    // The scenario is a template: its two placeholders are filled in and the result is written to
    // a file of the fixture, so one template serves each status code.
    QString scenario = QString::fromUtf8(readFile(sippScenario(QStringLiteral("registrar_reply.xml"))));
    scenario.replace(QStringLiteral("@CODE@"), QString::number(code)).replace(QStringLiteral("@REASON@"), reason);
    const QString file = f.home.write(QStringLiteral("registrar_%1.xml").arg(code), scenario.toUtf8());
    ASSERT_TRUE(registrar.run(file, port, 0));
    f.setUpAccount(Loopback(port), Loopback(port));
    // Has to be set before start(), which is when the window is shown or kept hidden.
    theSettings.minimized = hidden;
    f.start();
}

} // namespace

TEST(AccountRegistrationTest, StatusTextsWhileRegistered)
{
    RegistrationFixture f;
    SippPeer registrar;
    RegisterWithAnswer(f, registrar, 200, QStringLiteral("OK"));
    ASSERT_TRUE(waitFor([&] { return f.window->statusText() == QStringLiteral("Online"); }, 10000))
        << f.window->statusText().toStdString() << registrar.output().toStdString()
        << registrar.messages().toStdString();

    // The rows fix which setting wins. Presence 1, 2 and 3 give Online, Away and Do Not Disturb.
    // Forwarding replaces Away but not Do Not Disturb. With AC and AA both on, singleMode decides
    // which one the text names: off gives Auto Conference, on gives Auto Answer.
    struct Case
    {
        int presence;
        bool singleMode, AC, FWD, AA;
        const char *text;
        int icon;
    } const cases[] = {
        {1, false, false, false, false, "Online", 154},
        {2, false, false, false, false, "Away", 131},
        {3, false, false, false, false, "Do Not Disturb", 133},
        {2, false, false, true, false, "Call Forwarding", 192},
        {3, false, false, true, false, "Do Not Disturb", 133},
        {1, false, true, false, true, "Online (Auto Conference)", 154},
        {1, true, true, false, true, "Online (Auto Answer)", 154},
        {2, true, false, false, false, "Away", 131},
    };
    // Fixed for the whole table, so the rows differ by their flags alone.
    theSettings.forwarding = QStringLiteral("button");
    theSettings.autoAnswer = QStringLiteral("button");
    for (const Case &c : cases) {
        f.window->presenceState = c.presence;
        theSettings.singleMode = c.singleMode;
        theSettings.AC = c.AC;
        theSettings.FWD = c.FWD;
        theSettings.AA = c.AA;
        // An empty text tells SetStatus() to work out the standing status itself. The icon passed
        // along is then replaced too: the first row expects 154, not 140.
        f.window->SetStatus(QString(), 140);
        EXPECT_EQ(f.window->statusText(), QString::fromLatin1(c.text)) << c.text;
        EXPECT_EQ(f.window->statusIconId(), c.icon) << c.text;
        EXPECT_EQ(f.window->trayIconShown(), CmainDlg::kTrayIconId) << c.text;
    }

    // A call request held until the account can be used runs now, once.
    QStringList ran;
    f.window->hooks().callOrMessageFromCommand = [&](const QString &line) { ran << line; };
    f.window->pendingCommandLine = QStringLiteral("sip:200@127.0.0.1");
    f.window->SetStatus(QString(), 140);
    // The second call shows that the request was cleared when it ran; otherwise the list would
    // hold it twice.
    f.window->SetStatus(QString(), 140);
    EXPECT_EQ(ran, QStringList{QStringLiteral("sip:200@127.0.0.1")});
    EXPECT_TRUE(f.window->pendingCommandLine.isEmpty());

    // While a call is connected an empty text leaves the call line alone.
    f.window->hooks().countActiveCalls = [] { return 1; };
    // A text that is not empty is shown even during a call. The empty one after it would bring
    // back the standing status if no call were active.
    f.window->SetStatus(QStringLiteral("Connected 0:05"), 130);
    f.window->SetStatus(QString(), 140);
    EXPECT_EQ(f.window->statusText(), QStringLiteral("Connected 0:05"));
}

TEST(AccountRegistrationTest, RefusedRegistrations)
{
    // The same 403 asks for the editor when the window is visible and shows a balloon when it is
    // hidden. The 502 does neither. The 499 gets a text that carries its number, together with the
    // idle icon.
    struct Case
    {
        int code;
        const char *reason;
        bool hidden;
        const char *text;
        int icon;
        bool editor;
        bool balloon;
    } const cases[] = {
        {403, "Forbidden", false, "Incorrect Password", 153, true, false},
        {403, "Forbidden", true, "Incorrect Password", 153, false, true},
        {502, "Bad Gateway", false, "Connection Failed", 153, false, false},
        {499, "Odd", false, "The server returned an error code: 499", 140, false, false},
    };
    // The test plays two parts. Without the variable it starts itself once for each row and passes
    // the row's index; with the variable set it skips to that row and runs it in this process.
    for (const Case &c : cases) {
        // One engine per process: each case in a process of its own.
        if (!qEnvironmentVariableIsSet("ZT_REFUSED_CASE")) {
            QProcess child;
            child.setProcessChannelMode(QProcess::MergedChannels);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // The distance from the start of the table is the index, so the third row gives 2.
            env.insert(QStringLiteral("ZT_REFUSED_CASE"), QString::number(&c - cases));
            child.setProcessEnvironment(env);
            // The filter has to follow a renaming of this test: one that matches nothing runs no
            // test, and the child would still end with 0.
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--gtest_filter=AccountRegistrationTest.RefusedRegistrations")});
            // Longer than the two waits of up to 10 seconds that a child may need.
            ASSERT_TRUE(child.waitForFinished(30000));
            EXPECT_EQ(child.exitCode(), 0) << c.code << " " << c.hidden << "\n"
                                           << QString::fromUtf8(child.readAll()).toStdString();
            continue;
        }
        if (qEnvironmentVariableIntValue("ZT_REFUSED_CASE") != &c - cases)
            continue;
        RegistrationFixture f;
        SippPeer registrar;
        RegisterWithAnswer(f, registrar, c.code, QString::fromLatin1(c.reason), c.hidden);
        EXPECT_EQ(f.window->isVisible(), !c.hidden);
        EXPECT_TRUE(waitFor([&] { return f.window->statusText() == QString::fromLatin1(c.text); }, 10000))
            << f.window->statusText().toStdString();
        EXPECT_EQ(f.window->statusIconId(), c.icon);
        // Where no request is expected, 300 ms give a mistaken one time to arrive. The result is
        // left unused because the next line checks both directions.
        waitFor([&] { return !f.editorRequests.isEmpty(); }, c.editor ? 10000 : 300);
        EXPECT_EQ(!f.editorRequests.isEmpty(), c.editor);
        // Compares two truth values, so a balloon with this text counts as a failure in the rows
        // that expect none.
        EXPECT_EQ(f.window->lastBalloonText() == QString::fromLatin1(c.text), c.balloon);
    }
}

TEST(AccountRegistrationTest, IdleWatchAndDoNotDisturb)
{
    // The program's own input stands in for the desktop's idle time here.
    qunsetenv("DISPLAY");
    // Built after DISPLAY has been removed; the variable stays unset for the rest of the process.
    RegistrationFixture f;
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
    f.setUpAccount(QString(), Loopback(peer.localPort()));
    f.start();
    EXPECT_TRUE(f.window->TimerActive(IDT_IDLE_WATCH));
    ASSERT_EQ(f.window->presenceState, 1);

    f.window->IdleWatchTick(); // takes the last input time as it is
    // These 119 ticks stay one short of the limit, and the single tick after them is the 120th
    // without input, so both sides of the limit are checked.
    for (int i = 0; i < 119; ++i)
        f.window->IdleWatchTick();
    EXPECT_EQ(f.window->presenceState, 1);
    f.window->IdleWatchTick(); // the 120th unchanged tick
    EXPECT_EQ(f.window->presenceState, 2);
    // Once the user counts as away, further ticks change nothing.
    for (int i = 0; i < 5; ++i)
        f.window->IdleWatchTick();
    EXPECT_EQ(f.window->presenceState, 2);
    // Input brings the user back.
    waitFor([] { return false; }, 20);
    // The watch compares input times, so this input needs a later time than the one it last saw;
    // the 20 ms before it make sure of that.
    QTest::mouseMove(f.window.get(), QPoint(10, 10));
    QTest::keyClick(static_cast<QWidget *>(f.window->tabControl()), Qt::Key_Shift);
    f.window->IdleWatchTick();
    EXPECT_EQ(f.window->presenceState, 1);

    // Do not disturb publishes busy; the idle watch leaves it alone.
    theSettings.denyIncoming = QStringLiteral("button");
    // Starts from a known state, since the method called next toggles it.
    theSettings.DND = false;
    f.window->ToggleDoNotDisturb();
    EXPECT_TRUE(theSettings.DND);
    EXPECT_EQ(f.window->presenceState, 3);
    // The toggle leaves the saving to a timer and does not write the settings at once.
    EXPECT_TRUE(f.window->TimerActive(IDT_SAVE_SETTINGS));
    // More than the 120 ticks that make an online user away, so a watch that ignored Do Not
    // Disturb would show up here.
    for (int i = 0; i < 130; ++i)
        f.window->IdleWatchTick();
    EXPECT_EQ(f.window->presenceState, 3);
    f.window->PublishStatus(true); // busy and DND still on: nothing changes
    EXPECT_EQ(f.window->presenceState, 3);
    f.window->ToggleDoNotDisturb();
    EXPECT_EQ(f.window->presenceState, 1);
}

TEST(AccountRegistrationTest, CallStatusLine)
{
    RegistrationFixture f;
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
    f.setUpAccount(QString(), Loopback(peer.localPort()));
    f.start();
    // The hooks answer from these two variables. A callId of -1 makes value a number of calls, any
    // other id makes it the seconds of that call, and a value of -1 means that no call is
    // confirmed.
    int value = -1, callId = -1;
    f.window->hooks().countActiveCalls = [&] { return value == -1 ? 0 : 1; };
    f.window->hooks().activeCallDuration = [&](int &v, int &id) {
        v = value;
        id = callId;
        return true;
    };
    // Started by hand, since no real call does it here; the end of the test checks that
    // UpdateCallStatus() stops it.
    f.window->SetTimer(IDT_CALL_STATUS, 1000);
    value = 2; // two confirmed calls
    f.window->UpdateCallStatus();
    EXPECT_EQ(f.window->statusText(), QStringLiteral("Connected (2)"));
    EXPECT_EQ(f.window->statusIconId(), 130);
    // With a call id the value is a duration: 90 seconds are shown as 1:30.
    value = 90; // one call (its record is gone: no hold, no quality)
    callId = 3;
    f.window->UpdateCallStatus();
    EXPECT_EQ(f.window->statusText(), QStringLiteral("Connected 1:30"));
    EXPECT_EQ(f.window->statusIconId(), 130);
    value = -1; // none confirmed: the timer stops, the line stays
    f.window->UpdateCallStatus();
    EXPECT_FALSE(f.window->TimerActive(IDT_CALL_STATUS));
    EXPECT_EQ(f.window->statusText(), QStringLiteral("Connected 1:30"));
}

TEST(AccountRegistrationTest, UserNameOutsideAsciiIsEscapedAndAFailedAddShowsTheStatusText)
{
    // Characters outside ASCII are escaped byte by byte from their UTF-8 form, so é, the bytes C3
    // A9, becomes %C3%A9, while the dot in the second name stays. The space in the last domain
    // makes adding the account fail.
    struct Case
    {
        const char16_t *user;
        const char16_t *domain;
        bool added;
        const char16_t *inAddress; // the account's address holds this
    } const cases[] = {
        {u"josé", u"127.0.0.1", true, u"sip:jos%C3%A9@127.0.0.1"},
        {u"Zoë.Ünal", u"127.0.0.1", true, u"sip:Zo%C3%AB.%C3%9Cnal@127.0.0.1"},
        {u"alice", u"exa mple", false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.user).toStdString());
        RegistrationFixture f;
        f.setUpAccount(QString(), QString::fromUtf16(c.domain));
        // Set after setUpAccount() has stored and read back its own user name, so it replaces the
        // one in use.
        theSettings.account.username = QString::fromUtf16(c.user);
        QStringList boxes;
        f.window = f.makeWindow();
        // Answers in place of a message box, which would otherwise wait for a click, and is set
        // before AfterCreate() because the account is added there.
        CmainDlg::messageBoxAnswer = [&boxes](const QString &text) {
            boxes.append(text);
            return 0x00000400;
        };
        f.window->AfterCreate();
        EXPECT_EQ(SipAccountIsValid(), c.added) << boxes.join(u'|').toStdString();
        if (c.added) {
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
            pjsua_acc_info info;
            // Asks the library what it holds, so the escaping is checked where it takes effect.
            ASSERT_EQ(pjsua_acc_get_info(engineState().sipAccountId.load(), &info), PJ_SUCCESS);
            // The library's strings carry a length and need not end in a null, so the length has
            // to be passed.
            const QString uri = QString::fromUtf8(info.acc_uri.ptr, info.acc_uri.slen);
            EXPECT_TRUE(uri.contains(QString::fromUtf16(c.inAddress))) << uri.toStdString();
        } else {
            // The status-error text, not the library's own with its code name.
            EXPECT_EQ(boxes, QStringList{QStringLiteral("Invalid Number")});
        }
        // The window goes while boxes still exists, since the handler writes into that list.
        f.window.reset();
    }
}
