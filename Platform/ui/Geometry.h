#pragma once

#include "Platform/foundation/Json.h"

#include <algorithm>
#include <string>

namespace platform::ui {

// Points, sizes and rectangles in points, as the screen measures them (origin at the top left).
struct Point {
    double x { 0 };
    double y { 0 };
    bool operator==(const Point&) const = default;
};

struct Size {
    double width { 0 };
    double height { 0 };
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    static constexpr Rect make(double x, double y, double width, double height) { return { { x, y }, { width, height } }; }

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double maxX() const { return std::max(origin.x, origin.x + size.width); }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double maxY() const { return std::max(origin.y, origin.y + size.height); }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    Point center() const { return { midX(), midY() }; }

    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }
    // A point on the left or top edge is inside, one on the right or bottom edge is not.
    bool contains(Point p) const { return !isEmpty() && p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    bool intersects(const Rect& other) const
    {
        return !isEmpty() && !other.isEmpty() && minX() < other.maxX() && other.minX() < maxX()
            && minY() < other.maxY() && other.minY() < maxY();
    }
    Rect offsetBy(double dx, double dy) const { return { { origin.x + dx, origin.y + dy }, size }; }
    Rect insetBy(double dx, double dy) const { return make(origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy); }
    Rect withOrigin(Point p) const { return { p, size }; }
    Rect withSize(Size s) const { return { origin, s }; }
    Rect withY(double y) const { return { { origin.x, y }, size }; }

    bool operator==(const Rect&) const = default;
};

struct EdgeInsets {
    double top { 0 };
    double left { 0 };
    double bottom { 0 };
    double right { 0 };
    bool operator==(const EdgeInsets&) const = default;
};

// "{{x, y}, {w, h}}", as the platform writes a rectangle.
std::string toString(const Rect&);
std::string toString(Point);

// Rectangles travel in notifications' user info as {"x", "y", "width", "height"}; a storyboard
// writes them as [x, y, width, height]. Either form is read; anything else gives nothing.
foundation::Json toJson(const Rect&);
std::optional<Rect> rectFromJson(const foundation::Json&);

}
