#include "Platform/foundation/Log.h"

#include <cstdio>
#include <mutex>

namespace platform::foundation {

namespace {
std::mutex logMutex;
LogSink currentSink;
std::optional<bool> debugOverride;
}

void log(std::string_view entry)
{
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
    if (debugOverride)
        return *debugOverride;
#ifdef ZUMI_DEBUG_BUILD
    return true;
#else
    return false;
#endif
}

void setDebugBuildForTesting(std::optional<bool> debug)
{
    debugOverride = debug;
}

}
