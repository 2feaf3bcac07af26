// The single-instance channel between real processes: this test binary starts
// copies of itself in the roles below (disabled tests that only run when a
// test asks for them) and talks to them through the real socket and lock.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include "platform/InstanceChannel.h"
#include "support/TestSupport.h"

using namespace zt::test;

namespace {

void appendLine(const QString &path, const QString &line)
{
    QFile f(path);
    if (f.open(QIODevice::Append))
        f.write(line.toUtf8() + '\n');
}

QStringList lines(const QString &path)
{
    const QString text = QString::fromUtf8(readFile(path));
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

// A child of this binary in one of the roles; its environment says what to do.
std::unique_ptr<QProcess> startRole(const QString &role, const QStringList &vars)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString &v : vars) {
        const qsizetype eq = v.indexOf(QLatin1Char('='));
        e.insert(v.left(eq), v.mid(eq + 1));
    }
    p->setProcessEnvironment(e);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(QCoreApplication::applicationFilePath(),
             {QStringLiteral("--gtest_also_run_disabled_tests"),
              QStringLiteral("--gtest_filter=InstanceRole.DISABLED_") + role});
    return p;
}

bool finished(QProcess &p, int ms = 10000)
{
    return waitFor([&] { return p.state() == QProcess::NotRunning; }, ms);
}

// One exchange with a raw POSIX socket on another thread, so the channel under
// test keeps its event loop on this one. Returns the 4-byte answer, or -1 when
// the server closed without one.
struct RawResult
{
    long answer = -1;
};

std::future<RawResult> rawExchange(const QString &socketPath, QByteArray bytes, int waitMs = 8000,
                                   bool halfClose = false)
{
    const QByteArray path = QFile::encodeName(socketPath);
    return std::async(std::launch::async, [path, bytes, waitMs, halfClose] {
        RawResult r;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        ::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return r;
        }
        timeval tv{waitMs / 1000, (waitMs % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += n;
        }
        if (halfClose)
            ::shutdown(fd, SHUT_WR);
        unsigned char answer[4];
        size_t got = 0;
        while (got < 4) {
            const ssize_t n = ::recv(fd, answer + got, 4 - got, 0);
            if (n <= 0)
                break;
            got += size_t(n);
        }
        if (got == 4)
            r.answer = long(answer[0] | answer[1] << 8 | answer[2] << 16 | quint32(answer[3]) << 24);
        ::close(fd);
        return r;
    });
}

template <typename T>
T waitResult(std::future<T> &f, int ms = 15000)
{
    waitFor([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, ms);
    return f.get();
}

QByteArray utf16(const QString &s, bool terminated = true)
{
    QByteArray b = InstanceChannel::copyDataBytes(s);
    if (!terminated)
        b.chop(2);
    return b;
}

const QString kExe = QStringLiteral("/opt/zunta-teb/bin/zunta-teb");

} // namespace

// ---- roles run in child processes ----

// The running instance: logs what it receives to ZT_LOG; answers copy-data
// with ZT_ANSWER; on close writes "saved" a moment later, then finishes.
TEST(InstanceRole, DISABLED_Host)
{
    const QString log = env("ZT_LOG");
    InstanceChannel channel(env("ZT_EXE"));
    if (!channel.becomeFirst()) {
        appendLine(log, QStringLiteral("second"));
        return;
    }
    bool done = false;
    channel.copyDataHandler = [&](quint32 id, const QString &text, bool hasData) {
        appendLine(log, QStringLiteral("copydata %1 %2 %3").arg(id).arg(hasData).arg(text));
        return env("ZT_ANSWER").toUInt();
    };
    channel.showHandler = [&] { appendLine(log, QStringLiteral("show")); };
    channel.closeHandler = [&] {
        appendLine(log, QStringLiteral("close"));
        QTimer::singleShot(300, &channel, [&] {
            appendLine(log, QStringLiteral("saved"));
            channel.finishClose();
            done = true;
        });
    };
    appendLine(log, QStringLiteral("first"));
    waitFor([&] { return done; }, 30000);
}

