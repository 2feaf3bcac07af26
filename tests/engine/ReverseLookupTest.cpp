// The caller's host name for the status line, looked up through the system's
// own resolver against a name server of the test's: each case runs in network
// and mount namespaces of its own, where /etc/resolv.conf points at
// 127.0.0.1 and the test answers (or holds) the reverse queries itself.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include "engine/CallStateText.h"
#include "support/TestSupport.h"

using namespace zt::test;

namespace {

bool insideNamespace()
{
    return qEnvironmentVariableIsSet("ZT_LOOKUP_NETNS");
}

// "late.test" as DNS labels.
QByteArray labels(const QByteArray &name)
{
    QByteArray out;
    for (const QByteArray &part : name.split('.')) {
        out += char(part.size());
        out += part;
    }
    return out + '\0';
}

struct Query
{
    QByteArray packet;
    sockaddr_in from{};
};

// A PTR answer to a query: header, the query's own question, one record.
QByteArray answer(const QByteArray &query, const QByteArray &name)
{
    int end = 12;
    while (end < query.size() && query[end] != 0)
        end += 1 + static_cast<unsigned char>(query[end]);
    end += 1 + 4; // the root label, type and class
    QByteArray out = query.left(end);
    out[2] = char(0x81); // a response, recursion desired
    out[3] = char(0x80); // recursion available, no error
    out[6] = 0;
    out[7] = 1; // one answer
    out[8] = out[9] = out[10] = out[11] = 0;
    const QByteArray rdata = labels(name);
    out += QByteArray("\xC0\x0C\x00\x0C\x00\x01\x00\x00\x00\x00", 10); // the question's name, PTR, IN, TTL 0
    out += char(rdata.size() >> 8);
    out += char(rdata.size() & 0xFF);
    return out + rdata;
}

// The name server on 127.0.0.1:53. It holds the first query it gets and
// answers it ("late.test") only after it has answered the next one
// ("quick.test"): so the first lookup is surely late, and its answer comes
// while the later one is done. Every later query is answered at once.
class HoldingNameServer
{
public:
    HoldingNameServer()
    {
        m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(53);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_ok = m_socket >= 0 && bind(m_socket, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0;
        if (m_ok)
            m_thread = std::thread([this] { serve(); });
    }
    ~HoldingNameServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_socket >= 0)
            close(m_socket);
    }
    bool ok() const { return m_ok; }
    // Counted on arrival, so a lookup that has its answer is counted.
    int queries() const { return m_queries; }
    int answered() const { return m_answered; }

private:
    void send(const Query &q, const QByteArray &name)
    {
        const QByteArray reply = answer(q.packet, name);
        sendto(m_socket, reply.constData(), reply.size(), 0, reinterpret_cast<const sockaddr *>(&q.from),
               sizeof q.from);
        ++m_answered;
    }
    void serve()
    {
        std::optional<Query> held;
        bool releasedHeld = false;
        // Bounded: the cases are over long before.
        for (int round = 0; round < 600 && !m_stop; ++round) {
            pollfd p{m_socket, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            Query q;
            char buffer[512];
            socklen_t fromSize = sizeof q.from;
            const ssize_t n = recvfrom(m_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&q.from),
                                       &fromSize);
            if (n < 12)
                continue;
            q.packet = QByteArray(buffer, int(n));
            ++m_queries;
            if (!held && !releasedHeld) {
                held = q;
                continue;
            }
            send(q, "quick.test");
            if (held) {
                send(*held, "late.test");
                held.reset();
                releasedHeld = true;
            }
        }
    }

    int m_socket = -1;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_queries{0};
    std::atomic<int> m_answered{0};
    std::thread m_thread;
};

