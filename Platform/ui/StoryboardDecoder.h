#pragma once

#include "Platform/foundation/Bundle.h"
#include "Platform/foundation/Json.h"
#include "Platform/graphics/Color.h"
#include "Platform/graphics/Font.h"
#include "Platform/ui/ClassRegistry.h"
#include "Platform/ui/Geometry.h"

#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace platform::ui {

class Image;

// Reads the standard properties of one object of a storyboard. Each class of the interface takes
// the keys it knows; a key that no class took is an error, so a misspelt property is not lost.
class StoryboardDecoder {
public:
    StoryboardDecoder(const foundation::Json& description, std::string where, std::shared_ptr<foundation::Bundle> bundle);

    // The value under the key, marked as read; nullptr when absent.
    const foundation::Json* take(const std::string& key);
    bool has(const std::string& key) const;

    std::optional<bool> boolean(const std::string& key);
    std::optional<double> number(const std::string& key);
    // A whole number within [minimum, maximum]: a fraction or a number outside fails.
    std::optional<long long> integer(const std::string& key, long long minimum, long long maximum);
    std::optional<std::string> string(const std::string& key);
    std::optional<Rect> rect(const std::string& key);
    std::optional<graphics::Color> color(const std::string& key);
    // {"name": "Gotham-Book", "size": 25}, {"system": 17} or {"boldSystem": 17}. A font the
    // process does not know gives the system font of that size.
    std::optional<graphics::Font> font(const std::string& key);
    // An image by name from the storyboard's bundle; a missing image gives nothing.
    std::shared_ptr<Image> image(const std::string& key);

    template<typename E>
    std::optional<E> enumeration(const std::string& key, std::initializer_list<std::pair<const char*, E>> names)
    {
        auto* value = take(key);
        if (!value)
            return std::nullopt;
        if (value->is_string()) {
            for (auto& [name, item] : names) {
                if (value->get<std::string>() == name)
                    return item;
            }
        }
        std::string expected = "one of";
        for (auto& [name, item] : names)
            expected += std::string(" \"") + name + "\"";
        fail(key, expected);
    }

    [[noreturn]] void fail(const std::string& key, const std::string& expected) const;
    // Throws when a key of the description was read by no one.
    void finish() const;

    const std::shared_ptr<foundation::Bundle>& bundle() const { return m_bundle; }
    const std::string& where() const { return m_where; }

private:
    const foundation::Json& m_description;
    std::string m_where;
    std::shared_ptr<foundation::Bundle> m_bundle;
    std::set<std::string> m_taken;
};

}
