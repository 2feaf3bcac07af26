/*
 * Runs HTTP and HTTPS requests with libcurl, each on a detached thread of its own, and posts the
 * finished record to a Qt object as an event. StartHttpRequest fills the record and hands it to
 * HttpRequestThread, which calls perform for the transfer and deliver for the reply. The record
 * has one owner at a time along that path and comes back with the response written into it. A
 * status code of 0 tells the receiver that no complete response was obtained. The limits and the
 * event maker are shared by all requests and therefore atomic.
 */
#include "core/HttpRequest.h"

#include <mutex>
#include <system_error>
#include <thread>

#include <curl/curl.h>

#include <QCoreApplication>
#include <QStringList>

#include "core/Log.h"

namespace {

constexpr long kConnectTimeoutMs = 10000;
const char *const kUserAgent = "ZUNTA Teb";
const char *const kFormContentType = "Content-Type: application/x-www-form-urlencoded";
// Response header lines kept at most (each is already limited by the library).
constexpr qsizetype kMaxHeaderBytes = 256 * 1024;

std::atomic<int> limitStallMs{HttpLimits{}.stallMs};
std::atomic<qint64> limitMaxBody{HttpLimits{}.maxBodyBytes};

const QString kSender = QStringLiteral("global");
std::atomic<HttpReplyEventMaker> replyEventMaker{nullptr};

// State for the two curl callbacks during one transfer. Headers gather here and reach the record
// only on success.
struct Transfer
{
    HttpRequest *request;
    QByteArray headers;
    qint64 maxBody;
    bool overCap = false;
};

// Checks the cap before appending, so the stored body never exceeds maxBody. overCap lets perform
// tell this abort from a network failure.
size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t n = size * count;
    if (t->request->response.size() + qint64(n) > t->maxBody) {
        t->overCap = true;
        return CURL_WRITEFUNC_ERROR; // ends the transfer
    }
    t->request->response.append(data, qsizetype(n));
    return n;
}

// Must return n even for lines it does not keep, since libcurl takes any other count as an error
// and ends the transfer. Lines over the size limit are dropped while the transfer goes on.
size_t onHeader(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t n = size * count;
    const QByteArray line(data, qsizetype(n));
    // A new status line starts the headers of another response (after an
    // authentication challenge, or "100 Continue"): keep only the last one.
    if (line.startsWith("HTTP/"))
        t->headers.clear();
    if (line == "\r\n" || line == "\n")
        return n;
    if (t->headers.size() + line.size() <= kMaxHeaderBytes)
        t->headers.append(line);
    return n;
}

// The URL as it may appear in the log: scheme, host, port and path only. A
// user name, a password or a query (which may carry credentials filled in
// from a template) is never logged.
QString urlForLog(CURLU *u)
{
    // libcurl allocates the string, so it is released with curl_free. A part the URL lacks comes
    // back empty.
    auto part = [u](CURLUPart what) {
        char *s = nullptr;
        QString out;
        if (curl_url_get(u, what, &s, 0) == CURLUE_OK && s)
            out = QString::fromUtf8(s);
        curl_free(s);
        return out;
    };
    QString text = part(CURLUPART_SCHEME) + QStringLiteral("://") + part(CURLUPART_HOST);
    const QString port = part(CURLUPART_PORT);
    if (!port.isEmpty())
        text += QLatin1Char(':') + port;
    return text + part(CURLUPART_PATH);
}

