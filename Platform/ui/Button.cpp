#include "Platform/ui/Button.h"

#include "Platform/ui/Image.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/StoryboardDecoder.h"

namespace platform::ui {

Button::Button()
    : m_titleLabel(std::make_shared<Label>())
{
    m_titleLabel->setFont(interface::Font::systemFont(15));
    m_titleColors[ControlStateNormal] = interface::Color::fromRgba(0, 0.478, 1);
    m_titleLabel->setTextColor(m_titleColors[ControlStateNormal]);
}

Button::Button(Rect frame)
    : Button()
{
    setFrame(frame);
}

template<typename Map>
auto Button::lookup(const Map& map, unsigned state) -> typename Map::mapped_type
{
    if (auto it = map.find(state); it != map.end())
        return it->second;
    for (unsigned flag : { ControlStateSelected, ControlStateDisabled, ControlStateHighlighted }) {
        if (state & flag) {
            if (auto it = map.find(flag); it != map.end())
                return it->second;
        }
    }
    if (auto it = map.find(ControlStateNormal); it != map.end())
        return it->second;
    return {};
}

void Button::setTitle(std::optional<std::string> title, unsigned state)
{
    if (title)
        m_titles[state] = *title;
    else
        m_titles.erase(state);
    refresh();
}

std::optional<std::string> Button::titleForState(unsigned state) const
{
    if (auto it = m_titles.find(state); it != m_titles.end())
        return it->second;
    for (unsigned flag : { ControlStateSelected, ControlStateDisabled, ControlStateHighlighted }) {
        if (state & flag) {
            if (auto it = m_titles.find(flag); it != m_titles.end())
                return it->second;
        }
    }
    if (auto it = m_titles.find(ControlStateNormal); it != m_titles.end())
        return it->second;
    return std::nullopt;
}

void Button::setTitleColor(std::optional<interface::Color> color, unsigned state)
{
    if (color)
        m_titleColors[state] = *color;
    else
        m_titleColors.erase(state);
    refresh();
}

std::optional<interface::Color> Button::titleColorForState(unsigned state) const
{
    if (auto it = m_titleColors.find(state); it != m_titleColors.end())
        return it->second;
    for (unsigned flag : { ControlStateSelected, ControlStateDisabled, ControlStateHighlighted }) {
        if (state & flag) {
            if (auto it = m_titleColors.find(flag); it != m_titleColors.end())
                return it->second;
        }
    }
    if (auto it = m_titleColors.find(ControlStateNormal); it != m_titleColors.end())
        return it->second;
    return std::nullopt;
}

void Button::setImage(std::shared_ptr<Image> image, unsigned state)
{
    if (image)
        m_images[state] = std::move(image);
    else
        m_images.erase(state);
}

std::shared_ptr<Image> Button::imageForState(unsigned state) const
{
    return lookup(m_images, state);
}

void Button::refresh()
{
    m_titleLabel->setText(currentTitle().value_or(""));
    m_titleLabel->setTextColor(currentTitleColor());
}

void Button::setEnabled(bool enabled)
{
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
    Control::decodeStoryboardProperties(decoder);
    auto stateNamed = [&](const std::string& key, const std::string& name) -> unsigned {
        if (name == "normal")
            return ControlStateNormal;
        if (name == "selected")
            return ControlStateSelected;
        if (name == "highlighted")
            return ControlStateHighlighted;
        if (name == "disabled")
            return ControlStateDisabled;
        decoder.fail(key, "keyed by \"normal\", \"selected\", \"highlighted\" or \"disabled\"");
    };
    if (auto title = decoder.string("title"))
        setTitle(*title);
    if (auto* titles = decoder.take("titles")) {
        if (!titles->is_object())
            decoder.fail("titles", "an object of texts by state");
        for (auto& [name, value] : titles->items()) {
            if (!value.is_string())
                decoder.fail("titles", "an object of texts by state");
            setTitle(value.get<std::string>(), stateNamed("titles", name));
        }
    }
    if (auto color = decoder.color("titleColor"))
        setTitleColor(*color);
    if (auto* colors = decoder.take("titleColors")) {
        if (!colors->is_object())
            decoder.fail("titleColors", "an object of colours by state");
        for (auto& [name, value] : colors->items()) {
            auto color = value.is_string() ? interface::Color::fromCss(value.get<std::string>()) : std::nullopt;
            if (!color)
                decoder.fail("titleColors", "an object of CSS colour texts by state");
            setTitleColor(*color, stateNamed("titleColors", name));
        }
    }
    if (decoder.has("image"))
        setImage(decoder.image("image"));
    if (auto font = decoder.font("font"))
        m_titleLabel->setFont(*font);
}

}
