// Registration of the active account against real registrars on 127.0.0.1:
// sipp scenarios and Kamailio with digest authentication, through the real
// engine and the main window's status display.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QUdpSocket>

#include "MainDlgFixture.h"
#include "engine/AccountRegistration.h"
#include "engine/EngineState.h"
#include "support/PeerProcess.h"

using namespace zt::test;

namespace {

struct RegistrationFixture : MainDlgFixture
{
    std::unique_ptr<CmainDlg> window;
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
        ASSERT_TRUE(theSettings.ReadAccount(1, theSettings.account));
    }

    void start()
    {
        window = makeWindow();
        window->hooks().editAccount = [this](int n, bool focusPassword) { editorRequests.append({n, focusPassword}); };
        window->AfterCreate();
        ASSERT_TRUE(engineState().sipStarted);
    }

    ~RegistrationFixture()
    {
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
    f.window->hooks().subscribeContacts = [&] { ++subscribed; };

    EXPECT_EQ(f.window->windowTitle(), QStringLiteral("ZUNTA Teb - Work"));
    EXPECT_EQ(f.window->statusPaneText(), QStringLiteral("alice"));
    EXPECT_TRUE(waitFor([&] { return f.window->statusText() == QStringLiteral("Online"); }, 10000))
        << f.window->statusText().toStdString() << "\n" << registrar.output().toStdString();
    EXPECT_EQ(f.window->statusIconId(), 154);
    EXPECT_EQ(f.window->trayIconShown(), CmainDlg::kTrayIconId);
    EXPECT_EQ(subscribed, 1);
    EXPECT_TRUE(f.editorRequests.isEmpty());

    f.window->RemoveAccount();
    EXPECT_FALSE(SipAccountIsValid());
    ASSERT_TRUE(registrar.waitForExit(15000)) << registrar.output().toStdString();
    EXPECT_EQ(registrar.exitCode(), 0) << registrar.output().toStdString();
    const QString messages = registrar.messages();
    EXPECT_TRUE(messages.contains(QStringLiteral("username=\"alice\""))) << messages.toStdString();
}

TEST(AccountRegistrationTest, ForbiddenWithRegistrarErrorShowsItAndAsksForTheEditor)
{
    RegistrationFixture f;
    const quint16 port = freeUdpPort();
    SippPeer registrar;
    ASSERT_TRUE(registrar.run(QStringLiteral("registrar_403_registrar_error.xml"), port, 0));
    f.setUpAccount(Loopback(port), Loopback(port));
    f.start();
    ASSERT_TRUE(f.window->isVisible());
    EXPECT_TRUE(waitFor([&] { return f.window->statusText() == QStringLiteral("Account suspended"); }, 10000))
        << f.window->statusText().toStdString() << "\n" << registrar.output().toStdString();
    EXPECT_TRUE(waitFor([&] { return !f.editorRequests.isEmpty(); }, 3000));
    ASSERT_FALSE(f.editorRequests.isEmpty());
    EXPECT_EQ(f.editorRequests.first(), std::make_pair(1, true));
    EXPECT_TRUE(registrar.waitForExit(10000));
}

TEST(AccountRegistrationTest, EmptyServerSendsNoRegisterAndSubscribesAtOnce)
{
    RegistrationFixture f;
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
    f.setUpAccount(QString(), Loopback(peer.localPort()));
    int subscribed = 0;
    f.window = f.makeWindow();
    f.window->hooks().subscribeContacts = [&] { ++subscribed; };
    f.window->AfterCreate();
    ASSERT_TRUE(SipAccountIsValid());
    EXPECT_EQ(subscribed, 1);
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
    registrar.setProcessChannelMode(QProcess::MergedChannels);
    const QString runDir = f.home.file(QStringLiteral("kamailio"));
    QDir().mkpath(runDir);
    registrar.setWorkingDirectory(runDir);
    registrar.start(kamailio, {QStringLiteral("-f"), testDataFile(QStringLiteral("kamailio-registrar.cfg")),
                               QStringLiteral("-l"), QStringLiteral("udp:127.0.0.1:%1").arg(port),
                               QStringLiteral("-D"), QStringLiteral("-E"), QStringLiteral("-m"), QStringLiteral("32"),
                               QStringLiteral("-M"), QStringLiteral("8"), QStringLiteral("-Y"), runDir});
    ASSERT_TRUE(registrar.waitForStarted(5000));
    QString log;
    // Ready once the port is taken.
    ASSERT_TRUE(waitFor([&] {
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
    theSettings.account.password = QStringLiteral("wrong");
    f.window->hide(); // hidden: the user is told by a balloon
    f.window->ActivateAccount();
    EXPECT_TRUE(waitFor([&] { return f.window->statusText() == QStringLiteral("Incorrect Password"); }, 10000))
        << f.window->statusText().toStdString();
    EXPECT_EQ(f.window->statusIconId(), 153);
    EXPECT_EQ(f.window->lastBalloonText(), QStringLiteral("Incorrect Password"));

    f.window.reset();
    registrar.terminate();
    if (!registrar.waitForFinished(5000))
        registrar.kill();
    log += QString::fromUtf8(registrar.readAll());
    EXPECT_TRUE(log.contains(QStringLiteral("registrar: saved sip:alice@127.0.0.1"))) << log.toStdString();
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
    f.window->hooks().runCommandLine = [&](const QString &line) {
        ran << line;
        return answer;
    };
    EXPECT_EQ(f.window->OnCopyData(1, QStringLiteral("sip:100@127.0.0.1")), 1);
    answer = false;
    EXPECT_EQ(f.window->OnCopyData(1, QStringLiteral("/answer")), 0);
    EXPECT_EQ(f.window->OnCopyData(2, QStringLiteral("/hangupall")), 0);
    EXPECT_EQ(ran.size(), 2); // identifier 2 runs later
    EXPECT_EQ(f.window->OnCopyData(7, QStringLiteral("/exit")), 1);
    EXPECT_EQ(f.window->OnCopyData(1, QString(), false), 1);
    EXPECT_TRUE(waitFor([&] { return ran.size() == 3; }, 2000));
    EXPECT_EQ(ran, QStringList({QStringLiteral("sip:100@127.0.0.1"), QStringLiteral("/answer"),
                                QStringLiteral("/hangupall")}));
}

TEST(AccountRegistrationTest, IdentityEscapesTheDisplayName)
{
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
    EXPECT_EQ(LocalAccountIdentity(local, QStringLiteral("192.0.2.7:5060")), QStringLiteral("<sip:192.0.2.7:5060>"));
    local.username = QStringLiteral("me");
    local.displayName = QStringLiteral("My \"Desk\"");
    EXPECT_EQ(LocalAccountIdentity(local, QStringLiteral("192.0.2.7:5060")),
              QStringLiteral("\"My \\\"Desk\\\"\" <sip:me@192.0.2.7:5060>"));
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
    theSettings.account.displayName = QStringLiteral("Bob \"The\" \\Builder");
    f.start();
    // The account was added although its name holds quotes and a backslash.
    EXPECT_TRUE(SipAccountIsValid());
}
