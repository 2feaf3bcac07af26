// The HTTP worker against a real server on 127.0.0.1: each request runs on its
// own thread and its reply comes back as an event this test's receiver owns.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>

#include "LocalHttpServer.h"
#include "core/HttpRequest.h"
#include "core/Log.h"
#include "support/TestSupport.h"

using namespace zt::test;

namespace {

constexpr int kReply = QEvent::User + 300;

// Stands for the window that asked: keeps every reply it is given.
class Receiver final : public QObject
{
public:
    std::vector<std::unique_ptr<HttpRequest>> replies;
    bool event(QEvent *e) override
    {
        if (e->type() == kReply) {
            replies.push_back(static_cast<HttpReplyEvent *>(e)->take());
            return true;
        }
        return QObject::event(e);
    }
    HttpRequest *waitOne(int ms = 15000)
    {
        waitFor([&] { return !replies.empty(); }, ms);
        return replies.empty() ? nullptr : replies.front().get();
    }
};

QStringList logged;
void captureLog(const QString &sender, int, const QString &text)
{
    logged << sender + QStringLiteral(": ") + text;
}

class HttpRequestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        logged.clear();
        SetLogSink(captureLog);
    }
    void TearDown() override
    {
        SetLogSink(nullptr);
        SetHttpLimits(HttpLimits{});
    }
    Receiver receiver;

    HttpRequest *run(const QByteArray &url, bool post = false, const QString &body = {},
                     const QString &headers = {}, const QString &user = {}, const QString &password = {})
    {
        StartHttpRequest(&receiver, kReply, QString::fromUtf8(url), post, body, headers, user, password, 42);
        return receiver.waitOne();
    }
};

HttpAnswer echo(const HttpSeen &s)
{
    HttpAnswer a;
    a.headers = {{"X-Test", "yes"}};
    a.body = s.method + ' ' + s.path + '\n' + s.body;
    return a;
}

} // namespace

TEST_F(HttpRequestTest, StatusHeadersAndBodyComeBackWithTheRecord)
{
    LocalHttpServer server([](const HttpSeen &s) {
        if (s.path == "/missing")
            return HttpAnswer{HttpAnswer::Normal, 404, "Not Found", {}, "no such page"};
        if (s.path == "/moved")
            return HttpAnswer{HttpAnswer::Normal, 302, "Found", {{"Location", "/elsewhere"}}, "moved"};
        return echo(s);
    });

    HttpRequest *r = run(server.base() + "/dir?x=1", false, {}, QStringLiteral("X-Extra: 1\r\nX-Other: two"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->statusCode, 200u);
    EXPECT_EQ(r->response, QByteArray("GET /dir?x=1\n"));
    EXPECT_EQ(r->tag, 42);
    EXPECT_TRUE(r->headers.startsWith(QStringLiteral("HTTP/1.1 200 OK\r\n")));
    EXPECT_TRUE(r->headers.contains(QStringLiteral("X-Test: yes\r\n")));
    EXPECT_TRUE(r->headers.endsWith(QStringLiteral("\r\n")));
    EXPECT_FALSE(r->headers.contains(QStringLiteral("\r\n\r\n")));
    ASSERT_EQ(server.seen().size(), 1);
    EXPECT_EQ(server.seen()[0].headers.value("x-extra"), QByteArray("1"));
    EXPECT_EQ(server.seen()[0].headers.value("x-other"), QByteArray("two"));
    EXPECT_EQ(server.seen()[0].headers.value("user-agent"), QByteArray("ZUNTA Teb"));

    // HTTP errors and redirects come back as they are, with the server's body.
    receiver.replies.clear();
    r = run(server.base() + "/missing");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->statusCode, 404u);
    EXPECT_EQ(r->response, QByteArray("no such page"));
    receiver.replies.clear();
    r = run(server.base() + "/moved");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->statusCode, 302u);
    EXPECT_EQ(r->response, QByteArray("moved"));
    EXPECT_EQ(server.seen().size(), 3); // the redirect is not followed
}

