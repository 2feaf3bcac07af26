/*
 * Passes log lines to one replaceable function, held in an atomic pointer that LogLine loads once
 * per line.
 */
#include "core/Log.h"

#include <atomic>

namespace {
std::atomic<LogSink> currentSink{nullptr};
}

LogSink SetLogSink(LogSink sink)
{
    return currentSink.exchange(sink);
}

void LogLine(const QString &sender, int level, const QString &text)
{
    if (LogSink sink = currentSink.load())
        sink(sender, level, text);
}
