#pragma once

namespace platform::ui {

// Puts the interface back as a fresh process has it: no windows, focus, alerts, keyboard, status
// bar, remote-image cache or animation record. Tests register it as a reset hook.
void resetForTesting();

}
