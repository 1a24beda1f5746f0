#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::graphics {

// A colour: red, green, blue and alpha, each from 0 to 1.
struct Color {
    double red { 0 };
    double green { 0 };
    double blue { 0 };
    double alpha { 1 };

    // Components are clamped to 0...1.
    static Color fromRgba(double red, double green, double blue, double alpha = 1);
    // 8-bit components, as in "#rrggbb".
    static Color fromRgba8(int red, int green, int blue, int alpha = 255);

    // A CSS colour text: "#rgb", "#rgba", "#rrggbb", "#rrggbbaa", "rgb()"/"rgba()" (numbers or
    // percentages, comma or space syntax with "/ alpha"), "hsl()"/"hsla()" (hue in deg, rad, grad
    // or turn), a CSS named colour or "transparent". Case and surrounding white space do not
    // matter. Nothing when the text is not such a colour.
    static std::optional<Color> fromCss(std::string_view text);

    static Color black() { return { 0, 0, 0, 1 }; }
    static Color white() { return { 1, 1, 1, 1 }; }
    static Color clear() { return { 0, 0, 0, 0 }; }

    // "#rrggbb", or "#rrggbbaa" when the colour is not opaque (components rounded to 8 bits).
    std::string hexString() const;

    // Equal when the components round to the same 8-bit values.
    bool operator==(const Color& other) const;
};

}
