#include "Platform/ui/Testing.h"

#include "Platform/interface/RemoteImageView.h"
#include "Platform/interface/StatusBarOverlay.h"
#include "Platform/ui/Alert.h"
#include "Platform/ui/Animation.h"
#include "Platform/ui/Application.h"
#include "Platform/ui/Keyboard.h"

namespace platform::ui {

void resetForTesting()
{
    Alert::resetForTesting();
    interface::StatusBarOverlay::resetForTesting();
    Application::shared().resetForTesting();
    Keyboard::shared().resetForTesting();
    interface::RemoteImageView::resetForTesting();
    Animation::clearLog();
}

}
