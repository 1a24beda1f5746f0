/*
 * Keeps the spinner's visibility in step with two flags, animating and hides-when-stopped, whether
 * they are set in code or decoded from a storyboard.
 */
#include "Platform/ui/ActivityIndicatorView.h"

#include "Platform/ui/StoryboardDecoder.h"

namespace platform::ui {

ActivityIndicatorView::ActivityIndicatorView()
{
    // A new spinner is stopped and hides when stopped, so it starts out hidden and never takes
    // touches.
    setUserInteractionEnabled(false);
    setHidden(true);
}

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style)
    : ActivityIndicatorView()
{
    m_style = style;
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides)
{
    m_hidesWhenStopped = hides;
    // A running spinner stays visible; the setting only takes effect once it stops.
    if (!m_animating)
        setHidden(hides);
}

void ActivityIndicatorView::startAnimating()
{
    m_animating = true;
    // With hides-when-stopped off, starting or stopping leaves the hidden state alone.
    if (m_hidesWhenStopped)
        setHidden(false);
}

void ActivityIndicatorView::stopAnimating()
{
    m_animating = false;
    if (m_hidesWhenStopped)
        setHidden(true);
}

std::optional<std::string> ActivityIndicatorView::snapshotText() const
{
    // The text follows the animating flag alone, so a stopped spinner that is still visible shows
    // nothing in a snapshot.
    if (!m_animating)
        return std::nullopt;
    return "spinner";
}

void ActivityIndicatorView::decodeStoryboardProperties(StoryboardDecoder& decoder)
{
    View::decodeStoryboardProperties(decoder);
    if (auto style = decoder.enumeration<ActivityIndicatorStyle>("style",
            { { "whiteLarge", ActivityIndicatorStyle::WhiteLarge }, { "white", ActivityIndicatorStyle::White }, { "gray", ActivityIndicatorStyle::Gray } }))
        m_style = *style;
    if (auto color = decoder.color("color"))
        m_color = *color;
    // Decoded before "animating", so that start or stop sees the storyboard's setting: with
    // hidesWhenStopped false and animating false, the spinner ends up visible.
    if (auto hides = decoder.boolean("hidesWhenStopped"))
        setHidesWhenStopped(*hides);
    if (auto animating = decoder.boolean("animating")) {
        if (*animating)
            startAnimating();
        else
            stopAnimating();
    }
}

}
