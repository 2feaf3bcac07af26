#include "engine/EngineLog.h"

#include <cerrno>
#include <cstdarg>
#include <mutex>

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

void writeLogFile(int, const char *line, int length)
{
    std::lock_guard<std::mutex> lock(logFileLock);
    if (logFileFd < 0 || length <= 0)
        return;
    for (ssize_t done = 0; done < length;) {
        const ssize_t n = ::write(logFileFd, line + done, size_t(length - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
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
    if (logFileFd >= 0)
        ::close(logFileFd);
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