// Several of these start at the same moment (when ZT_GO appears); each says
// whether it became the first and holds on until ZT_RELEASE appears.
TEST(InstanceRole, DISABLED_Racer)
{
    waitFor([] { return QFile::exists(env("ZT_GO")); }, 10000);
    InstanceChannel channel(env("ZT_EXE"));
    const bool first = channel.becomeFirst();
    appendLine(env("ZT_LOG"), first ? QStringLiteral("first") : QStringLiteral("second"));
    waitFor([] { return QFile::exists(env("ZT_RELEASE")); }, 10000);
}

// A client that sends "sip:1" to ZT_SOCKET: exit code 0 when answered, 3 when
// the connection was closed without an answer, 4 when it could not connect.
TEST(InstanceRole, DISABLED_RawClient)
{
    auto f = rawExchange(env("ZT_SOCKET"),
                         InstanceChannel::frame(InstanceChannel::CopyData, 1, utf16(QStringLiteral("sip:1"))));
    const RawResult r = f.get();
    ::_exit(r.answer >= 0 ? 0 : 3);
}

// ---- tests ----

class InstanceChannelTest : public ::testing::Test
{
protected:
    TempHome home;
    QString log = home.file(QStringLiteral("host.log"));

    std::unique_ptr<QProcess> startHost(quint32 answer = 0)
    {
        auto p = startRole(QStringLiteral("Host"),
                           {QStringLiteral("ZT_LOG=") + log, QStringLiteral("ZT_EXE=") + kExe,
                            QStringLiteral("ZT_ANSWER=%1").arg(answer)});
        EXPECT_TRUE(waitFor([&] { return lines(log).contains(QStringLiteral("first")); }, 10000));
        return p;
    }
};

TEST_F(InstanceChannelTest, SecondStartHandsOverToTheRunningInstance)
{
    auto host = startHost(7);
    InstanceChannel second(kExe);
    EXPECT_FALSE(second.becomeFirst());

    // Identifier and text arrive as sent; the answer comes back.
    EXPECT_EQ(second.sendCopyData(1, QStringLiteral("sip:123")), std::optional<quint32>(7));
    EXPECT_EQ(second.sendCopyData(2, QStringLiteral("Grüße 𝄞 /dtmf:1")), std::optional<quint32>(7));
    EXPECT_TRUE(second.sendShow());
    EXPECT_EQ(lines(log), (QStringList{QStringLiteral("first"), QStringLiteral("copydata 1 1 sip:123"),
                                       QStringLiteral("copydata 2 1 Grüße 𝄞 /dtmf:1"), QStringLiteral("show")}));

    // Close returns only after the running instance saved and let go.
    EXPECT_TRUE(second.sendClose(20000));
    EXPECT_EQ(lines(log).mid(4), (QStringList{QStringLiteral("close"), QStringLiteral("saved")}));
    EXPECT_TRUE(finished(*host));
    EXPECT_FALSE(QFileInfo::exists(second.socketPath()));

    // Now nobody runs: this process is the first.
    InstanceChannel third(kExe);
    EXPECT_TRUE(third.becomeFirst());
}

TEST_F(InstanceChannelTest, AnotherExecutablePathIsAnotherInstance)
{
    auto host = startHost();
    EXPECT_NE(InstanceChannel::socketPathFor(kExe), InstanceChannel::socketPathFor(kExe + QStringLiteral("2")));
    // Paths compare without regard to case, as the instance search does.
    EXPECT_EQ(InstanceChannel::socketPathFor(kExe), InstanceChannel::socketPathFor(kExe.toUpper()));
    EXPECT_TRUE(InstanceChannel::socketPathFor(kExe).startsWith(home.file(QStringLiteral("runtime/"))));
    // Socket and lock are the user's alone.
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                        | QFile::ExeOther;
    EXPECT_EQ(QFileInfo(InstanceChannel::socketPathFor(kExe)).permissions() & others, 0);
    EXPECT_EQ(QFileInfo(InstanceChannel::lockPathFor(kExe)).permissions() & others, 0);

    InstanceChannel copy(QStringLiteral("/home/user/portable/zunta-teb"));
    EXPECT_TRUE(copy.becomeFirst());
    InstanceChannel(kExe).sendClose(20000);
    EXPECT_TRUE(finished(*host));
}

