/*
 * Writes user messages and log lines to standard error. logLine and setLogSink share one sink,
 * created on first use and guarded by one mutex, so swapping it never races a log call from
 * another thread.
 */
#include "base/messages.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace tarvimo {

void StderrMessages::warning(std::string_view text)
{
    std::fprintf(stderr, "warning: %.*s\n", static_cast<int>(text.size()), text.data());
}

void StderrMessages::information(std::string_view text)
{
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

bool StderrMessages::question(std::string_view text)
{
    std::fprintf(stderr, "%.*s [%s]\n", static_cast<int>(text.size()), text.data(), answer_ ? "yes" : "no");
    return answer_;
}

namespace {

std::mutex logMutex;
LogSink& logSink()
{
    static LogSink sink;
    return sink;
}

} // namespace

void logLine(std::string_view text)
{
    std::lock_guard lock(logMutex);
    // The sink runs with the mutex held, so it must not call logLine or setLogSink itself.
    if (logSink())
        logSink()(text);
    else
        std::fprintf(stderr, "tarvimo: %.*s\n", static_cast<int>(text.size()), text.data());
}

LogSink setLogSink(LogSink sink)
{
    std::lock_guard lock(logMutex);
    return std::exchange(logSink(), std::move(sink));
}

} // namespace tarvimo
