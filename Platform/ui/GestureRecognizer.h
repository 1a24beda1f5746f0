#pragma once

#include "Platform/ui/Object.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class View;

// Recognises a gesture on its view and sends its actions, in the order they were added.
class GestureRecognizer : public Object {
    ZUMI_UI_OBJECT(GestureRecognizer, Object)
public:
    using Action = std::function<void(const std::shared_ptr<GestureRecognizer>& recognizer)>;

    std::shared_ptr<View> view() const { return m_view.lock(); }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

    // The same target and action added twice is kept once.
    void addTarget(const void* target, std::string action, Action handler);
    void addAction(Action handler) { addTarget(nullptr, {}, std::move(handler)); }
    void removeTarget(const void* target, const std::string& action);

    // The gesture happened: the actions run (nothing when the recogniser is disabled).
    void recognize();

    // Kept by the view.
    void setView(const std::shared_ptr<View>& view) { m_view = view; }

private:
    struct Entry {
        const void* target;
        std::string action;
        Action handler;
    };
    std::weak_ptr<View> m_view;
    bool m_enabled { true };
    std::vector<Entry> m_entries;
};

class TapGestureRecognizer : public GestureRecognizer {
    ZUMI_UI_OBJECT(TapGestureRecognizer, GestureRecognizer)
public:
    unsigned numberOfTapsRequired() const { return m_taps; }
    void setNumberOfTapsRequired(unsigned taps) { m_taps = taps; }

    void decodeStoryboardProperties(StoryboardDecoder&) override;

private:
    unsigned m_taps { 1 };
};

}
