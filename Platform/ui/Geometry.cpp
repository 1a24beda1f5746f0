/*
 * Writes points and rectangles as text and JSON, and reads rectangles back from either JSON form.
 * Numbers use default stream formatting, so 123.4567 prints as 123.457.
 */
#include "Platform/ui/Geometry.h"

#include <sstream>

namespace platform::ui {

namespace {
std::string number(double value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}
}

std::string toString(Point p)
{
    return "{" + number(p.x) + ", " + number(p.y) + "}";
}

std::string toString(const Rect& r)
{
    return "{" + toString(r.origin) + ", {" + number(r.size.width) + ", " + number(r.size.height) + "}}";
}

foundation::Json toJson(const Rect& r)
{
    return { { "x", r.origin.x }, { "y", r.origin.y }, { "width", r.size.width }, { "height", r.size.height } };
}

std::optional<Rect> rectFromJson(const foundation::Json& json)
{
    // An array must hold exactly four numbers in x, y, width, height order; [0, 20, 320, 44] gives
    // origin {0, 20} and size {320, 44}.
    if (json.is_array() && json.size() == 4) {
        for (auto& value : json) {
            if (!value.is_number())
                return std::nullopt;
        }
        return Rect::make(json[0].get<double>(), json[1].get<double>(), json[2].get<double>(), json[3].get<double>());
    }
    if (json.is_object()) {
        // An object needs all four keys, each a number; one missing or non-numeric key gives
        // nothing, and extra keys are ignored.
        for (auto key : { "x", "y", "width", "height" }) {
            if (!json.contains(key) || !json[key].is_number())
                return std::nullopt;
        }
        return Rect::make(json["x"].get<double>(), json["y"].get<double>(), json["width"].get<double>(), json["height"].get<double>());
    }
    return std::nullopt;
}

}
