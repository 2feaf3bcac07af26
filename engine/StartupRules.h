#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The decisions of an engine start that need no library: tested on their own.

// Audio codecs used when the setting is empty.
inline constexpr char16_t kDefaultAudioCodecs[] = u"PCMA/8000/1 PCMU/8000/1 G729/8000/1 opus/48000/2";

// A server list ("a;b,,c"): split at every ';' and ',', blanks trimmed, empty
// entries dropped, at most maxCount entries kept.
QStringList SplitServerList(const QString &text, int maxCount);

// Name servers the library can take: IPv4 or IPv6 addresses, without a port
// or brackets (a host name would need the very lookup it is meant to serve).
bool IsNameServerAddress(const QString &entry);
// STUN servers: a host name, an IPv4 address or an IPv6 address (in brackets
// when a port follows), with an optional port 1-65535.
bool IsStunServerEntry(const QString &entry);

struct ServerListCheck
{
    QStringList usable;
    QStringList refused;
};
// SplitServerList of text, each entry sorted by the test.
ServerListCheck CheckServerList(const QString &text, int maxCount, bool (*test)(const QString &));

struct MediaFormat
{
    unsigned clockRate = 8000;
    unsigned channels = 1;
};

// The highest conference clock rate: that of the library's widest codecs.
inline constexpr unsigned kHighestClockRate = 48000;
// Conference clock rate and channel count that fit the enabled codecs.
MediaFormat MediaFormatForCodecs(const QString &audioCodecs, bool ec, bool opusStereo);

// Whether the start asks for the update description now (nowSecs and
// lastCheckSecs in seconds since 1970).
bool UpdateCheckDue(const QString &updatesInterval, qint64 lastCheckSecs, qint64 nowSecs);

// "ZUNTA Teb/3.22.3" unless the setting names another User-Agent.
QString UserAgentText(const QString &userAgentSetting);

enum class TransportKind { Udp, Tcp, Tls };
enum class TransportRole { Udp, ExtraUdp, Tcp, Tls };

// One transport the start tries to create: on port (0 = any free port), and,
// when that fails and retryAnyPort is set, once more on any free port.
struct TransportStep
{
    TransportKind kind;
    TransportRole role;
    int port;
    bool retryAnyPort;
    bool operator==(const TransportStep &) const = default;
};

// The transports of a start, in the order they are created.
QList<TransportStep> TransportPlan(int sourcePort, bool localMode);
