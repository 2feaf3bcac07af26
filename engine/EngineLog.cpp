#include "engine/EngineLog.h"

#include <cstdarg>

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

} // namespace

bool CreatePrivateFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    ::fchmod(fd, 0600);
    ::close(fd);
    return true;
}

void FillLoggingConfig(pjsua_logging_config &log, bool enableLog, const QString &logFile, QByteArray &logFileUtf8)
{
    pjsua_logging_config_default(&log);
    log.cb = &discardConsole;
    log.console_level = 0;
    if (enableLog && !logFile.isEmpty()) {
        log.decor |= PJ_LOG_HAS_CR;
        CreatePrivateFile(logFile);
        logFileUtf8 = logFile.toUtf8();
        log.log_filename = pj_str(logFileUtf8.data());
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
