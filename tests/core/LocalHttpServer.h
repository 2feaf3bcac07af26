/*
 * Everything runs on signals in the server's own thread, so that thread needs a running event loop
 * for requests to be answered. accept() gives each socket a shared Conn; read() collects bytes in
 * it until header and body are complete, records the request in m_seen and asks the handler for an
 * HttpAnswer. The answer's kind then decides whether the reply is sent and closed, withheld, or
 * refilled as the client drains it.
 */
#pragma once

// A tiny HTTP/1.1 server on 127.0.0.1 for tests: it parses one request per
// connection, records it, and answers through a handler. Special answers:
// Stall (never answer) and Endless (send data until the client goes, bounded).

#include <functional>
#include <memory>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

namespace zt::test {

struct HttpSeen
{
    QByteArray method, path, body;
    QHash<QByteArray, QByteArray> headers; // names in lower case
};

struct HttpAnswer
{
    // Stall ignores the other fields; Endless uses the status, reason and headers but not the
    // body.
    enum Kind { Normal, Stall, Endless } kind = Normal;
    int status = 200;
    QByteArray reason = "OK";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

class LocalHttpServer
{
public:
    using Handler = std::function<HttpAnswer(const HttpSeen &)>;

    explicit LocalHttpServer(Handler handler) : m_handler(std::move(handler))
    {
        // Port 0 lets the system pick a free port, so servers running side by side do not collide;
        // port() reads the choice back.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
    }
    quint16 port() const { return m_server.serverPort(); }
    QByteArray base() const { return "http://127.0.0.1:" + QByteArray::number(port()); }
    const QList<HttpSeen> &seen() const { return m_seen; }
    qint64 endlessBytesSent() const { return m_endlessSent; }

private:
    struct Conn
    {
        QTcpSocket *socket;
        QByteArray buffer;
        bool answered = false;
    };

    void accept()
    {
        // One signal may stand for several waiting connections, hence the loop.
        while (QTcpSocket *s = m_server.nextPendingConnection()) {
            auto c = std::make_shared<Conn>(Conn{s, {}});
            // The lambda holds the Conn, so the Conn lives as long as the socket's connection to
            // it and goes when the socket is deleted.
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, c] { read(c); });
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    }

    void read(const std::shared_ptr<Conn> &c)
    {
        c->buffer += c->socket->readAll();
        if (c->answered)
            return;
        // A request may arrive in pieces; each call parses the buffer from its start and returns
        // until the blank line is there.
        const qsizetype end = c->buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        HttpSeen seen;
        const QList<QByteArray> lines = c->buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        seen.method = first.value(0);
        seen.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                seen.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = seen.headers.value("content-length", "0").toLongLong();
        if (seen.headers.value("expect").toLower() == "100-continue" && c->buffer.size() < end + 4 + length
            && !c->buffer.contains("HTTP/1.1 100")) {
            c->socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        // The 4 is the length of the blank line's "\r\n\r\n". Without Content-Length the body
        // counts as empty.
        if (c->buffer.size() < end + 4 + length)
            return;
        seen.body = c->buffer.mid(end + 4, length);
        // Set before the handler runs, so bytes that come later cannot trigger a second answer.
        c->answered = true;
        m_seen.append(seen);
        const HttpAnswer a = m_handler(seen);
        if (a.kind == HttpAnswer::Stall)
            return;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + a.reason + "\r\n";
        for (const auto &h : a.headers)
            out += h.first + ": " + h.second + "\r\n";
        if (a.kind == HttpAnswer::Endless) {
            out += "Connection: close\r\n\r\n";
            c->socket->write(out);
            QTcpSocket *s = c->socket;
            // Refill whenever the client has taken what was sent; bounded.
            auto more = [this, s] {
                // The total counts all connections of this server together. At 64 KiB a block, 512
                // MiB is reached after 8192 blocks; then the sending stops but the socket stays
                // open.
                if (m_endlessSent < 512LL * 1024 * 1024 && s->state() == QAbstractSocket::ConnectedState
                    && s->bytesToWrite() < 65536) {
                    s->write(QByteArray(65536, 'x'));
                    m_endlessSent += 65536;
                }
            };
            QObject::connect(s, &QTcpSocket::bytesWritten, s, more);
            more();
            return;
        }
        out += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\nConnection: close\r\n\r\n" + a.body;
        c->socket->write(out);
        // Closes only after the pending bytes are written, so the reply is not cut off.
        c->socket->disconnectFromHost();
    }

    Handler m_handler;
    QTcpServer m_server;
    QList<HttpSeen> m_seen;
    qint64 m_endlessSent = 0;
};

} // namespace zt::test