// Runs one inner case in namespaces of its own with this resolv.conf; its
// output, or an empty text when the process did not end within the time.
QString runInside(const char *caseName, const QByteArray &resolvConf, int timeoutMs, bool &ended)
{
    TempHome home;
    const QString conf = home.file(QStringLiteral("resolv.conf"));
    QFile f(conf);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(resolvConf) == resolvConf.size());
    f.close();
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZT_LOOKUP_NETNS"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("-n"), QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("ip link set lo up && mount --bind \"$0\" /etc/resolv.conf && exec \"$1\" \"$2\" \"$3\""),
                 conf, QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=ReverseLookup.DISABLED_%1").arg(QLatin1String(caseName)),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ended = child.waitForFinished(timeoutMs);
    if (!ended) {
        child.kill();
        child.waitForFinished(5000);
    }
    const QString out = QString::fromUtf8(child.readAll());
    return ended && child.exitCode() == 0 ? out : QStringLiteral("exit %1\n%2").arg(child.exitCode()).arg(out);
}

bool namespacesAvailable()
{
    QProcess probe;
    probe.start(QStringLiteral("unshare"),
                {QStringLiteral("-n"), QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("ip link set lo up && mount --bind /etc/resolv.conf /etc/resolv.conf")});
    return probe.waitForFinished(5000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

} // namespace

TEST(ReverseLookup, CasesRunWithTheirOwnNameServer)
{
    if (insideNamespace())
        GTEST_SKIP() << "the inner cases run here";
    if (!namespacesAvailable())
        GTEST_SKIP() << "unshare -n -m with a bind mount is not available here: the lookup cases are skipped";

    bool ended = false;
    QString out = runInside("SlowLookupGivesTheAddressAndNeverHoldsUpTheNext",
                            "nameserver 127.0.0.1\noptions timeout:5 attempts:1\n", 60000, ended);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();

    // A name server that never answers: the lookup would hang for a minute,
    // and the process must end all the same once its work is done.
    QElapsedTimer clock;
    clock.start();
    out = runInside("HungLookupDoesNotHoldUpTheEnd", "nameserver 127.0.0.1\noptions timeout:30 attempts:2\n", 20000,
                    ended);
    EXPECT_TRUE(ended) << "the process still runs " << clock.elapsed() << " ms on, its lookup hung";
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
}

TEST(ReverseLookup, DISABLED_SlowLookupGivesTheAddressAndNeverHoldsUpTheNext)
{
    if (!insideNamespace())
        GTEST_SKIP() << "runs with its own name server";
    HoldingNameServer server;
    ASSERT_TRUE(server.ok());

    // The first lookup is held: the status gets the address text, port gone.
    EXPECT_EQ(CallerHostName(QStringLiteral("127.0.0.9:5060")).toStdString(), "127.0.0.9");
    // The next message's lookup starts while the first still waits for its
    // name server, and is answered in time.
    EXPECT_EQ(CallerHostName(QStringLiteral("127.0.0.9")).toStdString(), "quick.test");
    ASSERT_TRUE(waitFor([&] { return server.answered() == 2; }, 5000));
    // The threads that did those lookups take the next ones, each in time.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(CallerHostName(QStringLiteral("127.0.0.9")).toStdString(), "quick.test") << i;
    // Names and non-IPv4 hosts are never looked up.
    EXPECT_EQ(CallerHostName(QStringLiteral("pbx.example:5070")).toStdString(), "pbx.example");
    EXPECT_EQ(server.queries(), 5);
}

TEST(ReverseLookup, DISABLED_HungLookupDoesNotHoldUpTheEnd)
{
    if (!insideNamespace())
        GTEST_SKIP() << "runs with its own name server";
    // Bound, never read: every query goes unanswered.
    const int silent = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(53);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
    EXPECT_EQ(CallerHostName(QStringLiteral("127.0.0.9")).toStdString(), "127.0.0.9");
    EXPECT_EQ(CallerHostName(QStringLiteral("127.0.0.10")).toStdString(), "127.0.0.10");
    // The process ends here with both lookups still waiting.
}