TEST_F(InstanceChannelTest, KilledInstanceIsReplaced)
{
    auto host = startHost();
    const QString socket = InstanceChannel::socketPathFor(kExe);
    ASSERT_TRUE(QFileInfo::exists(socket));
    host->kill();
    ASSERT_TRUE(finished(*host));
    ASSERT_TRUE(QFileInfo::exists(socket)); // left behind

    // Not the first: a second start after the kill finds no running instance.
    InstanceChannel probe(kExe);
    EXPECT_EQ(probe.sendCopyData(1, QStringLiteral("x"), 2000), std::nullopt);

    QFile::remove(log);
    auto next = startHost(5);
    EXPECT_EQ(InstanceChannel(kExe).sendCopyData(1, QStringLiteral("after")), std::optional<quint32>(5));
    InstanceChannel(kExe).sendClose(20000);
    EXPECT_TRUE(finished(*next));
}

TEST_F(InstanceChannelTest, SimultaneousStartsMakeOneInstance)
{
    const QString go = home.file(QStringLiteral("go")), release = home.file(QStringLiteral("release"));
    std::vector<std::unique_ptr<QProcess>> racers;
    for (int i = 0; i < 6; ++i)
        racers.push_back(startRole(QStringLiteral("Racer"),
                                   {QStringLiteral("ZT_LOG=") + log, QStringLiteral("ZT_EXE=") + kExe,
                                    QStringLiteral("ZT_GO=") + go, QStringLiteral("ZT_RELEASE=") + release}));
    for (auto &p : racers)
        ASSERT_TRUE(p->waitForStarted(5000));
    home.write(QStringLiteral("go"), {});
    ASSERT_TRUE(waitFor([&] { return lines(log).size() == 6; }, 20000)) << lines(log).join(u',').toStdString();
    EXPECT_EQ(lines(log).count(QStringLiteral("first")), 1);
    home.write(QStringLiteral("release"), {});
    for (auto &p : racers)
        EXPECT_TRUE(finished(*p));
}

TEST_F(InstanceChannelTest, ConnectionFromAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client as nobody";
    const QString setpriv = QStringLiteral("/usr/bin/setpriv");
    if (!QFileInfo::exists(setpriv))
        GTEST_SKIP() << "no setpriv";

    InstanceChannel server(kExe);
    ASSERT_TRUE(server.becomeFirst());
    int delivered = 0;
    server.copyDataHandler = [&](quint32, const QString &, bool) { ++delivered; return 0u; };
    QStringList logged;
    QObject::connect(&server, &InstanceChannel::logLine, &server,
                     [&](int, const QString &t) { logged << t; });

    // Open the way to the socket so that only the uid check stands between.
    ::chmod(QFile::encodeName(home.path()).constData(), 0711);
    ::chmod(QFile::encodeName(home.file(QStringLiteral("runtime"))).constData(), 0711);
    ::chmod(QFile::encodeName(server.socketPath()).constData(), 0777);

    QProcess client;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("ZT_SOCKET"), server.socketPath());
    e.insert(QStringLiteral("HOME"), QStringLiteral("/tmp"));
    e.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    client.setProcessEnvironment(e);
    client.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                           QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                           QStringLiteral("--gtest_also_run_disabled_tests"),
                           QStringLiteral("--gtest_filter=InstanceRole.DISABLED_RawClient")});
    ASSERT_TRUE(finished(client, 20000));
    EXPECT_EQ(client.exitCode(), 3) << client.readAll().toStdString();
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(server.refusedCount(), 1);
    ASSERT_FALSE(logged.isEmpty());
    EXPECT_TRUE(logged.first().contains(QStringLiteral("65534")));

    // The same client as this user is served.
    auto f = rawExchange(server.socketPath(),
                         InstanceChannel::frame(InstanceChannel::CopyData, 1, utf16(QStringLiteral("sip:1"))));
    EXPECT_EQ(waitResult(f).answer, 0);
    EXPECT_EQ(delivered, 1);
}

