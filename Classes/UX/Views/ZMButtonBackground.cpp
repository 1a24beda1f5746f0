/*
 * Registers the tap-area background view class with the UI layer.
 */
#include "Classes/UX/Views/ZMButtonBackground.h"

ZUMI_UI_REGISTER(ZMButtonBackground)
