/*
 * Reads typed values out of one JSON object that describes a storyboard object. Every typed reader
 * goes through take, which marks the key as read, then checks the value's shape and throws
 * StoryboardError through fail, naming the where text, the key, what was expected and the value
 * actually found. When every class has read its keys, finish throws for any key that no reader
 * took. A description that is not a JSON object gives nothing from every reader and passes finish.
 */
#include "Platform/ui/StoryboardDecoder.h"

#include "Platform/ui/Image.h"

namespace platform::ui {

// The decoder keeps a reference to the description, not a copy, so the JSON must outlive the
// decoder.
StoryboardDecoder::StoryboardDecoder(const foundation::Json& description, std::string where, std::shared_ptr<foundation::Bundle> bundle)
    : m_description(description)
    , m_where(std::move(where))
    , m_bundle(std::move(bundle))
{
}

bool StoryboardDecoder::has(const std::string& key) const
{
    // Unlike take, this does not mark the key, so a key that is only tested here still fails
    // finish.
    return m_description.is_object() && m_description.contains(key);
}

const foundation::Json* StoryboardDecoder::take(const std::string& key)
{
    if (!m_description.is_object())
        return nullptr;
    auto it = m_description.find(key);
    if (it == m_description.end())
        return nullptr;
    // The key counts as read before its type is checked; a value of the wrong type makes the
    // reader throw through fail.
    m_taken.insert(key);
    return &*it;
}

void StoryboardDecoder::fail(const std::string& key, const std::string& expected) const
{
    // The found value is shown as JSON text. For example, "alpha": "x" read as a number gives
    // where + ": \"alpha\" must be a number, not \"x\"". An absent key shows "nothing".
    std::string got = m_description.is_object() && m_description.contains(key) ? m_description[key].dump() : "nothing";
    throw StoryboardError(m_where + ": \"" + key + "\" must be " + expected + ", not " + got);
}

std::optional<bool> StoryboardDecoder::boolean(const std::string& key)
{
    auto* value = take(key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        fail(key, "true or false");
    return value->get<bool>();
}

std::optional<double> StoryboardDecoder::number(const std::string& key)
{
    auto* value = take(key);
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        fail(key, "a number");
    return value->get<double>();
}

std::optional<long long> StoryboardDecoder::integer(const std::string& key, long long minimum, long long maximum)
{
    auto* value = take(key);
    if (!value)
        return std::nullopt;
    // When this gives nothing, the range goes into the message: minimum 0 and maximum 5 read "a
    // whole number from 0 to 5".
    auto number = detail::wholeNumber(*value, minimum, maximum);
    if (!number)
        fail(key, "a whole number from " + std::to_string(minimum) + " to " + std::to_string(maximum));
    return number;
}

std::optional<std::string> StoryboardDecoder::string(const std::string& key)
{
    auto* value = take(key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        fail(key, "a text");
    return value->get<std::string>();
}

std::optional<Rect> StoryboardDecoder::rect(const std::string& key)
{
    auto* value = take(key);
    if (!value)
        return std::nullopt;
    auto rect = rectFromJson(*value);
    if (!rect)
        fail(key, "[x, y, width, height]");
    return rect;
}

std::optional<graphics::Color> StoryboardDecoder::color(const std::string& key)
{
    auto* value = take(key);
    if (!value)
        return std::nullopt;
    // Only a string is parsed. A string the CSS parser rejects, or a value of any other type,
    // falls through to fail.
    if (value->is_string()) {
        if (auto color = graphics::Color::fromCss(value->get<std::string>()))
            return color;
    }
    fail(key, "a CSS colour text");
}

std::optional<graphics::Font> StoryboardDecoder::font(const std::string& key)
{
    auto* value = take(key);
    if (!value)
        return std::nullopt;
    if (value->is_object()) {
        // A field that is missing or not a number counts as absent, so {"size": "big"} gives the
        // default size.
        auto size = [&](const char* field) -> std::optional<double> {
            if (value->contains(field) && (*value)[field].is_number())
                return (*value)[field].get<double>();
            return std::nullopt;
        };
        // The keys are tried in a fixed order: "system" wins over "boldSystem", which wins over
        // "name". For example, {"system": 12, "name": "X"} gives the 12-point system font. The
        // fields inside the font object are never checked by finish.
        if (auto points = size("system"))
            return graphics::Font::systemFont(*points);
        if (auto points = size("boldSystem"))
            return graphics::Font::boldSystemFont(*points);
        if (value->contains("name") && (*value)["name"].is_string()) {
            // {"name": "Gotham-Book"} with no size gives 17 points.
            double points = size("size").value_or(17);
            if (auto font = graphics::Font::named((*value)["name"].get<std::string>(), points))
                return font;
            return graphics::Font::systemFont(points);
        }
    }
    fail(key, "{\"name\": text, \"size\": number}, {\"system\": size} or {\"boldSystem\": size}");
}

std::shared_ptr<Image> StoryboardDecoder::image(const std::string& key)
{
    // The name is read through string, so a value that is not a string fails there.
    auto name = string(key);
    if (!name)
        return nullptr;
    return Image::named(*name, m_bundle);
}

void StoryboardDecoder::finish() const
{
    if (!m_description.is_object())
        return;
    // Only the top-level keys are checked; keys nested inside a value (such as a font's fields)
    // are not.
    for (auto& [key, value] : m_description.items()) {
        if (!m_taken.contains(key))
            throw StoryboardError(m_where + ": unknown property \"" + key + "\"");
    }
}

}
