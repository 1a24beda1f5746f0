#pragma once

#include "Platform/ui/Geometry.h"

namespace platform::ui {

// The device's screen: 375 by 667 points at scale 2 unless a test or the host sets another size.
class Screen {
public:
    static Screen& main();

    Rect bounds() const { return m_bounds; }
    double scale() const { return m_scale; }
    void setSize(Size size) { m_bounds = Rect { {}, size }; }

private:
    Screen() = default;
    Rect m_bounds = Rect::make(0, 0, 375, 667);
    double m_scale { 2 };
};

}