// Frames are read only within their length; bad ones are refused and logged
// while the instance goes on serving.
TEST_F(InstanceChannelTest, MalformedFramesAreRefused)
{
    InstanceChannel server(kExe);
    ASSERT_TRUE(server.becomeFirst());
    QStringList got;
    server.copyDataHandler = [&](quint32 id, const QString &text, bool hasData) {
        got << QStringLiteral("%1|%2|%3").arg(id).arg(hasData).arg(text);
        return 9u;
    };
    QStringList logged;
    QObject::connect(&server, &InstanceChannel::logLine, &server, [&](int, const QString &t) { logged << t; });

    auto header = [](quint32 type, quint32 id, quint32 size) {
        QByteArray h = InstanceChannel::frame(type, id, {});
        h[8] = char(size & 0xff);
        h[9] = char(size >> 8 & 0xff);
        h[10] = char(size >> 16 & 0xff);
        h[11] = char(size >> 24 & 0xff);
        return h;
    };
    const auto cd = InstanceChannel::CopyData;
    struct Case
    {
        const char *what;
        QByteArray bytes;
        long answer;
        QString delivered; // empty: nothing reaches the handler
        bool halfClose = false;
    };
    const Case cases[] = {
        {"valid", InstanceChannel::frame(cd, 1, utf16(QStringLiteral("sip:123"))), 9, QStringLiteral("1|1|sip:123")},
        {"no data", InstanceChannel::frame(cd, 1, {}), 9, QStringLiteral("1|0|")},
        {"other identifier", InstanceChannel::frame(cd, 5, utf16(QStringLiteral("x"))), 9, QStringLiteral("5|1|x")},
        {"text ends at the first zero", InstanceChannel::frame(cd, 1, utf16(QStringLiteral("ab")) + utf16(QStringLiteral("cd"))),
         9, QStringLiteral("1|1|ab")},
        {"no terminating zero", InstanceChannel::frame(cd, 1, utf16(QStringLiteral("sip:1"), false)), -1, {}},
        {"odd size", InstanceChannel::frame(cd, 1, QByteArray("abc", 3)), -1, {}},
        {"size over the cap", header(cd, 1, InstanceChannel::kMaxDataBytes + 2) + QByteArray(4096, 'a'), -1, {}},
        {"huge size", header(cd, 1, 0xFFFFFFF0u), -1, {}},
        {"unknown type", InstanceChannel::frame(77, 1, {}), -1, {}},
        {"show with data", header(InstanceChannel::Show, 0, 4) + QByteArray(4, 'a'), -1, {}},
        {"truncated", header(cd, 1, 100) + QByteArray(10, 'a'), -1, {}, true},
        {"at the cap", InstanceChannel::frame(cd, 1, utf16(QString(32767, QLatin1Char('7')))), 9,
         QStringLiteral("1|1|") + QString(32767, QLatin1Char('7'))},
    };
    int refusals = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        got.clear();
        auto f = rawExchange(server.socketPath(), c.bytes, 3000, c.halfClose);
        const RawResult r = waitResult(f);
        EXPECT_EQ(r.answer, c.answer);
        if (c.answer < 0) {
            ++refusals;
            EXPECT_TRUE(waitFor([&] { return server.refusedCount() == refusals; }, 3000));
        }
        EXPECT_EQ(got, c.delivered.isEmpty() ? QStringList() : QStringList{c.delivered});
    }
    EXPECT_EQ(logged.size(), refusals);

    // Two whole frames in one write, each at the cap: both are served.
    got.clear();
    const QByteArray big = InstanceChannel::frame(cd, 1, utf16(QString(32767, QLatin1Char('a'))));
    auto two = rawExchange(server.socketPath(), big + InstanceChannel::frame(cd, 2, utf16(QStringLiteral("b"))));
    EXPECT_EQ(waitResult(two).answer, 9);
    EXPECT_TRUE(waitFor([&] { return got.size() == 2; }, 3000));
    EXPECT_EQ(got.value(1), QStringLiteral("2|1|b"));

    // The client side refuses to send a command line over the cap.
    EXPECT_EQ(server.sendCopyData(1, QString(32768, QLatin1Char('x')), 100), std::nullopt);

    // Still serving after all that.
    auto f = rawExchange(server.socketPath(), InstanceChannel::frame(cd, 1, utf16(QStringLiteral("ok"))));
    EXPECT_EQ(waitResult(f).answer, 9);
}

