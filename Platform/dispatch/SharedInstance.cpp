/*
 * Keeps named reset callbacks in a never-freed, mutex-guarded list; a name registered twice keeps
 * its first callback.
 */
#include "Platform/dispatch/SharedInstance.h"

#include <vector>

namespace platform::dispatch {

namespace {

struct Resets {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::function<void()>>> entries;
};

Resets& resets()
{
    static auto* list = new Resets;
    return *list;
}

}

void registerSharedStateReset(std::string name, std::function<void()> reset)
{
    auto& list = resets();
    std::lock_guard lock(list.mutex);
    for (auto& entry : list.entries) {
        if (entry.first == name)
            return;
    }
    list.entries.emplace_back(std::move(name), std::move(reset));
}

void resetSharedState()
{
    std::vector<std::function<void()>> pending;
    {
        auto& list = resets();
        std::lock_guard lock(list.mutex);
        // The callbacks are copied newest first under the lock and called without it, so a reset
        // may register another or use other shared state.
        for (auto it = list.entries.rbegin(); it != list.entries.rend(); ++it)
            pending.push_back(it->second);
    }
    for (auto& reset : pending)
        reset();
}

}
