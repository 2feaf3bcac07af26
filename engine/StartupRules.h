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

struct MediaFormat
{
    unsigned clockRate = 8000;
    unsigned channels = 1;
};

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