TEST_F(HttpRequestTest, PostBodiesAndContentType)
{
    LocalHttpServer server(echo);
    struct Case
    {
        const char *what;
        QByteArray path;
        QString body, headers;
        QByteArray seenPath, seenBody, contentType;
    } cases[] = {
        {"query becomes the body", "/crash-report?rev=2&name=Z%C3%BC", {}, {}, "/crash-report", "rev=2&name=Z%C3%BC",
         "application/x-www-form-urlencoded"},
        {"body given", "/p?q=1", QStringLiteral("a=ü"), {}, "/p?q=1", "a=\xc3\xbc", "application/x-www-form-urlencoded"},
        {"own headers replace the form type", "/p", QStringLiteral("{}"), QStringLiteral("Content-Type: application/json"),
         "/p", "{}", "application/json"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        receiver.replies.clear();
        HttpRequest *r = run(server.base() + c.path, true, c.body, c.headers);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->statusCode, 200u);
        const HttpSeen &s = server.seen().last();
        EXPECT_EQ(s.method, QByteArray("POST"));
        EXPECT_EQ(s.path, c.seenPath);
        EXPECT_EQ(s.body, c.seenBody);
        EXPECT_EQ(s.headers.value("content-type"), c.contentType);
    }
}

TEST_F(HttpRequestTest, CredentialsAnswerTheChallengeAndAreNeverLogged)
{
    // Basic authentication: 401 until the right credentials come.
    LocalHttpServer server([](const HttpSeen &s) {
        const QByteArray want = "Basic " + QByteArray("alice:s3cret").toBase64();
        const QByteArray wantUrl = "Basic " + QByteArray("bob:url pass").toBase64();
        const QByteArray got = s.headers.value("authorization");
        if (got == want || got == wantUrl)
            return HttpAnswer{HttpAnswer::Normal, 200, "OK", {}, got};
        return HttpAnswer{HttpAnswer::Normal, 401, "Unauthorized", {{"WWW-Authenticate", "Basic realm=\"t\""}}, "who?"};
    });

    HttpRequest *r = run(server.base() + "/a", false, {}, {}, QStringLiteral("alice"), QStringLiteral("s3cret"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->statusCode, 200u);
    EXPECT_TRUE(server.seen().first().headers.value("authorization").isEmpty()); // not sent unasked

    // The URL's own credentials win over the record's.
    receiver.replies.clear();
    QByteArray url = server.base();
    url.insert(7, "bob:url%20pass@");
    r = run(url + "/b", false, {}, {}, QStringLiteral("alice"), QStringLiteral("s3cret"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->statusCode, 200u);
    EXPECT_EQ(r->response, "Basic " + QByteArray("bob:url pass").toBase64());

    // A failure is logged without user, password or query.
    receiver.replies.clear();
    const quint16 closed = freeTcpPort();
    r = run("http://carol:topsecret@127.0.0.1:" + QByteArray::number(closed) + "/x?password=hunter2");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->statusCode, 0u);
    ASSERT_FALSE(logged.isEmpty());
    const QString all = logged.join(u'\n');
    EXPECT_TRUE(all.contains(QStringLiteral("127.0.0.1:%1/x").arg(closed))) << all.toStdString();
    for (const char *secret : {"carol", "topsecret", "hunter2", "s3cret", "url pass"})
        EXPECT_FALSE(all.contains(QLatin1String(secret))) << secret;
}

TEST_F(HttpRequestTest, FailuresGiveStatusZero)
{
    SetHttpLimits({1500, 64 * 1024});
    LocalHttpServer server([](const HttpSeen &s) {
        if (s.path == "/stall")
            return HttpAnswer{HttpAnswer::Stall, 0, {}, {}, {}};
        if (s.path == "/endless")
            return HttpAnswer{HttpAnswer::Endless, 200, "OK", {}, {}};
        if (s.path == "/big")
            return HttpAnswer{HttpAnswer::Normal, 200, "OK", {}, QByteArray(64 * 1024 + 1, 'b')};
        return HttpAnswer{HttpAnswer::Normal, 200, "OK", {}, QByteArray(64 * 1024, 'a')};
    });
    const QByteArray refused = "http://127.0.0.1:" + QByteArray::number(freeTcpPort()) + "/";
    struct Case
    {
        const char *what;
        QByteArray url;
        quint32 status;
        qsizetype bodySize;
    } cases[] = {
        {"at the cap", server.base() + "/fits", 200, 64 * 1024},
        {"over the cap", server.base() + "/big", 0, 0},
        {"endless data", server.base() + "/endless", 0, 0},
        {"server never answers", server.base() + "/stall", 0, 0},
        {"connection refused", refused, 0, 0},
        {"not http", "ftp://127.0.0.1:" + QByteArray::number(server.port()) + "/", 0, 0},
        {"local file", "file:///etc/hostname", 0, 0},
        {"not a URL", "http://[::1", 0, 0},
        {"empty", "", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        receiver.replies.clear();
        QElapsedTimer t;
        t.start();
        HttpRequest *r = run(c.url);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->statusCode, c.status);
        EXPECT_EQ(r->response.size(), c.bodySize);
        EXPECT_LT(t.elapsed(), 10000);
    }
    EXPECT_LT(server.endlessBytesSent(), 64LL * 1024 * 1024);
}

TEST_F(HttpRequestTest, SelfSignedCertificateFails)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend";
    QTemporaryDir dir;
    const QString key = dir.filePath(QStringLiteral("k.pem")), cert = dir.filePath(QStringLiteral("c.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
                   QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0)
        GTEST_SKIP() << "openssl cannot make a certificate";

    QSslServer server;
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificate(QSslCertificate(readFile(cert)));
    conf.setPrivateKey(QSslKey(readFile(key), QSsl::Rsa));
    server.setSslConfiguration(conf);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    int served = 0;
    QObject::connect(&server, &QSslServer::pendingConnectionAvailable, &server, [&] {
        while (QTcpSocket *s = server.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, &served] {
                s->readAll();
                ++served;
                s->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
            });
        }
    });
    HttpRequest *r = run("https://127.0.0.1:" + QByteArray::number(server.serverPort()) + "/");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->statusCode, 0u);
    EXPECT_EQ(served, 0);
}

