#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QLocalServer;
class QLocalSocket;

// One running instance per user and executable, and the road a second start
// takes to hand its command line to it.
//
// The first process of an executable holds an exclusive lock on a file in the
// user's runtime folder for as long as it runs and listens on a Unix socket
// beside it; both names come from the executable's canonical path (compared
// without regard to case, as the instance search always did), so a copy at
// another path runs beside it. The lock is what decides who is first: two
// programs started at the same moment cannot both take it, and a process that
// was killed drops it with its descriptors, so its socket left behind is
// recognised as stale and replaced.
//
// Every connection is checked for the peer's user id. A request is one frame:
// type, copy-data identifier and data size (three little-endian 32-bit
// numbers), then the data; the answer is one little-endian 32-bit number.
// Copy-data carries UTF-16LE text with its terminating zero. Frames that are
// too large, truncated, slow or otherwise malformed are refused and logged;
// the running instance goes on serving others.
//
// Threads: the user-interface thread only. The server side needs the event
// loop; the client side blocks with bounded waits and is used before it runs.
class InstanceChannel final : public QObject
{
    Q_OBJECT

public:
    enum FrameType : quint32 { CopyData = 1, Show = 2, Close = 3 };
    // The largest copy-data payload: a command line of 32767 UTF-16 units
    // and its terminating zero.
    static constexpr quint32 kMaxDataBytes = 65536;
    static constexpr int kHeaderBytes = 12;

    explicit InstanceChannel(const QString &exePath, QObject *parent = nullptr);
    ~InstanceChannel() override;
    InstanceChannel(const InstanceChannel &) = delete;
    InstanceChannel &operator=(const InstanceChannel &) = delete;

    // The socket and lock paths for an executable (in $XDG_RUNTIME_DIR).
    static QString socketPathFor(const QString &exePath);
    static QString lockPathFor(const QString &exePath);
    QString socketPath() const { return m_socketPath; }

    // Takes the instance lock when it is free and starts listening: true when
    // this process is the first (the running instance from now on), false
    // when another instance of the same executable holds the lock.
    bool becomeFirst();
    bool isFirst() const { return m_lockFd >= 0; }

    // Server side, set by whoever receives the requests (the main window):
    // copy-data returns the answer (no handler: 1); show and close return
    // nothing. The close handler ends the instance; the sender's answer is
    // held back until finishClose(). Handlers are called from the event loop,
    // one frame of a connection at a time; one may run a nested event loop
    // (other requests are served meanwhile), but its sender waits for the
    // answer only as long as its own time limit.
    std::function<quint32(quint32 id, const QString &text, bool hasData)> copyDataHandler;
    std::function<void()> showHandler;
    std::function<void()> closeHandler;

    // Called once the instance has saved and ended its work (also by the
    // destructor): stops listening, releases the lock and then answers every
    // pending close request, so their senders go on only after this point.
    void finishClose();
    // Stops taking requests while the lock is kept (the instance is ending);
    // a close request does this by itself.
    void stopListening();

    // Client side: requests to the running instance. Each connects (waiting
    // for an instance that holds the lock but is not listening yet), sends
    // one frame and waits up to timeoutMs for the answer; no value when the
    // instance could not be reached or gave no answer.
    std::optional<quint32> sendCopyData(quint32 id, const QString &text, int timeoutMs = 10000);
    bool sendShow(int timeoutMs = 5000);
    // Returns once the running instance has answered (after its last save,
    // with its lock let go) or, ending without an answer, its process has
    // gone; false when it was still running when timeoutMs ran out.
    bool sendClose(int timeoutMs = 60000);

    // Raw client exchange (also used by the tests for malformed frames).
    std::optional<quint32> exchange(const QByteArray &frame, int timeoutMs);
    static QByteArray frame(quint32 type, quint32 id, const QByteArray &data);
    static QByteArray copyDataBytes(const QString &text);

    // Connections refused so far (wrong user, bad frame, time-out).
    int refusedCount() const { return m_refused; }

signals:
    // Refusals and failures, for the program's log (level 1 error, 2 warning).
    void logLine(int level, const QString &text);

private:
    struct Frame;
    // peerPid: the process that answered the connection, when one did.
    std::optional<quint32> exchange(const QByteArray &frame, int timeoutMs, qint64 *peerPid);
    struct Connection;
    void onNewConnection();
    void onReadyRead(Connection *c);
    // Checks what is in the buffer; a whole frame is taken out and its
    // handler queued. False when the connection stops reading for now (a
    // frame is taken or being served) or is gone.
    bool takeFrame(Connection *c);
    void serve(const QPointer<QLocalSocket> &socket, const Frame &f);
    Connection *connectionFor(const QLocalSocket *socket) const;
    void refuse(Connection *c, const QString &why);
    void drop(Connection *c);
    bool lockIsFree() const;

    QString m_socketPath;
    QString m_lockPath;
    int m_lockFd = -1;
    QLocalServer *m_server = nullptr;
    QList<Connection *> m_connections;
    QList<QPointer<QLocalSocket>> m_pendingClose;
    int m_refused = 0;
    bool m_finished = false;
};
