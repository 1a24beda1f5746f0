#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

// The system log: one entry per call. Programs write to standard error; tests capture entries.
using LogSink = std::function<void(std::string_view entry)>;

void log(std::string_view entry);
// Replaces the sink; an empty function restores standard error. Returns the previous sink.
LogSink setLogSink(LogSink sink);

// Debug builds of the kit write the summaries of successful requests too; release builds do not.
bool isDebugBuild();
// Tests switch the build flavour to see both behaviours.
void setDebugBuildForTesting(std::optional<bool> debug);

}
