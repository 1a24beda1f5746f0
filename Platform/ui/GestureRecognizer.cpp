/*
 * Keeps an ordered list of target-action entries and, when recognize runs on the main thread,
 * calls each entry's handler with the recogniser itself. The tap subclass adds only a tap count
 * read from storyboards.
 */
#include "Platform/ui/GestureRecognizer.h"

#include "Platform/dispatch/MainQueue.h"
#include "Platform/ui/StoryboardDecoder.h"

#include <limits>

namespace platform::ui {

void GestureRecognizer::addTarget(const void* target, std::string action, Action handler)
{
    // Only named entries are checked for duplicates, so every addAction entry (null target, empty
    // action) is kept, even the same handler twice.
    if (target || !action.empty()) {
        for (auto& entry : m_entries) {
            if (entry.target == target && entry.action == action)
                return;
        }
    }
    m_entries.push_back({ target, std::move(action), std::move(handler) });
}

void GestureRecognizer::removeTarget(const void* target, const std::string& action)
{
    // A null target or an empty action matches any entry, so removeTarget(nullptr, "") clears them
    // all.
    std::erase_if(m_entries, [&](auto& entry) {
        return (!target || entry.target == target) && (action.empty() || entry.action == action);
    });
}

void GestureRecognizer::recognize()
{
    dispatch::assertMainThread();
    if (!m_enabled)
        return;
    auto self = sharedAs<GestureRecognizer>();
    // Loops over a copy, so a handler that adds or removes entries does not disturb this pass.
    for (auto entries = m_entries; auto& entry : entries) {
        if (entry.handler)
            entry.handler(self);
    }
}

void TapGestureRecognizer::decodeStoryboardProperties(StoryboardDecoder& decoder)
{
    // Accepts 1 up to the largest unsigned; an absent or out-of-range value leaves the current
    // count.
    if (auto taps = decoder.integer("numberOfTapsRequired", 1, std::numeric_limits<unsigned>::max()))
        m_taps = static_cast<unsigned>(*taps);
}

}
