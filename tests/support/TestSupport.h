#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTemporaryDir>

namespace zt::test {

// A private home for one test: HOME and the XDG folders point into a new
// temporary folder, so nothing the code under test writes touches the user's
// files. The previous values come back when it goes out of scope.
class TempHome final
{
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    QString path() const { return m_dir.path(); }
    // A path below the temporary folder (folders are not created).
    QString file(const QString &relative) const;
    // Writes bytes to a file below the temporary folder, creating folders.
    QString write(const QString &relative, const QByteArray &bytes) const;

private:
    QTemporaryDir m_dir;
    QHash<QByteArray, std::optional<QByteArray>> m_saved;
};

// A port free a moment ago on every address for both UDP and TCP, below the
// kernel's range of automatic ports, never the same twice in one process.
quint16 freePort();
quint16 freeUdpPort();
quint16 freeTcpPort();

// The first of kRtpBlock ports for one party's RTP and RTCP (an engine under
// test, a sample UA), claimed for this process, from a range no other part of
// the tests or the kernel hands out. Parties that shared the library's default
// ports (4000 on) got each other's media: a peer still sending to a port that
// its own call had given up, and the next test's call taking that port, made
// the new call's stream follow the old peer.
constexpr int kRtpBlock = 50;
quint16 freeRtpPorts();
// A block for the engines this process runs in itself, the same every time.
quint16 engineRtpPorts();

// Runs the Qt event loop until pred() holds or timeoutMs passes; returns pred().
bool waitFor(const std::function<bool()> &pred, int timeoutMs = 5000);

// Reads a whole file; empty when it cannot be read.
QByteArray readFile(const QString &path);

// The permission bits of a file itself (links not followed); -1 when missing.
int fileMode(const QString &path);

// Paths of the real peers and test data found at configure time.
QString sippProgram();
QString pjsuaPeerProgram();
QString kamailioProgram();
QString sippScenario(const QString &name);
QString testDataFile(const QString &name);

} // namespace zt::test