// Carries the finished record to its receiver. The hop through the
// application object's thread lets the receiver's pointer be checked on the
// thread that destroys it; a record whose receiver is gone is freed.
void deliver(std::unique_ptr<HttpRequest> request)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || request->message == 0 || request->hWnd.isNull())
        return; // freed here
    // The record is move-only; the shared holder makes the lambda copyable, and frees the record
    // if the lambda never runs.
    auto holder = std::make_shared<std::unique_ptr<HttpRequest>>(std::move(request));
    QMetaObject::invokeMethod(
        app,
        [holder] {
            std::unique_ptr<HttpRequest> r = std::move(*holder);
            if (!r)
                return;
            QObject *receiver = r->hWnd.data();
            if (!receiver)
                return;
            const int type = r->message;
            const HttpReplyEventMaker maker = replyEventMaker.load();
            // postEvent takes ownership of the event, and the record travels inside it. Without a
            // registered maker a plain HttpReplyEvent is used.
            QCoreApplication::postEvent(receiver, maker ? maker(type, std::move(r)) : new HttpReplyEvent(type, std::move(r)));
        },
        Qt::QueuedConnection);
}

// Blocks until the transfer ends. Early returns leave the status code at the 0 set by
// HttpRequestThread, so they reach the receiver as failures.
void perform(HttpRequest &r)
{
    // On the request's own thread: the first request loads the library.
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURLU *u = curl_url();
    if (!u)
        return;
    const QByteArray urlBytes = r.url.toUtf8();
    if (curl_url_set(u, CURLUPART_URL, urlBytes.constData(), 0) != CURLUE_OK) {
        LogLine(kSender, 2, QStringLiteral("HTTP request with an unusable URL"));
        curl_url_cleanup(u);
        return;
    }
    auto take = [u](CURLUPart what, unsigned flags = 0) {
        char *s = nullptr;
        QByteArray out;
        if (curl_url_get(u, what, &s, flags) == CURLUE_OK && s)
            out = s;
        curl_free(s);
        return out;
    };
    const QByteArray scheme = take(CURLUPART_SCHEME).toLower();
    if (scheme != "http" && scheme != "https") {
        LogLine(kSender, 2, QStringLiteral("HTTP request refused: scheme \"%1\" is not http or https")
                                .arg(QString::fromUtf8(scheme)));
        curl_url_cleanup(u);
        return;
    }
    QString logUrl;
    // A separate log URL, when given, is shown in place of the real one. It is cut down the same
    // way, and text that does not parse is logged as "(hidden)".
    if (r.logUrl.isEmpty()) {
        logUrl = urlForLog(u);
    } else if (CURLU *shown = curl_url()) {
        const QByteArray text = r.logUrl.toUtf8();
        logUrl = curl_url_set(shown, CURLUPART_URL, text.constData(), 0) == CURLUE_OK ? urlForLog(shown)
                                                                                      : QStringLiteral("(hidden)");
        curl_url_cleanup(shown);
    }

    // Credentials: the URL's own, else the record's. They go to the library
    // apart from the URL, which is sent without them.
    QByteArray user = take(CURLUPART_USER, CURLU_URLDECODE);
    QByteArray password = take(CURLUPART_PASSWORD, CURLU_URLDECODE);
    // User name and password are replaced together, so a password from the URL is never paired
    // with the record's user name.
    if (user.isEmpty()) {
        user = r.username.toUtf8();
        password = r.password.toUtf8();
    }
    curl_url_set(u, CURLUPART_USER, nullptr, 0);
    curl_url_set(u, CURLUPART_PASSWORD, nullptr, 0);

    // The headers member serves both ways: request lines are taken out first, and it is then
    // cleared for the response headers.
    const QStringList headerLines = r.headers.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    r.headers.clear();

    QByteArray body = r.body.toUtf8();
    curl_slist *headers = nullptr;
    if (r.post) {
        if (body.isEmpty()) {
            const QByteArray query = take(CURLUPART_QUERY);
            if (!query.isEmpty() || urlBytes.contains('?')) {
                body = query; // already the URL's bytes, UTF-8
                curl_url_set(u, CURLUPART_QUERY, nullptr, 0);
            }
        }
        // The form content type is only a default; any header line from the caller suppresses it.
        if (headerLines.isEmpty())
            headers = curl_slist_append(headers, kFormContentType);
    }
    for (const QString &line : headerLines)
        headers = curl_slist_append(headers, line.toUtf8().constData());

    CURL *h = curl_easy_init();
    if (!h) {
        curl_slist_free_all(headers);
        curl_url_cleanup(u);
        return;
    }
    Transfer t{&r, {}, limitMaxBody.load()};
    char error[CURL_ERROR_SIZE] = {};
    // The handle only refers to u, which must therefore outlive it; u is cleaned up last.
    curl_easy_setopt(h, CURLOPT_CURLU, u);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals, which do not mix with requests on several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Together with the limit of 1 byte per second this ends a stalled transfer. libcurl wants
    // whole seconds, so 1500 ms rounds up to 2, and the minimum is 1.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(qMax(1, (limitStallMs.load() + 999) / 1000)));
    // Redirects are not followed; the receiver gets the 3xx status and its headers.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    if (headers)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    if (r.post || !body.isEmpty()) {
        // The size has to be set before COPYPOSTFIELDS, which uses it to know how much to copy.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.constData());
        // Setting post fields turns the request into a POST, so a GET with a body needs its method
        // put back.
        if (!r.post)
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "GET");
    }
    // Both parts are needed: a user name without a password is not used at all.
    if (!user.isEmpty() && !password.isEmpty()) {
        // Answers the server's challenge with them; never sent unasked.
        curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    }

    const CURLcode rc = curl_easy_perform(h);
    if (rc == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        r.statusCode = quint32(status);
        r.headers = QString::fromLatin1(t.headers);
    } else {
        r.statusCode = 0;
        if (t.overCap) {
            // Drops the part already received, so the receiver does not take a cut-off body for a
            // whole one.
            r.response.clear();
            LogLine(kSender, 2, QStringLiteral("HTTP request to %1 refused: the body is larger than %2 bytes")
                                    .arg(logUrl).arg(t.maxBody));
        } else {
            LogLine(kSender, 2, QStringLiteral("HTTP request to %1 failed: %2")
                                    .arg(logUrl, QString::fromUtf8(*error ? error : curl_easy_strerror(rc))));
        }
    }
    curl_easy_cleanup(h);
    curl_slist_free_all(headers);
    curl_url_cleanup(u);
}

} // namespace