TEST_F(InstanceChannelTest, StalledSenderIsDroppedInBoundedTime)
{
    InstanceChannel server(kExe);
    ASSERT_TRUE(server.becomeFirst());
    QElapsedTimer t;
    t.start();
    // A header that promises data which never comes.
    QByteArray h = InstanceChannel::frame(InstanceChannel::CopyData, 1, {});
    h[8] = 20;
    auto f = rawExchange(server.socketPath(), h, 15000);
    EXPECT_EQ(waitResult(f).answer, -1);
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_EQ(server.refusedCount(), 1);
}

// A handler may run an event loop of its own (a modal box does). Meanwhile its
// sender can give up, which drops and deletes that connection, and other
// requests are served; a sender that waits gets its answer even when the
// handler outlasts the time limit for sending a frame.
TEST_F(InstanceChannelTest, HandlerWithItsOwnEventLoop)
{
    InstanceChannel server(kExe);
    ASSERT_TRUE(server.becomeFirst());
    const QString socket = server.socketPath();
    auto sockets = [&] { return server.findChildren<QLocalSocket *>(Qt::FindDirectChildrenOnly).size(); };
    auto copyData = [](const QString &text) {
        return InstanceChannel::frame(InstanceChannel::CopyData, 1, utf16(text));
    };

    // Runs a nested loop, as a modal box would, until `done` holds (at most 15 s).
    auto nestedLoopUntil = [](const std::function<bool()> &done) {
        QEventLoop loop;
        QTimer poll;
        QElapsedTimer limit;
        limit.start();
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done() || limit.elapsed() > 15000)
                loop.quit();
        });
        poll.start(10);
        loop.exec();
    };

    QStringList got;
    std::future<RawResult> during;
    long duringAnswer = 0; // 0 until the answer (or -1 for none) is in
    int quitter = -1;
    server.copyDataHandler = [&](quint32, const QString &text, bool) -> quint32 {
        got << text;
        if (text == u"gives up") {
            // Its sender gives up and closes; another request comes and is
            // answered; both connections are gone before the loop ends.
            bool sent = false;
            nestedLoopUntil([&] {
                if (quitter >= 0) {
                    ::close(quitter);
                    quitter = -1;
                }
                if (!sent) {
                    if (sockets() == 0) { // the first sender's connection is deleted
                        during = rawExchange(socket, copyData(QStringLiteral("during")));
                        sent = true;
                    }
                    return false;
                }
                if (duringAnswer == 0) {
                    if (during.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                        return false;
                    duringAnswer = during.get().answer;
                }
                return sockets() == 0;
            });
        } else if (text == u"slow") {
            QElapsedTimer t;
            t.start();
            nestedLoopUntil([&] { return t.elapsed() > 5500; });
        }
        return 9u;
    };

    // This sender closes while the handler runs.
    quitter = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ::strncpy(addr.sun_path, QFile::encodeName(socket).constData(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::connect(quitter, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    const QByteArray givesUp = copyData(QStringLiteral("gives up"));
    ASSERT_EQ(::send(quitter, givesUp.constData(), size_t(givesUp.size()), MSG_NOSIGNAL), givesUp.size());
    EXPECT_TRUE(waitFor([&] { return got.size() == 2 && duringAnswer != 0; }, 20000));
    EXPECT_EQ(duringAnswer, 9);

    auto patient = rawExchange(socket, copyData(QStringLiteral("slow")), 12000);
    EXPECT_EQ(waitResult(patient, 20000).answer, 9);

    auto after = rawExchange(socket, copyData(QStringLiteral("after")));
    EXPECT_EQ(waitResult(after).answer, 9);
    EXPECT_EQ(got, (QStringList{QStringLiteral("gives up"), QStringLiteral("during"), QStringLiteral("slow"),
                                QStringLiteral("after")}));
    EXPECT_EQ(server.refusedCount(), 0);
}
