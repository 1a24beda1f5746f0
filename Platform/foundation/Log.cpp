/*
 * Routes log entries to a replaceable sink, or to standard error when none is set, and answers
 * whether this is a debug build, which tests may override.
 */
#include "Platform/foundation/Log.h"

#include "Platform/dispatch/SharedInstance.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace platform::foundation {

namespace {
std::mutex logMutex;
LogSink currentSink;
// -1: none; otherwise the override's value. Read on any thread that logs.
std::atomic<int> debugOverride { -1 };
}

void log(std::string_view entry)
{
    // Copied under the lock and called outside it, so a sink that replaces the sink does not
    // deadlock.
    LogSink sink;
    {
        std::lock_guard lock(logMutex);
        sink = currentSink;
    }
    if (sink) {
        sink(entry);
        return;
    }
    std::fprintf(stderr, "%.*s\n", static_cast<int>(entry.size()), entry.data());
}

LogSink setLogSink(LogSink sink)
{
    std::lock_guard lock(logMutex);
    auto previous = std::move(currentSink);
    currentSink = std::move(sink);
    return previous;
}

bool isDebugBuild()
{
    if (int debug = debugOverride.load(); debug >= 0)
        return debug == 1;
#ifdef ZUMI_DEBUG_BUILD
    return true;
#else
    return false;
#endif
}

void setDebugBuildForTesting(std::optional<bool> debug)
{
    // Registers a reset that clears the override, so resetting shared state undoes a test's
    // choice.
    dispatch::registerSharedStateReset("debugBuild", [] { setDebugBuildForTesting(std::nullopt); });
    debugOverride = debug ? (*debug ? 1 : 0) : -1;
}

}
