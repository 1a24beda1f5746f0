/*
 * The single screen object, made on the first call.
 */
#include "Platform/ui/Screen.h"

namespace platform::ui {

Screen& Screen::main()
{
    static Screen screen;
    return screen;
}

}
