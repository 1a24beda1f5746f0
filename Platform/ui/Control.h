#pragma once

#include "Platform/ui/View.h"

#include <functional>
#include <string>
#include <vector>

namespace platform::ui {

// Control events, as the platform numbers them.
enum ControlEvent : unsigned {
    ControlEventTouchDown = 1 << 0,
    ControlEventTouchUpInside = 1 << 6,
    ControlEventTouchCancel = 1 << 8,
    ControlEventValueChanged = 1 << 12,
    ControlEventEditingDidBegin = 1 << 16,
    ControlEventEditingChanged = 1 << 17,
    ControlEventEditingDidEnd = 1 << 18,
    ControlEventEditingDidEndOnExit = 1 << 19,
};

// Control states; a state with several flags is their combination.
enum ControlState : unsigned {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1 << 0,
    ControlStateDisabled = 1 << 1,
    ControlStateSelected = 1 << 2,
};

// A view that sends actions for events (target-action). The actions of one event run in the
// order in which they were added. The same target, action name and event added twice is kept
// once.
class Control : public View {
    ZUMI_UI_OBJECT(Control, View)
public:
    using Action = std::function<void(const std::shared_ptr<Control>& sender)>;

    // A target's action by name: `target` identifies the receiver (usually `this` of the object
    // whose member runs) and `action` names it ("cancelCall:").
    void addTarget(const void* target, std::string action, unsigned events, Action handler);
    // An action without a target; each call adds one.
    void addAction(unsigned events, Action handler) { addTarget(nullptr, {}, events, std::move(handler)); }
    // Removes the actions of a target (all of it for an empty name; every target for nullptr).
    void removeTarget(const void* target, const std::string& action, unsigned events);
    bool hasAction(const void* target, const std::string& action, unsigned event) const;
    std::vector<std::string> actionsForTarget(const void* target, unsigned event) const;
    size_t actionCount(unsigned event) const;

    // Runs the actions of each event named (the program, not the user).
    void sendActionsForControlEvents(unsigned events);

    bool isEnabled() const { return m_enabled; }
    virtual void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected) { m_selected = selected; }
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted) { m_highlighted = highlighted; }
    unsigned state() const;

    // The user taps the control: touch down, then touch up inside (unless disabled).
    virtual void userTap();

    void decodeStoryboardProperties(StoryboardDecoder&) override;

private:
    struct Entry {
        const void* target;
        std::string action;
        unsigned events;
        Action handler;
    };
    std::vector<Entry> m_entries;
    bool m_enabled { true };
    bool m_selected { false };
    bool m_highlighted { false };
};

}
