#include "engine/EngineLog.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <strings.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "core/Log.h"
#include "engine/EngineState.h"

namespace {

void writeToLibraryLog(const char *sender, int level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    pj_log(sender, level, format, args);
    va_end(args);
}

void engineSink(const QString &sender, int level, const QString &text)
{
    if (!engineState().sipStarted.load() || pj_log_get_level() < 3 || level > pj_log_get_level())
        return;
    // A thread the library does not know (a Qt worker) must be registered
    // before it may use the library's log.
    if (!pj_thread_is_registered()) {
        static thread_local pj_thread_desc desc;
        pj_thread_t *thread = nullptr;
        if (pj_thread_register("logger", desc, &thread) != PJ_SUCCESS)
            return;
    }
    const QByteArray from = sender.toUtf8();
    const QByteArray line = text.toUtf8();
    writeToLibraryLog(from.constData(), level, "%s", line.constData());
}

// The library's console output: dropped, the log file (when on) has it all.
void discardConsole(int, const char *, int) {}

// The log file, opened by us without following a link and written line by
// line with write(2): nothing waits in a buffer for a flush that never comes,
// and "View Log File" and a crash report see every line logged so far.
std::mutex logFileLock;
int logFileFd = -1;

void writeAll(const char *data, size_t length)
{
    for (size_t done = 0; done < length;) {
        const ssize_t n = ::write(logFileFd, data + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

// Some notices the library repeats for every audio frame, such as a sound
// device's delay buffer running under (about 100 lines a second in a call):
// they would bury everything else. Of one kind of one-line notice (the same
// text once its digits are left aside), the first few in 10 s are written;
// the rest of those 10 s are counted and said in one line.
constexpr auto kRepeatWindow = std::chrono::seconds(10);
constexpr int kRepeatsWritten = 3;
struct Repeats
{
    std::chrono::steady_clock::time_point since;
    int seen = 0;
    std::string sample;
};
std::unordered_map<std::string, Repeats> repeats; // guarded by logFileLock

void writeLeftOut(const Repeats &r)
{
    if (r.seen <= kRepeatsWritten)
        return;
    const std::string text = "                        (" + std::to_string(r.seen - kRepeatsWritten)
                             + " more like this left out: " + r.sample + ")\r\n";
    writeAll(text.data(), text.size());
}

// Whether a line is to be written now; logFileLock held.
bool passRepeats(const char *line, int length)
{
    const char *end = line + length;
    while (end > line && (end[-1] == '\n' || end[-1] == '\r'))
        --end;
    if (std::find(line, end, '\n') != end)
        return true; // a SIP message or other multi-line entry: always whole
    std::string key;
    key.reserve(size_t(end - line));
    for (const char *c = line; c != end; ++c) {
        if (*c < '0' || *c > '9')
            key.push_back(*c);
    }
    const auto now = std::chrono::steady_clock::now();
    if (repeats.size() > 256)
        repeats.clear();
    Repeats &r = repeats[key];
    if (r.seen > 0 && now - r.since >= kRepeatWindow) {
        writeLeftOut(r);
        r.seen = 0;
    }
    if (r.seen == 0)
        r.since = now;
    ++r.seen;
    if (r.seen <= kRepeatsWritten)
        return true;
    // The text after the time stamp, as an example of what was left out.
    const char *text = line;
    while (text != end && *text != ' ')
        ++text;
    while (text != end && *text == ' ')
        ++text;
    r.sample.assign(text, end);
    return false;
}

// SRTP master keys stay out of the file: the SDES key of a crypto attribute
// (in every SIP message logged whole) and the key the SRTP transport prints
// as it starts are replaced by a mark; every other character stays.
constexpr std::string_view kHiddenKey = "[hidden]";
using KeySpan = std::pair<size_t, size_t>; // offsets of a key in the line

const char *findText(const char *from, const char *end, std::string_view text)
{
    return static_cast<const char *>(::memmem(from, size_t(end - from), text.data(), text.size()));
}

bool isBase64(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'
           || c == '=';
}

const char *base64End(const char *from, const char *end)
{
    while (from != end && isBase64(*from))
        ++from;
    return from;
}

// "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:<key||salt>|2^20|1:4;inline:…":
// each key up to its lifetime or MKI.
void cryptoKeys(const char *line, const char *end, std::vector<KeySpan> &keys)
{
    constexpr std::string_view attribute = "a=crypto:";
    constexpr std::string_view method = "inline:";
    for (const char *at = findText(line, end, attribute); at; at = findText(at, end, attribute)) {
        const bool wordStart = at == line || !(std::isalnum(static_cast<unsigned char>(at[-1])) || at[-1] == '_');
        at += attribute.size();
        if (!wordStart)
            continue;
        const char *eol = at;
        while (eol != end && *eol != '\r' && *eol != '\n')
            ++eol;
        for (const char *c = at; size_t(eol - c) >= method.size(); ++c) {
            // The key method is read without regard to case, as the library does.
            if (::strncasecmp(c, method.data(), method.size()) != 0)
                continue;
            const char *key = c + method.size();
            const char *keyEnd = base64End(key, eol);
            if (keyEnd != key)
                keys.emplace_back(size_t(key - line), size_t(keyEnd - line));
            c = keyEnd - 1;
        }
        at = eol;
    }
}

// Whether "key=" at p is the SRTP transport's "TX: <suite> key=" or
// "RX: <suite> key=", logged by a sender named "srtp…".
bool isSrtpKeyLine(const char *line, const char *p)
{
    const char *bol = p;
    while (bol != line && bol[-1] != '\n')
        --bol;
    const char *c = p;
    if (c == bol || *--c != ' ')
        return false;
    const char *suiteEnd = c;
    while (c != bol && c[-1] != ' ')
        --c;
    if (c == suiteEnd || c - bol < 4 || (std::memcmp(c - 4, "TX: ", 4) != 0 && std::memcmp(c - 4, "RX: ", 4) != 0))
        return false;
    c -= 4;
    // Before the text: the thread-switch mark, the indent and the sender.
    const char *beforeText = c;
    while (c != bol && (c[-1] == ' ' || c[-1] == '!' || c[-1] == '.'))
        --c;
    if (c == beforeText)
        return false;
    const char *senderEnd = c;
    while (c != bol && c[-1] != ' ')
        --c;
    return senderEnd - c >= 4 && std::memcmp(c, "srtp", 4) == 0;
}

void srtpKeys(const char *line, const char *end, std::vector<KeySpan> &keys)
{
    constexpr std::string_view marker = "key=";
    for (const char *at = findText(line, end, marker); at; at = findText(at + marker.size(), end, marker)) {
        if (!isSrtpKeyLine(line, at))
            continue;
        const char *key = at + marker.size();
        const char *keyEnd = base64End(key, end);
        if (keyEnd != key)
            keys.emplace_back(size_t(key - line), size_t(keyEnd - line));
    }
}

// Whether "key=" or "a=crypto:" is in the line: one pass over its '=' signs,
// so that the lines without either (nearly all) cost next to nothing.
bool mayHoldKey(const char *line, const char *end)
{
    for (const char *c = line; (c = static_cast<const char *>(std::memchr(c, '=', size_t(end - c)))); ++c) {
        if (c - line >= 3 && std::memcmp(c - 3, "key", 3) == 0)
            return true;
        if (c != line && c[-1] == 'a' && end - c > 7 && std::memcmp(c + 1, "crypto:", 7) == 0)
            return true;
    }
    return false;
}

// The line with its keys replaced, in out; false (and out untouched) when it
// holds none.
bool hideKeys(const char *line, size_t length, std::string &out)
{
    const char *end = line + length;
    if (!mayHoldKey(line, end))
        return false;
    std::vector<KeySpan> keys;
    cryptoKeys(line, end, keys);
    srtpKeys(line, end, keys);
    if (keys.empty())
        return false;
    std::sort(keys.begin(), keys.end());
    out.reserve(length);
    size_t done = 0;
    for (const auto &[from, to] : keys) {
        if (from < done)
            continue;
        out.append(line + done, from - done);
        out.append(kHiddenKey);
        done = to;
    }
    out.append(line + done, length - done);
    return true;
}

void writeLogFile(int, const char *line, int length)
{
    if (length <= 0)
        return;
    // Keys are hidden before the repeat count sees the line, so that a line
    // left out and counted is said without its key too.
    std::string hidden;
    if (hideKeys(line, size_t(length), hidden)) {
        line = hidden.data();
        length = int(hidden.size());
    }
    std::lock_guard<std::mutex> lock(logFileLock);
    if (logFileFd < 0 || !passRepeats(line, length))
        return;
    writeAll(line, size_t(length));
}

} // namespace

bool OpenLogFile(const QString &path)
{
    CloseLogFile();
    // Emptied at each start of the engine, as the library's own file was; a
    // link in its place is not followed.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    ::fchmod(fd, 0600);
    std::lock_guard<std::mutex> lock(logFileLock);
    logFileFd = fd;
    return true;
}

void CloseLogFile()
{
    std::lock_guard<std::mutex> lock(logFileLock);
    if (logFileFd >= 0) {
        for (const auto &[key, r] : repeats)
            writeLeftOut(r);
        ::close(logFileFd);
    }
    repeats.clear();
    logFileFd = -1;
}

void FillLoggingConfig(pjsua_logging_config &log, bool enableLog, const QString &logFile)
{
    pjsua_logging_config_default(&log);
    log.cb = &discardConsole;
    log.console_level = 0;
    if (enableLog && !logFile.isEmpty() && OpenLogFile(logFile)) {
        log.decor |= PJ_LOG_HAS_CR;
        // Every line the library formats comes to our writer.
        log.cb = &writeLogFile;
        log.console_level = log.level;
    } else {
        log.level = 0;
        log.msg_logging = PJ_FALSE;
    }
}

void InstallEngineLogSink()
{
    SetLogSink(&engineSink);
}

void RemoveEngineLogSink()
{
    SetLogSink(nullptr);
}
