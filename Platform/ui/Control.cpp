/*
 * Keeps a control's target-action table and runs its handlers when events are sent. addTarget
 * stores each event bit it is given as its own entry, so removal, lookups and counts each test one
 * bit. sendActionsForControlEvents walks the requested bits from lowest to highest and runs the
 * matching handlers in the order they were added. userTap sets and clears the highlight around
 * touch down and touch up inside.
 */
#include "Platform/ui/Control.h"

#include "Platform/dispatch/MainQueue.h"
#include "Platform/ui/StoryboardDecoder.h"

namespace platform::ui {

void Control::addTarget(const void* target, std::string action, unsigned events, Action handler)
{
    dispatch::assertMainThread();
    // The loop ends when the shift pushes the bit out of the unsigned; with
    // TouchDown|TouchUpInside (1 | 64) it stores two entries, one for bit 1 and one for bit 64.
    for (unsigned bit = 1; bit; bit <<= 1) {
        if (!(events & bit))
            continue;
        // Only named actions are deduplicated; an entry with no target and no name is added again
        // on each call.
        if (target || !action.empty()) {
            if (hasAction(target, action, bit))
                continue;
        }
        m_entries.push_back({ target, action, bit, handler });
    }
}

void Control::removeTarget(const void* target, const std::string& action, unsigned events)
{
    std::erase_if(m_entries, [&](auto& entry) {
        // A null target or an empty name matches anything, and an entry is removed when its single
        // event bit is among events.
        return (!target || entry.target == target) && (action.empty() || entry.action == action) && (entry.events & events);
    });
}

bool Control::hasAction(const void* target, const std::string& action, unsigned event) const
{
    for (auto& entry : m_entries) {
        if (entry.target == target && entry.action == action && (entry.events & event))
            return true;
    }
    return false;
}

std::vector<std::string> Control::actionsForTarget(const void* target, unsigned event) const
{
    std::vector<std::string> result;
    for (auto& entry : m_entries) {
        if (entry.target == target && (entry.events & event))
            result.push_back(entry.action);
    }
    return result;
}

size_t Control::actionCount(unsigned event) const
{
    size_t count = 0;
    for (auto& entry : m_entries)
        count += (entry.events & event) ? 1 : 0;
    return count;
}

void Control::sendActionsForControlEvents(unsigned events)
{
    dispatch::assertMainThread();
    // The same shared handle is passed as sender to every handler of this send.
    auto self = sharedAs<Control>();
    for (unsigned bit = 1; bit; bit <<= 1) {
        if (!(events & bit))
            continue;
        // Actions added while the event is sent wait for the next one.
        auto entries = m_entries;
        // Because this is a copy, an action that a handler removes still runs for the current
        // event.
        for (auto& entry : entries) {
            if ((entry.events & bit) && entry.handler)
                entry.handler(self);
        }
    }
}

unsigned Control::state() const
{
    unsigned state = ControlStateNormal;
    if (m_highlighted)
        state |= ControlStateHighlighted;
    if (!m_enabled)
        state |= ControlStateDisabled;
    if (m_selected)
        state |= ControlStateSelected;
    return state;
}

void Control::userTap()
{
    if (!m_enabled)
        return;
    auto self = sharedAs<Control>();
    // Highlighted is true while touch down handlers run and false again before touch up inside is
    // sent.
    setHighlighted(true);
    sendActionsForControlEvents(ControlEventTouchDown);
    setHighlighted(false);
    sendActionsForControlEvents(ControlEventTouchUpInside);
}

void Control::decodeStoryboardProperties(StoryboardDecoder& decoder)
{
    View::decodeStoryboardProperties(decoder);
    // A property absent from the storyboard leaves the current value as it is.
    if (auto enabled = decoder.boolean("enabled"))
        setEnabled(*enabled);
    if (auto selected = decoder.boolean("selected"))
        setSelected(*selected);
}

}
