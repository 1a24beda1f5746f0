/*
 * Styles views from the dictionaries under "styles" in the app settings. A style dictionary goes
 * through the view's own ZMStyleable override, or else through applyStyleDictionary.
 * applyStyleDictionary sets text colour and font by view kind, and background and layer properties
 * on any view. setStyleForWhiteLabel builds one dictionary by layering the "default" style, the
 * view's kind and its stored style class, key by key, then adds the settings' button values.
 * setStyleClasses stores a class name on the view as an associated value, which is how later
 * white-label styling finds it.
 */
#include "Classes/UX/Views/ZMViewHelpers.h"

#include "Classes/Models/ZMAppSettings.h"
#include "Platform/graphics/Font.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/TextField.h"
#include "Platform/ui/TextView.h"

using platform::foundation::Json;
using platform::graphics::Color;
using platform::graphics::Font;
using platform::ui::View;

namespace {

constexpr const char* styleClassKey = "ZMStyleClass";

// Nothing when the style is not an object, lacks the key or holds a non-text there; numberFrom
// below follows the same rule for numbers.
std::optional<Color> colorFrom(const Json& style, const char* key)
{
    if (!style.is_object() || !style.contains(key) || !style[key].is_string())
        return std::nullopt;
    return Color::fromCss(style[key].get<std::string>());
}

std::optional<double> numberFrom(const Json& style, const char* key)
{
    if (!style.is_object() || !style.contains(key) || !style[key].is_number())
        return std::nullopt;
    return style[key].get<double>();
}

// A missing "styles" setting, an unknown name or a non-object entry gives an empty object, so
// merging it changes nothing.
Json styleNamed(const std::string& name)
{
    auto styles = ZMAppSettings::shared()->objectForKey("styles");
    if (!styles || !styles->is_object() || !styles->contains(name) || !(*styles)[name].is_object())
        return Json::object();
    return (*styles)[name];
}

// Top-level keys only: a key in source replaces the target's whole value. Example:
// {"color":"#000","size":14} merged with {"color":"red"} gives {"color":"red","size":14}.
void mergeInto(Json& target, const Json& source)
{
    for (auto& [key, value] : source.items())
        target[key] = value;
}

// The first cast that matches, in this order, names the kind, so the order decides for a view that
// is more than one of these classes.
const char* kindOf(const View& view)
{
    if (dynamic_cast<const platform::ui::Button*>(&view))
        return "button";
    if (dynamic_cast<const platform::ui::TextField*>(&view))
        return "textField";
    if (dynamic_cast<const platform::ui::TextView*>(&view))
        return "textView";
    if (dynamic_cast<const platform::ui::Label*>(&view))
        return "label";
    return "view";
}

}

std::shared_ptr<platform::ui::Responder> firstResponder(const View& view)
{
    return view.findFirstResponder();
}

void applyStyleDictionary(View& view, const Json& style)
{
    if (!style.is_object())
        return;
    auto color = colorFrom(style, "color");
    std::optional<Font> font;
    // A font is made only when "font" is text; "size" alone changes nothing.
    if (style.contains("font") && style["font"].is_string())
        font = Font::named(style["font"].get<std::string>(), numberFrom(style, "size").value_or(12));

    if (auto* label = dynamic_cast<platform::ui::Label*>(&view)) {
        if (color)
            label->setTextColor(*color);
        if (font)
            label->setFont(*font);
    } else if (auto* field = dynamic_cast<platform::ui::TextField*>(&view)) {
        if (color)
            field->setTextColor(*color);
        if (font)
            field->setFont(*font);
    } else if (auto* text = dynamic_cast<platform::ui::TextView*>(&view)) {
        if (color)
            text->setTextColor(*color);
        if (font)
            text->setFont(*font);
    } else if (auto* button = dynamic_cast<platform::ui::Button*>(&view)) {
        if (color)
            button->setTitleColor(*color, platform::ui::ControlStateNormal);
        if (font)
            button->titleLabel()->setFont(*font);
    }
    // These apply to every view kind, after the kind-specific text properties.
    if (auto background = colorFrom(style, "backgroundColor"))
        view.setBackgroundColor(*background);
    if (auto border = colorFrom(style, "borderColor"))
        view.layer().setBorderColor(*border);
    if (auto width = numberFrom(style, "borderWidth"))
        view.layer().setBorderWidth(*width);
    if (auto radius = numberFrom(style, "cornerRadius"))
        view.layer().setCornerRadius(*radius);
}

void styleWithDictionary(View& view, const Json& style)
{
    if (auto* styleable = dynamic_cast<ZMStyleable*>(&view))
        styleable->styleWithDictionary(style);
    else
        applyStyleDictionary(view, style);
}

void setStyleForWhiteLabel(View& control, bool whiteLabel)
{
    if (!whiteLabel)
        return;
    Json style = styleNamed("default");
    mergeInto(style, styleNamed(kindOf(control)));
    if (auto styleClass = styleClasses(control))
        mergeInto(style, styleNamed(*styleClass));
    styleWithDictionary(control, style);
    // Applied after the dictionary, so the settings' button values win over any border, radius or
    // background from the styles.
    if (dynamic_cast<platform::ui::Button*>(&control)) {
        auto settings = ZMAppSettings::shared();
        if (auto color = settings->buttonBorderColor())
            control.layer().setBorderColor(*color);
        if (auto width = settings->buttonBorderWidth())
            control.layer().setBorderWidth(*width);
        if (auto radius = settings->buttonCornerRadius())
            control.layer().setCornerRadius(*radius);
        if (auto background = settings->buttonBackgroundColor())
            control.setBackgroundColor(*background);
    }
}

void setStyleClasses(View& view, const std::string& styleClass)
{
    // Stored on the view so a later setStyleForWhiteLabel layers this class last; here only the
    // class's own style is applied, without "default" or the kind's style.
    view.setAssociatedValue(styleClassKey, styleClass);
    styleWithDictionary(view, styleNamed(styleClass));
}

std::optional<std::string> styleClasses(const View& view)
{
    if (auto* value = view.associatedValueAs<std::string>(styleClassKey))
        return *value;
    return std::nullopt;
}
