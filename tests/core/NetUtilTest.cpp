/*
 * Checks address and port parsing, port knocking, the choice of a local address and the search for
 * a default route. The parsing and choosing rules are tables of literal input, while the knocking
 * tests send real UDP datagrams to Receiver sockets on the loopback interface. Some tests also
 * read this machine's own interfaces, so their expectations are computed at run time. KnockPorts
 * and NearestLocalAddress can read the global theSettings, whose values stay set from test to
 * test, so a test must set the fields it depends on.
 */
#include "core/NetUtil.h"

#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QNetworkInterface>

#include "settings/SettingsStore.h"

namespace {

quint32 ip(const char *dotted)
{
    return ntohl(inet_addr(dotted));
}

// A UDP socket on 127.0.0.1 that gives up waiting after two seconds.
struct Receiver
{
    Receiver()
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in the address is still 0, so the system picks a free one, which getsockname
        // then reads back.
        bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        // Without this limit a datagram that never arrives would leave the test hanging in recv.
        timeval tv{2, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~Receiver() { close(fd); }
    QByteArray receive()
    {
        char buffer[64];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        // A timeout gives an empty array, which fails the comparison with the expected datagram.
        return n < 0 ? QByteArray() : QByteArray(buffer, n);
    }
    int fd;
    quint16 port;
};

} // namespace

TEST(NetUtil, IPv4AddressesInCanonicalFormOnly)
{
    // Four plain decimal octets are required: the short form "10.1", a leading zero and hex are
    // refused. The all-zero and all-ones addresses are refused too, although they are well formed.
    const std::pair<const char *, bool> cases[] = {
        {"10.0.0.1", true},       {"192.168.1.254", true},  {"1.2.3.4", true},
        {"10.1", false},          {"010.0.0.1", false},     {"0.0.0.0", false},
        {"255.255.255.255", false}, {"256.1.1.1", false},   {"1.2.3.4 ", false},
        {"pbx.example.org", false}, {"", false},            {"::1", false},
        {"1.2.3.4.5", false},     {"0x7f.0.0.1", false},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(IsIPv4Address(QString::fromLatin1(text)), expected) << text;
    // The last character is an Arabic-Indic four, a digit in Unicode but not in ASCII.
    EXPECT_FALSE(IsIPv4Address(QStringLiteral(u"1.2.3.٤")));
}

TEST(NetUtil, KnockPortListTakesValidPortsInOrder)
{
    // The leading number of each item counts, so "12abc" gives 12. Zero, negative numbers and
    // those above 65535 are dropped, and an overlong number is dropped instead of wrapping into
    // the range.
    const std::pair<const char *, QList<quint16>> cases[] = {
        {"1000, ,2000,word,70000", {1000, 2000}},
        {" 7000 ,8000", {7000, 8000}},
        {"12abc,0,-5,65535,65536", {12, 65535}},
        {"+22", {22}},
        {"99999999999999999999", {}},
        {"", {}},
        {",,,", {}},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(ParseKnockPorts(QString::fromLatin1(text)), expected) << text;
}

TEST(NetUtil, KnockingSendsTheDatagramToEachPortWithAPause)
{
    Receiver first;
    Receiver second;
    const QString ports = QStringLiteral("%1, ,%2,word,70000").arg(first.port).arg(second.port);
    int sent = -1;
    const auto start = std::chrono::steady_clock::now();
    // Knocking blocks during its pauses, so it runs in a thread while this one notes the arrival
    // times. The count in sent may be read only after join.
    std::thread knocker([&] { sent = KnockPortsTo(QStringLiteral("127.0.0.1"), ports); });
    const QByteArray a = first.receive();
    const auto firstAt = std::chrono::steady_clock::now();
    const QByteArray b = second.receive();
    const auto secondAt = std::chrono::steady_clock::now();
    knocker.join();
    const auto end = std::chrono::steady_clock::now();

    // Length 6 takes in the terminating zero byte, which is part of the datagram.
    const QByteArray knock("knock", 6);
    EXPECT_EQ(a, knock);
    EXPECT_EQ(b, knock);
    EXPECT_EQ(sent, 2);
    // The bound is looser than the pause itself, because the first arrival may be noted late and
    // that shortens the measured gap.
    EXPECT_GE(secondAt - firstAt, std::chrono::milliseconds(150));
    EXPECT_GE(end - start, std::chrono::milliseconds(390)) << "a pause after each datagram";
    EXPECT_LT(end - start, std::chrono::milliseconds(2000)) << "no pause for skipped values";
}

TEST(NetUtil, KnockingResolvesNamesAndSendsNothingWithoutHost)
{
    Receiver r;
    // The third argument is the pause, here none; the result is the number of datagrams sent.
    EXPECT_EQ(KnockPortsTo(QStringLiteral("localhost"), QString::number(r.port), 0), 1);
    EXPECT_EQ(r.receive(), QByteArray("knock", 6));
    EXPECT_EQ(KnockPortsTo(QString(), QString::number(r.port), 0), 0);
    EXPECT_EQ(KnockPortsTo(QStringLiteral("127.0.0.1"), QString(), 0), 0);
}

TEST(NetUtil, NearestLocalAddressTable)
{
    const QList<quint32> lan = {ip("10.0.0.5"), ip("192.168.1.20"), ip("192.168.1.80")};
    struct Case
    {
        const char *publicAddr;
        QList<quint32> local;
        const char *expected;
    };
    const Case cases[] = {
        {"192.168.1.77", lan, "192.168.1.80"},
        {"203.0.113.9", lan, "203.0.113.9"},
        {"10.200.0.1", lan, "10.0.0.5"},
        {"192.168.1.50", {ip("192.168.1.40"), ip("192.168.1.60")}, "192.168.1.40"},
        {"192.168.1.60", {ip("192.168.1.40"), ip("192.168.1.60"), ip("192.168.1.61")}, "192.168.1.60"},
        {"172.31.0.1", {ip("172.16.0.1"), ip("192.168.0.1")}, "172.16.0.1"},
        {"172.32.0.1", {ip("172.16.0.1"), ip("172.32.9.9")}, "172.32.9.9"},
        {"198.51.100.7", {ip("198.51.7.1"), ip("198.50.100.7")}, "198.51.7.1"},
        {"10.0.0.1", {ip("192.168.0.1")}, "10.0.0.1"},
        {"pbx.example.org", lan, "pbx.example.org"},
        {"", lan, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NearestLocalAddressFrom(QString::fromLatin1(c.publicAddr), c.local),
                  QString::fromLatin1(c.expected))
            << c.publicAddr;
}

TEST(NetUtil, LocalAddressChoiceOnThisMachine)
{
    const QList<quint32> local = LocalIPv4Addresses();
    QList<quint32> qt;
    for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            qt.append(a.toIPv4Address());
    }
    // Checked in one direction only: each address found must be known to Qt, but Qt may list more.
    for (const quint32 a : local) {
        EXPECT_TRUE(qt.contains(a)) << IPv4ToString(a).toStdString();
        EXPECT_NE(a >> 24, 127u);
    }
    if (local.isEmpty())
        GTEST_SKIP() << "no interface address besides the loopback one";
    // Our own address is the nearest to itself, and one next to it finds it.
    const quint32 own = local.first();
    EXPECT_EQ(NearestLocalAddressFrom(IPv4ToString(own), local), IPv4ToString(own));
    // Steps down from .254 so that the neighbour does not become .255, often the broadcast
    // address.
    const quint32 neighbour = (own & 0xff) == 254 ? own - 1 : own + 1;
    const QString chosen = NearestLocalAddressFrom(IPv4ToString(neighbour), local);
    // Only membership is checked, since another local address may be just as near as our own.
    EXPECT_TRUE(local.contains(ip(chosen.toLatin1().constData()))) << chosen.toStdString();
}

TEST(NetUtil, KnockingFromTheSettingsGoesToTheConfiguredHostOrTheServer)
{
    Receiver r;
    theSettings.portKnockerPorts = QStringLiteral("%1").arg(r.port);
    // With no knocker host set, the host comes from the account's server.
    theSettings.portKnockerHost = QString();
    theSettings.account.server = QStringLiteral("127.0.0.1:5999");
    KnockPorts();
    EXPECT_EQ(r.receive(), QByteArray("knock", 6)) << "the server's host without its port";

    theSettings.portKnockerHost = QStringLiteral("127.0.0.1");
    // The server now points elsewhere, so a datagram reaching the receiver proves that the knocker
    // host takes precedence.
    theSettings.account.server = QStringLiteral("192.0.2.200");
    KnockPorts();
    EXPECT_EQ(r.receive(), QByteArray("knock", 6));

    theSettings.portKnockerPorts = QString();
    const auto start = std::chrono::steady_clock::now();
    KnockPorts();
    // A limit of 100 ms shows that no pause is made when there are no ports.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

TEST(NetUtil, NearestLocalAddressReadsTheAccount)
{
    SipAccount account;
    // An account without a public address gives an empty string, not a local address.
    EXPECT_EQ(NearestLocalAddress(&account), QString());
    account.publicAddr = QStringLiteral("pbx.example.org");
    EXPECT_EQ(NearestLocalAddress(&account), QStringLiteral("pbx.example.org"));
    theSettings.account.publicAddr = QStringLiteral("203.0.113.9");
    const QList<quint32> local = LocalIPv4Addresses();
    // The expected value is computed from the real interfaces, as the result depends on what this
    // machine has.
    EXPECT_EQ(NearestLocalAddress(), NearestLocalAddressFrom(QStringLiteral("203.0.113.9"), local));
}

TEST(NetUtil, ConnectedWhileADefaultRouteIsUp)
{
    const QByteArray head = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    const QByteArray v4Default = "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
    const QByteArray v4Subnet = "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    // Flags 0002 lack the up bit, so this route must not count.
    const QByteArray v4Down = "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n";
    const QByteArray v4OnLoopback = "lo\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n";
    const QByteArray zero32(32, '0');
    const QByteArray v6Default = zero32 + " 00 " + zero32 + " 00 fe800000000000000000000000000001 00000400 "
                                                            "00000001 00000000 00000003 wlan0\n";
    const QByteArray v6Unreachable = zero32 + " 00 " + zero32 + " 00 " + zero32 +
                                     " ffffffff 00000001 00000000 00200200 lo\n";
    // Flags 0201 have the up bit but also the reject bit 0200, so being up is not enough.
    const QByteArray v6Rejected = zero32 + " 00 " + zero32 + " 00 " + zero32 +
                                  " ffffffff 00000001 00000000 00000201 eth0\n";
    // The prefix length is hex: 40 means 64 bits, so this is a subnet route.
    const QByteArray v6Prefix = "20010db8000000000000000000000000 40 " + zero32 + " 00 " + zero32 +
                                " 00000100 00000001 00000000 00000001 eth0\n";
    struct Case
    {
        const char *name;
        QByteArray v4;
        QByteArray v6;
        bool connected;
    };
    // In the last row the default route stands where the header belongs; the first line is
    // skipped, so the route goes unseen.
    const Case cases[] = {
        {"ipv4 default route", head + v4Subnet + v4Default, {}, true},
        {"only a subnet route", head + v4Subnet, v6Prefix, false},
        {"default route not up", head + v4Down, {}, false},
        {"default route on the loopback", head + v4OnLoopback, v6Unreachable, false},
        {"ipv6 default route", head, v6Unreachable + v6Default, true},
        {"ipv6 reject route", head, v6Rejected, false},
        {"no tables", {}, {}, false},
        {"header only, as a first line", v4Default, {}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HasDefaultRoute(c.v4, c.v6), c.connected) << c.name;
}