void SetHttpReplyEventMaker(HttpReplyEventMaker maker)
{
    replyEventMaker = maker;
}

// Requests read the limits while setting up their transfer, so one already running keeps its old
// values.
void SetHttpLimits(const HttpLimits &limits)
{
    limitStallMs = limits.stallMs;
    limitMaxBody = limits.maxBodyBytes;
}

HttpLimits httpLimits()
{
    return {limitStallMs.load(), limitMaxBody.load()};
}

// Takes ownership of the raw pointer at once. An empty URL skips the transfer but still delivers a
// reply.
void HttpRequestThread(HttpRequest *request)
{
    std::unique_ptr<HttpRequest> r(request);
    r->response.clear();
    r->statusCode = 0;
    if (!r->url.isEmpty())
        perform(*r);
    deliver(std::move(r));
}

void StartHttpRequest(QObject *window, int message, const QString &url, bool post, const QString &body,
                      const QString &headers, const QString &username, const QString &password, int tag,
                      const QString &logUrl)
{
    auto r = std::make_unique<HttpRequest>();
    r->hWnd = window;
    r->message = message;
    r->url = url;
    r->post = post;
    r->body = body;
    r->headers = headers;
    r->username = username;
    r->password = password;
    r->tag = tag;
    r->logUrl = logUrl;
    // Ownership passes to HttpRequestThread, which runs exactly once, either on the new thread or
    // in the handler below.
    HttpRequest *raw = r.release();
    try {
        std::thread(HttpRequestThread, raw).detach();
    } catch (const std::system_error &) {
        LogLine(kSender, 1, QStringLiteral("cannot start a thread for an HTTP request"));
        // With the URL cleared, the call below does no network work on the caller's thread and
        // just delivers a failed reply, so the receiver is not left waiting.
        raw->url.clear();
        HttpRequestThread(raw);
    }
}
