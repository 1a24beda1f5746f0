/*
 * Declares the interface's size, zero by default, and its area.
 */
#pragma once

namespace platform::ui {

struct Size {
    double width { 0 };
    double height { 0 };
};

double area(Size size);

} // namespace platform::ui
