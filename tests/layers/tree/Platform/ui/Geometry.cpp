/*
 * Computes a size's area as width times height: {2, 3} gives 6.
 */
#include "Platform/ui/Geometry.h"

namespace platform::ui {

double area(Size size)
{
    return size.width * size.height;
}

} // namespace platform::ui