TEST_F(HttpRequestTest, RecordsAreFreedByTheWorkerOrTheReceiver)
{
    LocalHttpServer server(echo);
    const int before = HttpRequest::alive();

    // No reply message: the worker frees the record and posts nothing.
    StartHttpRequest(&receiver, 0, QString::fromUtf8(server.base() + "/quiet"));
    EXPECT_TRUE(waitFor([&] { return server.seen().size() == 1 && HttpRequest::alive() == before; }, 10000));

    // The receiver is gone before the reply: the record goes with it.
    auto gone = std::make_unique<Receiver>();
    StartHttpRequest(gone.get(), kReply, QString::fromUtf8(server.base() + "/late"));
    gone.reset();
    EXPECT_TRUE(waitFor([&] { return server.seen().size() == 2 && HttpRequest::alive() == before; }, 10000));

    // Many at once, each on its own thread, each answered once.
    for (int i = 0; i < 8; ++i)
        StartHttpRequest(&receiver, kReply, QString::fromUtf8(server.base() + "/n"), false, {}, {}, {}, {}, i);
    EXPECT_TRUE(waitFor([&] { return receiver.replies.size() == 8; }, 15000));
    std::set<int> tags;
    for (auto &r : receiver.replies)
        tags.insert(r->tag);
    EXPECT_EQ(tags.size(), 8u);
    receiver.replies.clear();
    EXPECT_EQ(HttpRequest::alive(), before);
}
