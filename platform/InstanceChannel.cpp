#include "InstanceChannel.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QtEndian>

namespace {

// A connection that does not finish its frame in this time is dropped.
constexpr int kFrameTimeoutMs = 5000;
// More connections than this at once are refused.
constexpr int kMaxConnections = 16;
// How long a second start waits for a first instance that holds the lock but
// does not listen yet (it is starting, or ending).
constexpr int kConnectWaitMs = 10000;
// Tries at the lock, 10 ms apart, before another holder counts as running.
constexpr int kLockAttempts = 10;

QString baseNameFor(const QString &exePath)
{
    QString canonical = QFileInfo(exePath).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = QFileInfo(exePath).absoluteFilePath();
    const QByteArray key = canonical.toCaseFolded().toUtf8();
    const QByteArray hash = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24);
    return QStringLiteral("zunta-teb-") + QString::fromLatin1(hash);
}

QString runtimeFolder()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir;
}

// The credentials of the process at the other end of a Unix socket.
std::optional<ucred> peerCredentials(qintptr fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (fd < 0 || getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0
        || len != sizeof cred)
        return std::nullopt;
    return cred;
}

// The user id of the process at the other end of a Unix socket; -1 unknown.
long peerUid(qintptr fd)
{
    const std::optional<ucred> cred = peerCredentials(fd);
    return cred ? static_cast<long>(cred->uid) : -1;
}

// A process that has ended (a zombie has closed its descriptors, so its
// lock is free) or never was.
bool processGone(pid_t pid)
{
    if (::kill(pid, 0) != 0)
        return errno == ESRCH;
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QByteArray stat = file.readAll();
    const qsizetype paren = stat.lastIndexOf(')');
    return paren >= 0 && stat.size() > paren + 2 && stat.at(paren + 2) == 'Z';
}

quint32 readU32(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}

void appendU32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

} // namespace

struct InstanceChannel::Frame
{
    quint32 type = 0;
    quint32 id = 0;
    bool hasData = false;
    QString text;
};

struct InstanceChannel::Connection
{
    QLocalSocket *socket = nullptr;
    QByteArray buffer;
    QTimer *timer = nullptr; // a child of the socket, so it goes with it
    bool busy = false;       // a whole frame waits for its handler
};

InstanceChannel::InstanceChannel(const QString &exePath, QObject *parent)
    : QObject(parent),
      m_socketPath(socketPathFor(exePath)),
      m_lockPath(lockPathFor(exePath))
{
}

InstanceChannel::~InstanceChannel()
{
    finishClose();
    for (Connection *c : std::as_const(m_connections)) {
        c->socket->disconnect(this);
        c->socket->abort();
        delete c->socket;
        delete c;
    }
    m_connections.clear();
}

QString InstanceChannel::socketPathFor(const QString &exePath)
{
    return runtimeFolder() + QLatin1Char('/') + baseNameFor(exePath) + QStringLiteral(".sock");
}

QString InstanceChannel::lockPathFor(const QString &exePath)
{
    return runtimeFolder() + QLatin1Char('/') + baseNameFor(exePath) + QStringLiteral(".lock");
}

bool InstanceChannel::becomeFirst()
{
    if (m_lockFd >= 0)
        return true;
    if (m_finished)
        return false;
    const QByteArray lockName = QFile::encodeName(m_lockPath);
    const int fd = ::open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        emit logLine(1, QStringLiteral("cannot open the instance lock %1").arg(m_lockPath));
        return false;
    }
    // Another start looking whether the instance has ended holds the lock
    // for a moment only: try a few times before counting it as running.
    int attempt = 0;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (++attempt >= kLockAttempts) {
            ::close(fd);
            return false;
        }
        QThread::msleep(10);
    }
    m_lockFd = fd;

    // The lock is ours, so a socket file left here belongs to a process that
    // is gone: replace it.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(kMaxConnections);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::onNewConnection);
    if (!m_server->listen(m_socketPath)) {
        emit logLine(1, QStringLiteral("cannot listen on %1: %2").arg(m_socketPath, m_server->errorString()));
        delete m_server;
        m_server = nullptr;
    }
    return true;
}

