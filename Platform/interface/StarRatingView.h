#pragma once

#include "Platform/foundation/KeyValueObserving.h"
#include "Platform/ui/Control.h"
#include "Platform/ui/Driver.h"

namespace platform::interface {

// The five-star rating control: a rating from 0 to 5 (halves allowed), observable by key path
// "rating" (old and new value as numbers). A change of rating also sends value changed.
class StarRatingView : public ui::Control
    , public foundation::KeyValueObservable {
    ZUMI_UI_OBJECT(StarRatingView, ui::Control)
public:
    static constexpr double maximumRating = 5;

    double rating() const { return m_rating; }
    // Clamped to 0...5; the same rating again changes nothing and announces nothing.
    void setRating(double rating);

    // The user taps the stars to the rating; refused like a tap (see Driver).
    ui::DriverResult rateAsUser(double rating);

    std::optional<std::string> snapshotText() const override;
    void decodeStoryboardProperties(ui::StoryboardDecoder&) override;

private:
    double m_rating { 0 };
};

}
