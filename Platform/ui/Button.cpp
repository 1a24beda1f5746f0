/*
 * Implements a button whose title, title colour and image are kept per control state in maps and
 * resolved for the current state by valueForState, with the title shown through one owned label.
 * Each title or colour setter, and each override of enabled, selected and highlighted, calls
 * refresh, which copies the resolved title (empty when none) and colour to the label; images are
 * resolved only when asked for. decodeStoryboardProperties reads single values for the normal
 * state and per-state objects, and snapshotText renders the current look as one line.
 */
#include "Platform/ui/Button.h"

#include "Platform/ui/Image.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/StoryboardDecoder.h"

#include <functional>

namespace platform::ui {

Button::Button()
    : m_titleLabel(std::make_shared<Label>())
{
    m_titleLabel->setFont(graphics::Font::systemFont(15));
    // Every state without its own colour falls back to this normal one; it is also put on the
    // label here because the constructor does not call refresh.
    m_titleColors[ControlStateNormal] = graphics::Color::fromRgba(0, 0.478, 1);
    m_titleLabel->setTextColor(m_titleColors[ControlStateNormal]);
}

Button::Button(Rect frame)
    : Button()
{
    setFrame(frame);
}

namespace {

// A state's own value, else the value of the first of selected, disabled and highlighted that the
// state includes, else the normal state's; null when none of them has one.
template<typename Value>
const Value* valueForState(const std::map<unsigned, Value>& values, unsigned state)
{
    // An exact match wins first, so Selected|Highlighted with its own entry ignores the
    // single-flag entries.
    if (auto it = values.find(state); it != values.end())
        return &it->second;
    // Flags are tried in this fixed order, so for Selected|Disabled with entries for both, the
    // selected value is used.
    for (unsigned flag : { ControlStateSelected, ControlStateDisabled, ControlStateHighlighted }) {
        if (state & flag) {
            if (auto it = values.find(flag); it != values.end())
                return &it->second;
        }
    }
    if (auto it = values.find(ControlStateNormal); it != values.end())
        return &it->second;
    return nullptr;
}

// Gives the state its own value, or takes it away for nothing.
template<typename Value>
void setValueForState(std::map<unsigned, Value>& values, unsigned state, std::optional<Value> value)
{
    // nullopt erases the state's own value so its lookups fall back again; erasing the normal
    // entry can leave states with no value at all.
    if (value)
        values[state] = std::move(*value);
    else
        values.erase(state);
}

}

void Button::setTitle(std::optional<std::string> title, unsigned state)
{
    setValueForState(m_titles, state, std::move(title));
    refresh();
}

std::optional<std::string> Button::titleForState(unsigned state) const
{
    auto* title = valueForState(m_titles, state);
    return title ? std::optional(*title) : std::nullopt;
}

void Button::setTitleColor(std::optional<graphics::Color> color, unsigned state)
{
    setValueForState(m_titleColors, state, color);
    refresh();
}

std::optional<graphics::Color> Button::titleColorForState(unsigned state) const
{
    auto* color = valueForState(m_titleColors, state);
    return color ? std::optional(*color) : std::nullopt;
}

void Button::setImage(std::shared_ptr<Image> image, unsigned state)
{
    // A null image becomes nullopt and so removes the state's image instead of storing a null
    // pointer; there is no refresh because the label shows no image.
    setValueForState(m_images, state, image ? std::optional(std::move(image)) : std::nullopt);
}

std::shared_ptr<Image> Button::imageForState(unsigned state) const
{
    auto* image = valueForState(m_images, state);
    return image ? *image : nullptr;
}

void Button::refresh()
{
    // When no title resolves through any fallback, the label gets an empty text, and an unresolved
    // colour is passed on as nullopt.
    m_titleLabel->setText(currentTitle().value_or(""));
    m_titleLabel->setTextColor(currentTitleColor());
}

void Button::setEnabled(bool enabled)
{
    // The base changes the state first, so refresh resolves values for the new state.
    Control::setEnabled(enabled);
    refresh();
}

void Button::setSelected(bool selected)
{
    Control::setSelected(selected);
    refresh();
}

void Button::setHighlighted(bool highlighted)
{
    Control::setHighlighted(highlighted);
    refresh();
}

std::optional<std::string> Button::snapshotText() const
{
    std::string line = "button \"" + currentTitle().value_or("") + "\"";
    // The image replaces the quoted title only when no title resolves, giving for example button
    // [name]; the flags are then appended in order, as in button "OK" (disabled) (selected).
    if (auto image = currentImage(); image && !currentTitle())
        line = "button [" + image->name() + "]";
    if (!isEnabled())
        line += " (disabled)";
    if (isSelected())
        line += " (selected)";
    return line;
}

void Button::decodeStoryboardProperties(StoryboardDecoder& decoder)
{
    // The base properties are decoded first.
    Control::decodeStoryboardProperties(decoder);
    // An object of values by state name ("normal", "selected", "highlighted", "disabled"): each
    // value that `set` takes (a value it refuses fails with `expectedValues`) goes to its state.
    auto decodeStates = [&](const std::string& key, const std::string& expected, const std::string& expectedValues, auto set) {
        auto* values = decoder.take(key);
        if (!values)
            return;
        if (!values->is_object())
            decoder.fail(key, expected);
        static const std::map<std::string, unsigned> states {
            { "normal", ControlStateNormal }, { "selected", ControlStateSelected },
            { "highlighted", ControlStateHighlighted }, { "disabled", ControlStateDisabled } };
        for (auto& [name, value] : values->items()) {
            // The value is checked before its key, so an entry with an unknown key and a bad value
            // reports the value error.
            auto apply = set(value);
            if (!apply)
                decoder.fail(key, expectedValues);
            auto state = states.find(name);
            if (state == states.end())
                decoder.fail(key, "keyed by \"normal\", \"selected\", \"highlighted\" or \"disabled\"");
            apply(state->second);
        }
    };
    // The plain title goes to the normal state before "titles" is read, so a "normal" entry there
    // overrides it.
    if (auto title = decoder.string("title"))
        setTitle(*title);
    decodeStates("titles", "an object of texts by state", "an object of texts by state", [&](const foundation::Json& value) -> std::function<void(unsigned)> {
        if (!value.is_string())
            return nullptr;
        // The text is copied into the closure, which applies it once the state named by the key is
        // known.
        return [this, title = value.get<std::string>()](unsigned state) { setTitle(title, state); };
    });
    if (auto color = decoder.color("titleColor"))
        setTitleColor(*color);
    decodeStates("titleColors", "an object of colours by state", "an object of CSS colour texts by state", [&](const foundation::Json& value) -> std::function<void(unsigned)> {
        // A value that is not a string, or a string that does not parse as CSS, yields nullopt and
        // so the refusal.
        auto color = value.is_string() ? graphics::Color::fromCss(value.get<std::string>()) : std::nullopt;
        if (!color)
            return nullptr;
        return [this, color](unsigned state) { setTitleColor(*color, state); };
    });
    // Presence is tested rather than the result, so whatever decoder.image returns goes to
    // setImage, and a null result removes the normal image.
    if (decoder.has("image"))
        setImage(decoder.image("image"));
    // The font goes straight to the label, since refresh sets only its text and colour.
    if (auto font = decoder.font("font"))
        m_titleLabel->setFont(*font);
}

}
