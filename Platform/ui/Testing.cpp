/*
 * Puts the alert, application, keyboard and animation-log state back to a fresh process's state in
 * one call.
 */
#include "Platform/ui/Testing.h"

#include "Platform/ui/Alert.h"
#include "Platform/ui/Animation.h"
#include "Platform/ui/Application.h"
#include "Platform/ui/Keyboard.h"

namespace platform::ui {

void resetForTesting()
{
    Alert::resetForTesting();
    Application::shared().resetForTesting();
    Keyboard::shared().resetForTesting();
    Animation::clearLog();
}

}
