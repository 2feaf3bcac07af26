#include "TestSupport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <random>
#include <set>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QThread>
#include <QUdpSocket>

namespace zt::test {

namespace {
const char *const kVars[] = {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME",
                             "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};
}

TempHome::TempHome()
{
    const QString base = m_dir.path();
    const QString sub[] = {QString(), QStringLiteral("/.config"), QStringLiteral("/.local/state"),
                           QStringLiteral("/.local/share"), QStringLiteral("/.cache"),
                           QStringLiteral("/runtime")};
    for (size_t i = 0; i < std::size(kVars); ++i) {
        m_saved.insert(kVars[i], qEnvironmentVariableIsSet(kVars[i])
                                     ? std::optional<QByteArray>(qgetenv(kVars[i]))
                                     : std::nullopt);
        const QString dir = base + sub[i];
        QDir().mkpath(dir);
        qputenv(kVars[i], QFile::encodeName(dir));
    }
    QFile::setPermissions(base + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TempHome::~TempHome()
{
    for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
        if (it.value())
            qputenv(it.key().constData(), *it.value());
        else
            qunsetenv(it.key().constData());
    }
}

QString TempHome::file(const QString &relative) const
{
    return m_dir.filePath(relative);
}

QString TempHome::write(const QString &relative, const QByteArray &bytes) const
{
    const QString path = file(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
    return path;
}

namespace {

// Where the kernel's own port choice starts: it never hands out a port below.
int ephemeralPortsStart()
{
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const int first = QString::fromLatin1(range.readAll()).simplified().section(u' ', 0, 0).toInt(&ok);
        if (ok && first > 2048)
            return first;
    }
    return 32768;
}

bool portFree(quint16 port)
{
    QUdpSocket udp;
    QTcpServer tcp;
    return udp.bind(QHostAddress::Any, port) && tcp.listen(QHostAddress::Any, port);
}

// A port stays free until whoever it is for binds it, which may be a peer
// started much later: tests running side by side would be handed the same
// one. Each port given out is claimed by a lock on a file of its own, held
// until this process ends (the kernel lets go of it however the process
// ends, so a crashed test leaves no claim behind).
bool claim(const QByteArray &name)
{
    static const QByteArray folder = [] {
        const QByteArray path = QFile::encodeName(QDir::tempPath() + QStringLiteral("/zt-test-ports-%1").arg(::getuid()));
        ::mkdir(path.constData(), 0700);
        return path;
    }();
    const QByteArray file = folder + '/' + name;
    const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return true; // no claims can be made here: the port is taken as before, unclaimed
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    return true; // the descriptor is kept open on purpose: it is the claim
}

bool claimPort(quint16 port)
{
    return claim(QByteArray::number(port));
}

} // namespace

quint16 freePort()
{
    // A port the kernel picked (the old way) can be handed to any other
    // process's automatic bind before the program under test takes it; a
    // port below the kernel's range can only be taken by an explicit choice.
    static std::mutex lock;
    static std::set<quint16> given;
    static std::mt19937 random(std::random_device{}());
    const std::lock_guard guard(lock);
    const int last = ephemeralPortsStart() - 1;
    std::uniform_int_distribution<int> pick(std::max(1025, last - 12000), last);
    for (int attempt = 0; attempt < 500; ++attempt) {
        const auto port = static_cast<quint16>(pick(random));
        if (!given.count(port) && claimPort(port) && portFree(port)) {
            given.insert(port);
            return port;
        }
    }
    return 0;
}

quint16 freeUdpPort()
{
    return freePort();
}

quint16 freeRtpPorts()
{
    // 10000 to 19999: below the ports freePort gives, above the library's
    // default, in blocks; one at random, so that a block let go a moment ago
    // is seldom the next one taken.
    constexpr int first = 10000;
    constexpr int blocks = 10000 / kRtpBlock;
    static std::mutex lock;
    static std::mt19937 random(std::random_device{}());
    const std::lock_guard guard(lock);
    std::uniform_int_distribution<int> pick(0, blocks - 1);
    for (int attempt = 0; attempt < 500; ++attempt) {
        const int base = first + pick(random) * kRtpBlock;
        if (claim("rtp-" + QByteArray::number(base)))
            return static_cast<quint16>(base);
    }
    return 0;
}

quint16 engineRtpPorts()
{
    static const quint16 base = freeRtpPorts();
    return base;
}

quint16 freeTcpPort()
{
    return freePort();
}

bool waitFor(const std::function<bool()> &pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

int fileMode(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

QString sippProgram() { return QStringLiteral(ZT_SIPP); }
QString pjsuaPeerProgram() { return QStringLiteral(ZT_PJSUA_PEER); }
QString kamailioProgram() { return QStringLiteral(ZT_KAMAILIO); }
QString sippScenario(const QString &name) { return QStringLiteral(ZT_SIPP_SCENARIOS "/") + name; }
QString testDataFile(const QString &name) { return QStringLiteral(ZT_TEST_DATA_DIR "/") + name; }

} // namespace zt::test
