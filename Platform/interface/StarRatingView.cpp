/*
 * Holds a rating clamped to 0 through 5 and announces each real change, first to key-value
 * observers and then as a value-changed control event. Storyboard decoding sets the value
 * silently.
 */
#include "Platform/interface/StarRatingView.h"

#include "Platform/ui/ClassRegistry.h"
#include "Platform/ui/StoryboardDecoder.h"

#include <algorithm>
#include <sstream>

namespace platform::interface {

ZUMI_UI_REGISTER(StarRatingView)

void StarRatingView::setRating(double rating)
{
    // For example, 7 becomes 5, and if the rating is already 5 nothing is sent.
    rating = std::clamp(rating, 0.0, maximumRating);
    if (rating == m_rating)
        return;
    auto old = m_rating;
    m_rating = rating;
    didChangeValueForKey("rating", old, rating);
    sendActionsForControlEvents(ui::ControlEventValueChanged);
}

ui::DriverResult StarRatingView::rateAsUser(double rating)
{
    auto self = sharedAs<StarRatingView>();
    // A refusal returns before the rating changes.
    if (auto check = ui::Driver::checkTappable(self); !check)
        return check;
    setRating(rating);
    return ui::DriverResult::done();
}

std::optional<std::string> StarRatingView::snapshotText() const
{
    std::ostringstream out;
    out << "rating " << m_rating << " of 5";
    return out.str();
}

void StarRatingView::decodeStoryboardProperties(ui::StoryboardDecoder& decoder)
{
    ui::Control::decodeStoryboardProperties(decoder);
    if (auto rating = decoder.number("rating"))
        m_rating = std::clamp(*rating, 0.0, maximumRating);
}

}
