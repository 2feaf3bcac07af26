#pragma once

#include <atomic>
#include <memory>

#include <QByteArray>
#include <QEvent>
#include <QPointer>
#include <QString>

class QObject;

// One request for the HTTP worker. Created by StartHttpRequest, owned by its
// worker thread while the request runs, then by the receiver of the reply.
struct HttpRequest
{
    HttpRequest() { ++s_alive; }
    ~HttpRequest() { --s_alive; }
    HttpRequest(const HttpRequest &) = delete;
    HttpRequest &operator=(const HttpRequest &) = delete;

    QPointer<QObject> hWnd;  // receives the reply
    int message = 0;         // event type of the reply; 0: nobody wants it, the worker frees the record
    QString url;             // may carry a user name and a password in front of the host
    QString username;        // used when the URL carries none
    QString password;
    bool post = false;
    QString body;
    quint32 statusCode = 0;  // 0: no response
    QString headers;         // in: extra request header lines ("\r\n"); out: the raw response headers
    QByteArray response;     // the body, as received
    int tag = 0;             // the caller's, returned untouched
    QString logUrl;          // what the log may show of the URL, when url holds secrets in its path

    // Records alive in this process (they are handed between threads; this
    // shows that none is lost).
    static int alive() { return s_alive.load(); }

private:
    static inline std::atomic<int> s_alive{0};
};

// The reply: posted to hWnd with the request's message as its type. The event
// owns the record; the receiver takes it (and then frees it). An event that is
// never delivered frees the record with itself.
class HttpReplyEvent final : public QEvent
{
public:
    HttpReplyEvent(int type, std::unique_ptr<HttpRequest> request)
        : QEvent(static_cast<QEvent::Type>(type)), m_request(std::move(request))
    {
    }
    HttpRequest *request() const { return m_request.get(); }
    std::unique_ptr<HttpRequest> take() { return std::move(m_request); }

private:
    std::unique_ptr<HttpRequest> m_request;
};

// Builds the reply event that carries the finished record to hWnd; it takes
// the record. The default makes an HttpReplyEvent; the program installs the
// main window's own message type at start-up. A plain function, called on the
// user-interface thread.
using HttpReplyEventMaker = QEvent *(*)(int message, std::unique_ptr<HttpRequest> request);
void SetHttpReplyEventMaker(HttpReplyEventMaker maker);

// Starts a request on a thread of its own; the result always comes later as
// the reply event (or not at all when message is 0). Call on the thread that
// owns window (the user-interface thread). When no thread can be started the
// request fails at once and its reply is posted right away. The log shows
// only scheme, host, port and path of url, or of logUrl when that is given
// (a URL filled in from a template with a password in its path).
void StartHttpRequest(QObject *window, int message, const QString &url, bool post = false,
                      const QString &body = {}, const QString &headers = {},
                      const QString &username = {}, const QString &password = {}, int tag = 0,
                      const QString &logUrl = {});

// The worker's body: performs the request and posts or frees the record.
// Takes ownership of request. Runs on any thread; blocks.
void HttpRequestThread(HttpRequest *request);

// Limits of every request beyond the 10-second connect time-out: a transfer
// that moves less than one byte a second for stallMs is given up, and a body
// larger than maxBodyBytes is refused. Both end the request as failed.
struct HttpLimits
{
    int stallMs = 30000;
    qint64 maxBodyBytes = 32 * 1024 * 1024;
};
void SetHttpLimits(const HttpLimits &limits);
HttpLimits httpLimits();
