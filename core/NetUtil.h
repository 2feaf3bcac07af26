#pragma once

#include <QList>
#include <QString>

struct SipAccount;

// Network helpers of the shared module "global". None keeps state.

// True for a dotted IPv4 address in canonical form: 10.0.0.1 is one; 10.1,
// 010.0.0.1, 0.0.0.0, 255.255.255.255 and host names are not.
bool IsIPv4Address(const QString &text);

// The ports of a port-knocking list ("1000, 2000,x,70000"): comma-separated
// decimal numbers (their leading digits); values outside 1..65535 are skipped.
QList<quint16> ParseKnockPorts(const QString &portsText);

// Sends the 6-byte datagram "knock\0" by UDP to host (an IPv4 address, or a
// name whose first IPv4 address is taken) on each port of portsText, in
// order, pausing pauseMs after each. Blocks the caller meanwhile. Returns the
// number of datagrams sent. Nothing is sent when the host is empty or does
// not resolve.
int KnockPortsTo(const QString &host, const QString &portsText, int pauseMs = 200);

// The IPv4 addresses of this machine's interfaces that are up, the loopback
// interface left out, in the system's order (host byte order).
QList<quint32> LocalIPv4Addresses();

// The local address to announce for a configured public address: among the
// local addresses in the same private range (10/8, 172.16/12, 192.168/16),
// or with the same first two bytes for other addresses, the one nearest in
// value (the first listed on a tie); publicAddr itself when none matches.
QString NearestLocalAddressFrom(const QString &publicAddr, const QList<quint32> &localAddresses);

// The knocking of the settings: portKnockerPorts to portKnockerHost, or,
// when that is empty, to the host of the active account's server. Runs on the
// user-interface thread and blocks it 200 ms per port.
void KnockPorts();

// NearestLocalAddressFrom for an account's publicAddr (nullptr: the active
// account) and this machine's interface addresses.
QString NearestLocalAddress(const SipAccount *account = nullptr);

// True while the machine has a default route on an interface other than the
// loopback one (IPv4 or IPv6): the best local sign of an Internet connection.
bool IsInternetConnected();
// The decision behind it, on the texts of /proc/net/route and
// /proc/net/ipv6_route.
bool HasDefaultRoute(const QByteArray &ipv4Routes, const QByteArray &ipv6Routes);

// Dotted form of a host-order IPv4 address.
QString IPv4ToString(quint32 address);
