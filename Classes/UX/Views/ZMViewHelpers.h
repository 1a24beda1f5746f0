#pragma once

#include "Platform/foundation/Json.h"
#include "Platform/ui/View.h"

#include <memory>
#include <optional>
#include <string>

// The views' shared helpers. Each takes the view it acts on first (the receiver).

// The first responder among the view and all its descendants, or nothing.
std::shared_ptr<platform::ui::Responder> firstResponder(const platform::ui::View& view);

// A view that adds rules of its own to the styling of a style dictionary. Its override calls
// applyStyleDictionary() (the base styling) first.
class ZMStyleable {
public:
    virtual ~ZMStyleable() = default;
    virtual void styleWithDictionary(const platform::foundation::Json& style) = 0;
};

// Applies one style to the view: its style's dictionary goes through the view's own
// styleWithDictionary when it is a ZMStyleable, else through the base styling.
void styleWithDictionary(platform::ui::View& view, const platform::foundation::Json& style);

// The base styling of a style dictionary of the settings: "color" (the text colour of labels,
// fields and text views, the normal title colour of buttons), "font" and "size" (the font,
// 12 points when the size is absent; a font the process does not know changes nothing),
// "backgroundColor", "borderColor", "borderWidth" and "cornerRadius". Colours are CSS colour
// texts; what a view does not have is skipped.
void applyStyleDictionary(platform::ui::View& view, const platform::foundation::Json& style);

// Applies the white-label style of the settings to a control when the flag is set: the styles
// "default", then the control's kind ("button", "textField", "textView", "label"), then its
// style class (setStyleClasses), each over the one before; buttons also take the settings'
// button border colour and width, corner radius and background colour.
void setStyleForWhiteLabel(platform::ui::View& control, bool whiteLabel);

// Gives the view a named style class and applies that style of the settings to it.
void setStyleClasses(platform::ui::View& view, const std::string& styleClass);
std::optional<std::string> styleClasses(const platform::ui::View& view);
