#pragma once

#include "Platform/ui/View.h"

// The background view of a text field's tap area; a validating text field attaches its tap
// recogniser to it.
class ZMButtonBackground : public platform::ui::View {
    ZUMI_UI_OBJECT(ZMButtonBackground, platform::ui::View)
};
