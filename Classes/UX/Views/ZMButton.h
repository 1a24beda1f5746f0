#pragma once

#include "Platform/ui/Button.h"

// A plain button of the storyboard (the Apple Pay button of the card step).
class ZMButton : public platform::ui::Button {
    ZUMI_UI_OBJECT(ZMButton, platform::ui::Button)
};
