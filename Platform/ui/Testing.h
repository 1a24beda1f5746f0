#pragma once

namespace platform::ui {

// Puts the interface back as a fresh process has it: no windows, focus, alerts, keyboard or
// animation record. Tests register it with platform::dispatch::registerSharedStateReset
// (platform::interface::resetForTesting() does this and resets the components over it too).
void resetForTesting();

}