void InstanceChannel::onNewConnection()
{
    while (m_server && m_server->hasPendingConnections()) {
        QLocalSocket *socket = m_server->nextPendingConnection();
        if (!socket)
            break;
        socket->setParent(this); // outlives the server, for the close answer
        const long uid = peerUid(socket->socketDescriptor());
        if (uid < 0 || uid != static_cast<long>(::geteuid())) {
            ++m_refused;
            emit logLine(2, QStringLiteral("refused a connection from user id %1").arg(uid));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        if (m_connections.size() >= kMaxConnections) {
            ++m_refused;
            emit logLine(2, QStringLiteral("refused a connection: too many at once"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto *c = new Connection;
        c->socket = socket;
        c->timer = new QTimer(socket);
        c->timer->setSingleShot(true);
        connect(c->timer, &QTimer::timeout, this, [this, c] { refuse(c, QStringLiteral("frame not completed in time")); });
        connect(socket, &QLocalSocket::readyRead, this, [this, c] { onReadyRead(c); });
        connect(socket, &QLocalSocket::disconnected, this, [this, c] {
            if (!c->buffer.isEmpty()) {
                ++m_refused;
                emit logLine(2, QStringLiteral("dropped a truncated frame of %1 bytes").arg(c->buffer.size()));
            }
            drop(c);
        });
        m_connections.append(c);
        c->timer->start(kFrameTimeoutMs);
        if (socket->bytesAvailable() > 0)
            onReadyRead(c);
    }
}

void InstanceChannel::onReadyRead(Connection *c)
{
    if (!m_connections.contains(c))
        return;
    // Hold no more than one whole frame, so an endless sender costs nothing
    // beyond it; what is left in the socket is read once a frame is done.
    for (;;) {
        if (!takeFrame(c))
            return;
        const qint64 room = kHeaderBytes + qint64(kMaxDataBytes) - c->buffer.size();
        if (room <= 0 || c->socket->bytesAvailable() == 0)
            break;
        c->buffer.append(c->socket->read(room));
    }
    if (m_connections.contains(c) && c->buffer.size() >= kHeaderBytes + qint64(kMaxDataBytes))
        refuse(c, QStringLiteral("frame too large"));
}

bool InstanceChannel::takeFrame(Connection *c)
{
    if (!m_connections.contains(c))
        return false;
    if (c->busy)
        return false; // the frame before is still being served
    if (c->buffer.size() < kHeaderBytes)
        return true;
    char header[kHeaderBytes];
    std::memcpy(header, c->buffer.constData(), kHeaderBytes);
    const quint32 type = readU32(header);
    const quint32 id = readU32(header + 4);
    const quint32 size = readU32(header + 8);
    if (type != CopyData && type != Show && type != Close) {
        refuse(c, QStringLiteral("unknown frame type %1").arg(type));
        return false;
    }
    if (size > kMaxDataBytes || (type != CopyData && size != 0)) {
        refuse(c, QStringLiteral("frame of %1 bytes is too large").arg(size));
        return false;
    }
    if (c->buffer.size() < kHeaderBytes + qint64(size))
        return true; // the rest is still on its way

    Frame f{type, id, size > 0, {}};
    if (f.hasData) {
        // UTF-16 text with its terminating zero, read only within the
        // frame's length.
        const qsizetype units = size / 2;
        const auto *p = reinterpret_cast<const char16_t *>(c->buffer.constData() + kHeaderBytes);
        if (size % 2 != 0 || p[units - 1] != 0) {
            refuse(c, QStringLiteral("copy-data text without its terminating zero"));
            return false;
        }
        QStringView view(p, units - 1);
        const qsizetype nul = view.indexOf(QChar(0));
        f.text = (nul < 0 ? view : view.left(nul)).toString();
    }
    c->buffer.remove(0, kHeaderBytes + size);

    // The handlers run from the event loop, never inside this socket's
    // signal: one may open a modal box, whose own loop can see this sender
    // give up and its socket deleted. The time limit is for sending a frame,
    // not for the handler, so it waits meanwhile. A whole frame is served
    // even when its sender closes before.
    c->busy = true;
    c->timer->stop();
    QMetaObject::invokeMethod(
        this, [this, socket = QPointer<QLocalSocket>(c->socket), f] { serve(socket, f); }, Qt::QueuedConnection);
    return false;
}

InstanceChannel::Connection *InstanceChannel::connectionFor(const QLocalSocket *socket) const
{
    if (!socket)
        return nullptr;
    for (Connection *c : m_connections) {
        if (c->socket == socket)
            return c;
    }
    return nullptr;
}

void InstanceChannel::serve(const QPointer<QLocalSocket> &socket, const Frame &f)
{
    if (f.type == Close) {
        // From now on a new start waits for the lock instead of talking
        // to an instance that is ending.
        stopListening();
        if (Connection *c = connectionFor(socket)) {
            m_pendingClose.append(c->socket);
            // The socket now waits for finishClose(); it is no longer a
            // connection that reads frames.
            c->socket->disconnect(this);
            connect(c->socket, &QLocalSocket::disconnected, c->socket, &QObject::deleteLater);
            m_connections.removeOne(c);
            delete c;
        }
        if (closeHandler)
            closeHandler();
        else
            finishClose();
        return;
    }

    quint32 answer = 0;
    if (f.type == Show) {
        if (showHandler)
            showHandler();
    } else {
        answer = copyDataHandler ? copyDataHandler(f.id, f.text, f.hasData) : 1;
    }
    // The sender may have given up, or the channel let go of it, meanwhile.
    Connection *c = connectionFor(socket);
    if (!c)
        return;
    QByteArray out;
    appendU32(out, answer);
    c->socket->write(out);
    c->socket->flush();
    // A sender that has already closed is dropped by the flush.
    c = connectionFor(socket);
    if (!c)
        return;
    c->busy = false;
    c->timer->start(kFrameTimeoutMs);
    onReadyRead(c); // a frame that came behind this one
}

void InstanceChannel::refuse(Connection *c, const QString &why)
{
    if (!m_connections.contains(c))
        return;
    ++m_refused;
    emit logLine(2, QStringLiteral("refused: %1").arg(why));
    c->buffer.clear();
    drop(c);
}

void InstanceChannel::drop(Connection *c)
{
    if (!m_connections.removeOne(c))
        return;
    c->timer->stop();
    c->socket->disconnect(this);
    c->socket->abort();
    c->socket->deleteLater();
    delete c;
}

void InstanceChannel::stopListening()
{
    if (m_server) {
        m_server->close(); // removes the socket file
        delete m_server;
        m_server = nullptr;
    }
}

void InstanceChannel::finishClose()
{
    if (m_finished)
        return;
    m_finished = true;
    stopListening();
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
    }
    const QList<QPointer<QLocalSocket>> pending = std::exchange(m_pendingClose, {});
    for (const QPointer<QLocalSocket> &s : pending) {
        if (!s || s->state() != QLocalSocket::ConnectedState)
            continue;
        QByteArray out;
        appendU32(out, 0);
        s->write(out);
        s->waitForBytesWritten(1000);
        s->disconnectFromServer();
    }
}

bool InstanceChannel::lockIsFree() const
{
    const QByteArray lockName = QFile::encodeName(m_lockPath);
    const int fd = ::open(lockName.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return true; // no lock file: nobody holds it
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd); // also drops the probe's lock
    return free;
}

QByteArray InstanceChannel::frame(quint32 type, quint32 id, const QByteArray &data)
{
    QByteArray out;
    appendU32(out, type);
    appendU32(out, id);
    appendU32(out, static_cast<quint32>(data.size()));
    out.append(data);
    return out;
}

QByteArray InstanceChannel::copyDataBytes(const QString &text)
{
    // characters × 2 + 2: the text and its terminating zero, UTF-16LE
    QByteArray out;
    out.reserve(text.size() * 2 + 2);
    for (QChar ch : text) {
        char b[2];
        qToLittleEndian(ch.unicode(), b);
        out.append(b, 2);
    }
    out.append('\0');
    out.append('\0');
    return out;
}

std::optional<quint32> InstanceChannel::exchange(const QByteArray &bytes, int timeoutMs)
{
    return exchange(bytes, timeoutMs, nullptr);
}

std::optional<quint32> InstanceChannel::exchange(const QByteArray &bytes, int timeoutMs, qint64 *peerPid)
{
    QDeadlineTimer deadline(timeoutMs);
    QDeadlineTimer connectDeadline(qMin(timeoutMs, kConnectWaitMs));
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(int(qMax<qint64>(1, connectDeadline.remainingTime()))))
            break;
        // Not listening: either the instance is still starting or ending
        // (it holds the lock), or there is none.
        if (lockIsFree() || connectDeadline.hasExpired())
            return std::nullopt;
        QThread::msleep(50);
    }
    const std::optional<ucred> peer = peerCredentials(socket.socketDescriptor());
    if (!peer || peer->uid != ::geteuid()) {
        emit logLine(2, QStringLiteral("the instance socket belongs to user id %1")
                            .arg(peer ? static_cast<long>(peer->uid) : -1L));
        return std::nullopt;
    }
    if (peerPid)
        *peerPid = peer->pid;
    socket.write(bytes);
    if (!socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))) && socket.bytesToWrite() > 0)
        return std::nullopt;
    QByteArray answer;
    while (answer.size() < 4) {
        if (socket.bytesAvailable() == 0
            && !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        answer.append(socket.read(4 - answer.size()));
        if (deadline.hasExpired())
            break;
    }
    if (answer.size() < 4)
        return std::nullopt;
    return readU32(answer.constData());
}

