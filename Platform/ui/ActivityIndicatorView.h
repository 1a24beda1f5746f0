/*
 * Declares a spinner view whose style and optional color are stored settings and nothing more,
 * while its visibility is driven by two flags: whether it is animating and whether it hides when
 * stopped. The setters and the start and stop calls keep the hidden state in step with them.
 */
#pragma once

#include "Platform/ui/View.h"

namespace platform::ui {

enum class ActivityIndicatorStyle {
    WhiteLarge,
    White,
    Gray,
};

// A spinner. While it hides when stopped (the default), stopping hides it and starting shows it.
class ActivityIndicatorView : public View {
    ZUMI_UI_OBJECT(ActivityIndicatorView, View)
public:
    ActivityIndicatorView();
    explicit ActivityIndicatorView(ActivityIndicatorStyle style);

    ActivityIndicatorStyle style() const { return m_style; }
    void setStyle(ActivityIndicatorStyle style) { m_style = style; }
    std::optional<graphics::Color> color() const { return m_color; }
    void setColor(std::optional<graphics::Color> color) { m_color = color; }
    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool hides);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }

    std::optional<std::string> snapshotText() const override;
    void decodeStoryboardProperties(StoryboardDecoder&) override;

private:
    ActivityIndicatorStyle m_style { ActivityIndicatorStyle::White };
    std::optional<graphics::Color> m_color;
    bool m_hidesWhenStopped { true };
    // Only this flag decides what snapshotText reports; the view's hidden state does not.
    bool m_animating { false };
};

}
