/*
 * Registers the plain button class with the UI layer.
 */
#include "Classes/UX/Views/ZMButton.h"

ZUMI_UI_REGISTER(ZMButton)
