/*
 * Sends port-knocking sequences, picks the local address that best fits a configured public one,
 * and tells whether a default route exists. For each, a function that reads the settings, the
 * interfaces or the routing files passes plain values to another that decides or sends, and the
 * latter takes what it works on as arguments. Addresses travel as host-order 32-bit numbers, which
 * lets ranges be tested by shifts and nearness by subtraction; they are converted where they meet
 * the socket structures.
 */
#include "core/NetUtil.h"

#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>

#include "core/Log.h"
#include "core/SipUri.h"
#include "settings/SettingsStore.h"

namespace {

// On failure *hostOrder keeps its old value; NearestLocalAddressFrom relies on that for host
// names.
bool parseIPv4(const QString &text, quint32 *hostOrder)
{
    const QByteArray narrow = text.toLatin1();
    in_addr a{};
    if (text.size() != narrow.size() || inet_pton(AF_INET, narrow.constData(), &a) != 1)
        return false;
    *hostOrder = ntohl(a.s_addr);
    return true;
}

bool isTen(quint32 a)
{
    return (a >> 24) == 10;
}

bool isOneNineTwo(quint32 a)
{
    return (a >> 16) == 0xc0a8;
}

bool isOneSevenTwo(quint32 a)
{
    return (a >> 20) == 0xac1;
}

// The leading decimal integer of a token, as the C library's atoi reads it;
// values far out of range come back as -1.
long leadingNumber(const QString &token)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < token.size() && (token.at(i) == u'+' || token.at(i) == u'-'))
        negative = token.at(i++) == u'-';
    long value = 0;
    for (; i < token.size() && token.at(i) >= u'0' && token.at(i) <= u'9'; ++i) {
        value = value * 10 + (token.at(i).unicode() - u'0');
        // Stops long before the value could overflow; the -1 then fails the port range test.
        if (value > 1000000)
            return -1;
    }
    return negative ? -value : value;
}

bool resolveIPv4(const QString &host, sockaddr_in *out)
{
    quint32 literal = 0;
    if (IsIPv4Address(host)) {
        parseIPv4(host, &literal);
        out->sin_addr.s_addr = htonl(literal);
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *list = nullptr;
    if (getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &list) != 0 || !list)
        return false;
    // The IPv4 hint makes this cast valid, and the address must be copied out before the list is
    // freed.
    out->sin_addr = reinterpret_cast<const sockaddr_in *>(list->ai_addr)->sin_addr;
    freeaddrinfo(list);
    return true;
}

} // namespace

bool IsIPv4Address(const QString &text)
{
    quint32 a = 0;
    if (!parseIPv4(text, &a) || a == 0 || a == 0xffffffffu)
        return false;
    // Writing the number back and comparing refuses any spelling that parses but is not the
    // canonical one.
    return IPv4ToString(a) == text;
}

QString IPv4ToString(quint32 address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xff)
        .arg((address >> 8) & 0xff)
        .arg(address & 0xff);
}

QList<quint16> ParseKnockPorts(const QString &portsText)
{
    QList<quint16> ports;
    const QStringList tokens = portsText.split(u',');
    for (const QString &raw : tokens) {
        const QString token = raw.trimmed();
        if (token.isEmpty())
            continue;
        // "80x" gives 80 and is kept; "x" gives 0 and "-5" gives -5, so both are dropped.
        const long port = leadingNumber(token);
        if (port >= 1 && port <= 65535)
            ports.append(quint16(port));
    }
    return ports;
}