std::optional<quint32> InstanceChannel::sendCopyData(quint32 id, const QString &text, int timeoutMs)
{
    const QByteArray data = copyDataBytes(text);
    if (data.size() > qsizetype(kMaxDataBytes)) {
        emit logLine(2, QStringLiteral("command line of %1 characters is too long to hand over").arg(text.size()));
        return std::nullopt;
    }
    return exchange(frame(CopyData, id, data), timeoutMs);
}

bool InstanceChannel::sendShow(int timeoutMs)
{
    return exchange(frame(Show, 0, {}), timeoutMs).has_value();
}

bool InstanceChannel::sendClose(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    qint64 peer = 0;
    // The answer comes after the instance's last save, once it has let go of
    // its lock: a new start may hold the lock by now, and it is not the one
    // asked to end.
    if (exchange(frame(Close, 0, {}), timeoutMs, &peer))
        return true;
    // The connection ended without an answer: the instance died, and its
    // lock goes with its process.
    if (peer > 0) {
        while (!processGone(static_cast<pid_t>(peer))) {
            if (deadline.hasExpired()) {
                emit logLine(2, QStringLiteral("the running instance did not end in time"));
                return false;
            }
            QThread::msleep(20);
        }
        return true;
    }
    // It was never reached: it held the lock without listening, or there is
    // none.
    while (!lockIsFree()) {
        if (deadline.hasExpired()) {
            emit logLine(2, QStringLiteral("the running instance did not end in time"));
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}