int KnockPortsTo(const QString &host, const QString &portsText, int pauseMs)
{
    const QList<quint16> ports = ParseKnockPorts(portsText);
    if (ports.isEmpty() || host.isEmpty())
        return 0;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    if (!resolveIPv4(host, &to)) {
        LogLine(QStringLiteral("global"), 3, QStringLiteral("Port knocking: host does not resolve"));
        return 0;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    static const char datagram[6] = {'k', 'n', 'o', 'c', 'k', '\0'};
    int sent = 0;
    for (const quint16 port : ports) {
        to.sin_port = htons(port);
        if (sendto(fd, datagram, sizeof datagram, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to) ==
            ssize_t(sizeof datagram))
            ++sent;
        // Also after the last port: three ports at 200 ms take at least 600 ms.
        if (pauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    close(fd);
    return sent;
}

QList<quint32> LocalIPv4Addresses()
{
    QList<quint32> result;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return result;
    for (const ifaddrs *i = list; i; i = i->ifa_next) {
        // An interface may be listed without an address, so the pointer is tested before the
        // family.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK))
            continue;
        result.append(ntohl(reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr));
    }
    freeifaddrs(list);
    return result;
}

QString NearestLocalAddressFrom(const QString &publicAddr, const QList<quint32> &localAddresses)
{
    if (publicAddr.isEmpty())
        return publicAddr;
    quint32 target = 0xffffffffu; // a host name matches nothing
    parseIPv4(publicAddr, &target);

    bool found = false;
    quint32 best = 0;
    quint64 bestDistance = 0;
    for (const quint32 local : localAddresses) {
        // The local address picks the rule: one in 10/8 needs a target with the same first byte,
        // one outside the private ranges a target with the same first two.
        bool match;
        if (isTen(local))
            match = isTen(target);
        else if (isOneNineTwo(local))
            match = isOneNineTwo(target);
        else if (isOneSevenTwo(local))
            match = isOneSevenTwo(target);
        else
            match = (local >> 16) == (target >> 16);
        if (!match)
            continue;
        const quint64 distance = local > target ? quint64(local - target) : quint64(target - local);
        if (!found || distance < bestDistance) {
            found = true;
            best = local;
            bestDistance = distance;
            if (distance == 0)
                break;
        }
    }
    return found ? IPv4ToString(best) : publicAddr;
}

bool HasDefaultRoute(const QByteArray &ipv4Routes, const QByteArray &ipv6Routes)
{
    constexpr uint up = 0x1;
    constexpr uint reject = 0x200;
    const QList<QByteArray> v4 = ipv4Routes.split('\n');
    for (qsizetype i = 1; i < v4.size(); ++i) { // the first line names the columns
        // Folding tabs and padding to single spaces lets the columns be counted; short lines, such
        // as an empty last one, are skipped.
        const QList<QByteArray> f = v4[i].simplified().split(' ');
        if (f.size() < 8 || f[0] == "lo")
            continue;
        bool ok = false;
        const uint flags = f[3].toUInt(&ok, 16);
        // A default route has destination and mask zero. Flags 0003 have the up bit and no reject
        // bit, so such a route counts.
        if (ok && f[1] == "00000000" && f[7] == "00000000" && (flags & up) && !(flags & reject))
            return true;
    }
    for (const QByteArray &line : ipv6Routes.split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 10 || f[9] == "lo")
            continue;
        bool ok = false;
        const uint flags = f[8].toUInt(&ok, 16);
        // The IPv6 form is an all-zero destination with prefix length 00.
        if (ok && f[0] == QByteArray(32, '0') && f[1] == "00" && (flags & up) && !(flags & reject))
            return true;
    }
    return false;
}

bool IsInternetConnected()
{
    QFile v4(QStringLiteral("/proc/net/route"));
    QFile v6(QStringLiteral("/proc/net/ipv6_route"));
    // A file that cannot be opened counts as a table without routes, so one protocol alone is
    // enough.
    const QByteArray ipv4Routes = v4.open(QIODevice::ReadOnly) ? v4.readAll() : QByteArray();
    const QByteArray ipv6Routes = v6.open(QIODevice::ReadOnly) ? v6.readAll() : QByteArray();
    return HasDefaultRoute(ipv4Routes, ipv6Routes);
}

void KnockPorts()
{
    const QString ports = theSettings.portKnockerPorts;
    if (ports.isEmpty())
        return;
    QString host = theSettings.portKnockerHost;
    if (host.isEmpty())
        host = HostPart(theSettings.account.server);
    KnockPortsTo(host, ports);
}

QString NearestLocalAddress(const SipAccount *account)
{
    const QString publicAddr = (account ? account : &theSettings.account)->publicAddr;
    // With nothing configured the interfaces need not be listed.
    if (publicAddr.isEmpty())
        return publicAddr;
    return NearestLocalAddressFrom(publicAddr, LocalIPv4Addresses());
}
